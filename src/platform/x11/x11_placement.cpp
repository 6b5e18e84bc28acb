// The monitors and the work area of the screen, for placing our windows.
#include "x11_placement.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/placement/placement.h"

namespace platform::x11 {

namespace {

// The active monitors as RandR 1.5 lists them, every one: none where the server has no RandR
// 1.5 (the request fails there).
std::vector<TRect> Monitors(Connection& connection) {
  std::vector<TRect> monitors;
  XDisplay* display = connection.display();
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base)) return monitors;
  ErrorTrap trap(display);
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, connection.root(), True, &count);
  trap.Answered();  // a reply, or the error in its place: no sync needed
  for (int i = 0; info && !trap.Failed() && i < count; ++i) {
    if (info[i].width <= 0 || info[i].height <= 0) continue;
    monitors.push_back(
        {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
  }
  if (info) XRRFreeMonitors(info);
  return monitors;
}

// Up to count values of a 32-bit CARDINAL property from the offset-th on; how many came (none
// when it is missing, of another kind, or shorter than the offset). after is set to the bytes
// that follow. The property is another client's, set when it likes: the server's refusal (an
// offset past its end, a window gone) is an answer like any other, not the end of the program.
std::size_t Cardinals(Connection& connection, XWindow window, Atom property, long offset,
                      long* values, std::size_t count, unsigned long* after = nullptr) {
  Atom type = None;
  int format = 0;
  unsigned long got = 0, left = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap(connection.display());
  const int status =
      XGetWindowProperty(connection.display(), window, property, offset, static_cast<long>(count),
                         False, XA_CARDINAL, &type, &format, &got, &left, &data);
  trap.Answered();
  if (status != Success || trap.Failed()) return 0;
  std::size_t n = 0;
  if (data && type == XA_CARDINAL && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);  // format 32 comes as long in Xlib
    for (; n < got && n < count; ++n) values[n] = longs[n];
    if (after) *after = left;
  }
  if (data) XFree(data);
  return n;
}

// The current desktop's entry of _NET_WORKAREA (x, y, width, height per desktop). None when the
// current desktop has no entry: a window manager that has just changed the number of desktops
// may name one past the end for a while.
std::optional<TRect> WorkArea(Connection& connection) {
  const Atoms& atoms = connection.atoms();
  constexpr unsigned long kEntryBytes = 4 * 4;
  long a[4];
  unsigned long after = 0;
  if (Cardinals(connection, connection.root(), atoms.net_workarea, 0, a, 4, &after) != 4) {
    return std::nullopt;
  }
  // With one desktop there is nothing to choose: the round trips are spared.
  long desktop = 0;
  if (after > 0 &&
      Cardinals(connection, connection.root(), atoms.net_current_desktop, 0, &desktop, 1) &&
      desktop != 0) {
    // Checked here rather than left to the server, which would take the offset modulo 2^32.
    const unsigned long desktops = 1 + after / kEntryBytes;
    if (desktop < 0 || static_cast<unsigned long>(desktop) >= desktops ||
        Cardinals(connection, connection.root(), atoms.net_workarea, desktop * 4, a, 4) != 4) {
      return std::nullopt;
    }
  }
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  const auto c = [](long v) { return static_cast<std::int32_t>(std::clamp(v, -32768L, 65535L)); };
  return TRect{c(a[0]), c(a[1]), c(a[0] + a[2]), c(a[1] + a[3])};
}

}  // namespace

TRect PlaceOnScreen(Connection& connection, const TRect& window) {
  std::vector<TRect> monitors = Monitors(connection);
  if (monitors.empty()) {
    XDisplay* display = connection.display();
    monitors.push_back({0, 0, DisplayWidth(display, connection.screen()),
                        DisplayHeight(display, connection.screen())});
  }
  const std::optional<TRect> work_area = WorkArea(connection);
  return PlaceInside(window, monitors, work_area ? &*work_area : nullptr);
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
