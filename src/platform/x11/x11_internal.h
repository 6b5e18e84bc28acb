// What the parts of the X11 back end make for each other: windows, the error box and drawing
// contexts, all on one Connection that outlives them.
#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"
#include "x11_connection.h"

namespace platform::x11 {

// Drawing straight onto a window, clipped to an area of it. Throws std::runtime_error when the
// server refuses its GCs.
std::unique_ptr<TDeviceContext> MakeDeviceContext(Connection& connection, XWindow window,
                                                  const TRect& area);

// Throws std::runtime_error naming the call the server refused.
std::unique_ptr<platform::Window> MakeWindow(Connection& connection, WindowParams params);

// Shows the error box over owner (None for none) and runs its own event loop until the user
// answers. Throws std::runtime_error when the box cannot be made.
ErrorChoice RunErrorBox(Connection& connection, XWindow owner, std::string_view title,
                        std::string_view message);

}  // namespace platform::x11
