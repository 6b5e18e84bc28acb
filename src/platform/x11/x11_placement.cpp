// The monitors and the work area of the screen, for placing our windows.
#include "x11_placement.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/placement.h"

namespace platform::x11 {

namespace {

// The active monitors as RandR 1.5 lists them; empty where the server has no RandR 1.5.
std::vector<TRect> Monitors(Connection& connection) {
  XDisplay* display = connection.display();
  std::vector<TRect> monitors;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return monitors;
  }
  ErrorTrap trap(display);
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(display, connection.root(), True, &count);
  if (info == nullptr || trap.Failed()) {
    if (info) XRRFreeMonitors(info);
    return monitors;
  }
  for (int i = 0; i < count; ++i) {
    if (info[i].width <= 0 || info[i].height <= 0) continue;
    monitors.push_back(
        {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
  }
  XRRFreeMonitors(info);
  return monitors;
}

// A 32-bit property of type CARDINAL; empty when it is missing or of another kind.
std::vector<long> Cardinals(Connection& connection, XWindow window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(connection.display(), window, property, 0, 1024, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) != Success) {
    return values;
  }
  if (data && type == XA_CARDINAL && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);  // format 32 comes as long in Xlib
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

// The current desktop's entry of _NET_WORKAREA (x, y, width, height per desktop).
std::optional<TRect> WorkArea(Connection& connection) {
  const std::vector<long> areas =
      Cardinals(connection, connection.root(), connection.atoms().net_workarea);
  if (areas.size() < 4) return std::nullopt;
  // With one desktop, there is nothing to choose: the round trip is spared.
  std::size_t desktop = 0;
  if (areas.size() > 4) {
    const std::vector<long> current =
        Cardinals(connection, connection.root(), connection.atoms().net_current_desktop);
    if (!current.empty()) desktop = static_cast<std::size_t>(current[0]);
  }
  if (desktop >= areas.size() / 4) return std::nullopt;
  const long* a = &areas[desktop * 4];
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
  const std::vector<long> values =
      Cardinals(connection, window, connection.atoms().net_frame_extents);
  if (values.size() != 4) return std::nullopt;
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
