// A window that tells its seat of itself, whose header includes the window's back.
#include "x11_seat.h"
