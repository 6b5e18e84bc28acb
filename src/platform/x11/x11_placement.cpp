// The monitors and the work area of the screen, for placing our windows.
#include "x11_placement.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "platform/placement.h"

namespace platform::x11 {

namespace {

// Monitors beyond these are left out.
constexpr std::size_t kMaxMonitors = 16;
using MonitorList = std::array<TRect, kMaxMonitors>;

// The active monitors as RandR 1.5 lists them, and how many there are: none where the server
// has no RandR 1.5 (the request fails there).
std::size_t Monitors(Connection& connection, MonitorList& monitors) {
  XDisplay* display = connection.display();
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return 0;
  ErrorTrap trap(display);
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, connection.root(), True, &count);
  std::size_t n = 0;
  for (int i = 0; info && !trap.Failed() && i < count && n < kMaxMonitors; ++i) {
    if (info[i].width <= 0 || info[i].height <= 0) continue;
    monitors[n++] = {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
  }
  if (info) XRRFreeMonitors(info);
  return n;
}

// Up to count values of a 32-bit CARDINAL property from the offset-th on; how many came (none
// when it is missing or of another kind). more tells whether further values follow.
std::size_t Cardinals(Connection& connection, XWindow window, Atom property, long offset,
                      long* values, std::size_t count, bool* more = nullptr) {
  Atom type = None;
  int format = 0;
  unsigned long got = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection.display(), window, property, offset, static_cast<long>(count),
                         False, XA_CARDINAL, &type, &format, &got, &after, &data) != Success) {
    return 0;
  }
  std::size_t n = 0;
  if (data && type == XA_CARDINAL && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);  // format 32 comes as long in Xlib
    for (; n < got && n < count; ++n) values[n] = longs[n];
    if (more) *more = after > 0;
  }
  if (data) XFree(data);
  return n;
}

// The current desktop's entry of _NET_WORKAREA (x, y, width, height per desktop).
std::optional<TRect> WorkArea(Connection& connection) {
  const Atoms& atoms = connection.atoms();
  long a[4];
  bool more = false;
  if (Cardinals(connection, connection.root(), atoms.net_workarea, 0, a, 4, &more) != 4) {
    return std::nullopt;
  }
  // With one desktop there is nothing to choose: the round trips are spared.
  long desktop = 0;
  if (more && Cardinals(connection, connection.root(), atoms.net_current_desktop, 0, &desktop, 1) &&
      desktop != 0 &&
      Cardinals(connection, connection.root(), atoms.net_workarea, desktop * 4, a, 4) != 4) {
    return std::nullopt;
  }
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  const auto c = [](long v) { return static_cast<std::int32_t>(std::clamp(v, -32768L, 65535L)); };
  return TRect{c(a[0]), c(a[1]), c(a[0] + a[2]), c(a[1] + a[3])};
}

}  // namespace

TRect PlaceOnScreen(Connection& connection, const TRect& window) {
  MonitorList monitors;
  std::size_t count = Monitors(connection, monitors);
  if (count == 0) {
    XDisplay* display = connection.display();
    monitors[count++] = {0, 0, DisplayWidth(display, connection.screen()),
                         DisplayHeight(display, connection.screen())};
  }
  const std::optional<TRect> work_area = WorkArea(connection);
  return PlaceInside(window, std::span(monitors.data(), count), work_area ? &*work_area : nullptr);
}

std::optional<std::array<int, 4>> FrameExtents(Connection& connection, XWindow window) {
  long values[4];
  if (Cardinals(connection, window, connection.atoms().net_frame_extents, 0, values, 4) != 4) {
    return std::nullopt;
  }
  std::array<int, 4> extents{};
  for (std::size_t i = 0; i < 4; ++i) {
    extents[i] = static_cast<int>(std::clamp(values[i], 0L, 32767L));
  }
  return extents;
}

void RequestFrameExtents(Connection& connection, XWindow window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = connection.atoms().net_request_frame_extents;
  event.xclient.format = 32;
  XSendEvent(connection.display(), connection.root(), False,
             SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

}  // namespace platform::x11
