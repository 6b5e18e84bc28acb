// Portable code that reaches for the X server, and for the back ends' widgets.
#include <X11/Xlib.h>

#include "platform/widgets/button.h"
