// A helper shared by the back ends that includes one of them, and a header outside its role.
#include <dbus/dbus.h>
#include <fontconfig/fontconfig.h>

#include "platform/x11/x11.h"
