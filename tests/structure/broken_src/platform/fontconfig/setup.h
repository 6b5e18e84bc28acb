// A helper shared by the back ends that includes one of them.
#include "platform/x11/x11.h"
