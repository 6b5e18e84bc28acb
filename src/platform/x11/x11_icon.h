// The program's icon on its windows.
#pragma once

#include "x11_connection.h"

namespace platform::x11 {

// Sets _NET_WM_ICON on window from the embedded icon; a damaged icon sets none.
void SetIcon(Connection& connection, XWindow window);

}  // namespace platform::x11
