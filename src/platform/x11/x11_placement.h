// Where our top-level windows go on the screen: inside the work area of the monitor they land on.
#pragma once

#include <array>
#include <optional>

#include "paint/graphics.h"
#include "x11_connection.h"

namespace platform::x11 {

// window (its outer rectangle, frame included where known) moved by the least amount that brings
// it inside the work area of the monitor it lands on, never resized. The monitors come from
// RandR, or the screen's size where RandR has none; the work area from _NET_WORKAREA of the
// current desktop, where a window manager sets it.
TRect PlaceOnScreen(Connection& connection, const TRect& window);

// The frame a window manager put around window, as it tells in _NET_FRAME_EXTENTS: the left,
// right, top and bottom widths. Nothing while it has not told.
std::optional<std::array<int, 4>> FrameExtents(Connection& connection, XWindow window);

// Asks the window manager to tell the frame it would put around window, before it is mapped.
void RequestFrameExtents(Connection& connection, XWindow window);

}  // namespace platform::x11
