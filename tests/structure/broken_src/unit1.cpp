// Portable code that speaks Wayland, with the generated protocol header in quotes.
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"
