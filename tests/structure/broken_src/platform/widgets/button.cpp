// The windowless widgets with key names of one system and the headers of another.
#include <Windows.h>
#include <X11/keysym.h>

#include "button.h"
