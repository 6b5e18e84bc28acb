// The chooser reaching up into the component layer.
#include "forms/application.h"
#include "platform/x11/x11.h"
