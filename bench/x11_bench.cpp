// One press drawn through the X11 drawing context onto a mapped window of a private Xvfb, each
// iteration ending with XSync so that the server has drawn it all; beside it the same figures
// as bare Xlib requests (inside, then a one-pixel outline), the least the wire can carry.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "carpet/carpet.h"
#include "driver.h"
#include "platform/x11/x11_internal.h"

namespace {

constexpr TRect kPaintArea{9, 9, 512, 472};

// A private server and a mapped, exposed 601 x 483 window on a connection of the back end.
struct Screen {
  Screen() : server() {
    setenv("DISPLAY", server.Display().c_str(), 1);
    connection = platform::x11::Connection::Open();
    Display* d = connection->display();
    window = XCreateSimpleWindow(d, connection->root(), 0, 0, 601, 483, 0, 0,
                                 WhitePixel(d, connection->screen()));
    XSelectInput(d, window, ExposureMask);
    XMapWindow(d, window);
    XEvent event;
    XWindowEvent(d, window, ExposureMask, &event);
  }
  ~Screen() {
    XDestroyWindow(connection->display(), window);
    XSync(connection->display(), False);
  }

  gui::XServer server;
  std::unique_ptr<platform::x11::Connection> connection;
  ::Window window = None;
};

Screen& TheScreen() {
  static Screen screen;
  return screen;
}

void PressThroughX11DeviceContext(benchmark::State& state) {
  Screen& screen = TheScreen();
  auto dc = platform::x11::MakeDeviceContext(*screen.connection, screen.window, kPaintArea);
  for (auto _ : state) {
    carpet::DrawPress(*dc);
    XSync(screen.connection->display(), False);
  }
}
BENCHMARK(PressThroughX11DeviceContext)->Unit(benchmark::kMicrosecond);

struct Recorder {
  std::vector<XRectangle> rects;
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    rects.push_back({static_cast<short>(kPaintArea.Left + l),
                     static_cast<short>(kPaintArea.Top + t), static_cast<unsigned short>(r - l),
                     static_cast<unsigned short>(b - t)});
  }
};

void PressThroughBareXlib(benchmark::State& state) {
  Screen& screen = TheScreen();
  Display* d = screen.connection->display();
  Recorder press;
  carpet::DrawPress(press);
  XGCValues values{};
  values.foreground = WhitePixel(d, screen.connection->screen());
  GC fill = XCreateGC(d, screen.window, GCForeground, &values);
  values.foreground = BlackPixel(d, screen.connection->screen());
  GC ring = XCreateGC(d, screen.window, GCForeground, &values);
  for (auto _ : state) {
    for (const XRectangle& r : press.rects) {
      XFillRectangle(d, screen.window, fill, r.x + 1, r.y + 1, r.width - 2u, r.height - 2u);
      XDrawRectangle(d, screen.window, ring, r.x, r.y, r.width - 1u, r.height - 1u);
    }
    XSync(d, False);
  }
  XFreeGC(d, ring);
  XFreeGC(d, fill);
}
BENCHMARK(PressThroughBareXlib)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
