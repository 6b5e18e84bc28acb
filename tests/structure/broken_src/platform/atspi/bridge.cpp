// A helper of D-Bus and windowing: both allowed.
#include <X11/Xlib.h>
#include <dbus/dbus.h>

#include "platform/platform.h"
