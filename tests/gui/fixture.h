// What the GUI tests share: a program on its own X server, the carpet program's layout, and
// comparing pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "paint/raster.h"

namespace gui {

// The carpet window as designed: client area, button and paint area.
inline constexpr Geometry kClient{309, 186, 601, 483};
inline constexpr Geometry kButton{520, 8, 75, 25};
inline constexpr TRect kPaintArea{9, 9, 512, 472};
inline constexpr TRect kButtonBox{kButton.x, kButton.y, kButton.x + kButton.width,
                                  kButton.y + kButton.height};
inline constexpr std::uint32_t kBackground = ArgbOf(kButtonFace);

// A program started on a fresh X server of its own, with a client to drive it. Members go in
// reverse order: the program, then the client, then the server.
struct Session {
  explicit Session(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment = {})
      : client(server.Display()), program(argv, server.Display(), environment) {}
  // On a server of the given depth and Xvfb options.
  Session(const std::vector<std::string>& argv, int depth, const std::vector<std::string>& options)
      : server(1280, 1024, depth, options),
        client(server.Display()),
        program(argv, server.Display()) {}

  XServer server;
  Client client;
  Process program;
};

// The mappings of a running process, as /proc/PID/maps lists them.
std::string Maps(pid_t pid);

// The variables that start a program with more, and with shim (the tests' refuse_libraries)
// preloaded to make dlopen of the listed libraries fail ("libX11.so.6,libdecor-0.so.0"), as on a
// machine that lacks them.
std::vector<std::string> Refusing(const std::string& shim, const std::string& libraries,
                                  std::vector<std::string> more = {});

// How many lines of text begin with prefix.
int CountLines(const std::string& text, std::string_view prefix);

// Waits until the program has written the whole line to its standard output.
bool WaitForLine(Process& program, std::string_view line, Milliseconds timeout = 5s);

// How two pictures differ: empty when they are equal, otherwise the number of different
// pixels and the first one.
std::string Diff(const TRaster& want, const TRaster& got);

// Waits until area of window shows want; returns the last difference (empty on success).
std::string WaitForPicture(Client& client, WindowId window, const TRect& area, const TRaster& want,
                           Milliseconds timeout = 10s);

// One press of the button as the paint area should show it, background included.
const TRaster& CarpetPicture();

// A raster of the given size in one colour.
TRaster Plain(std::int32_t width, std::int32_t height, TColor color = kButtonFace);

// The pixels of area of raster, as a raster of their own.
TRaster Cut(const TRaster& raster, const TRect& area);

// raster, the program pixels of a window from (left, top) on, as the window shows them at scale:
// every device pixel the colour of the program pixel it lies in (an n x n block at a whole n).
TRaster Scaled(const TRaster& raster, TScale scale, std::int32_t left = 0, std::int32_t top = 0);
// A box of program pixels in the device pixels of a window at scale.
TRect Scaled(const TRect& box, TScale scale);
// A top-level window at scale: its corner and its size each by the rule, as the program places
// it (the client area of the carpet window is Edge(601) x Edge(483) wherever it is).
Geometry Scaled(const Geometry& g, TScale scale);
// A child window at scale, by its box in the top-level's program pixels.
Geometry ScaledChild(const Geometry& g, TScale scale);

// The carpet window's client area at scale as the rule has it: the background, with the carpet in
// the paint area when drawn.
TRaster ExpectedClientArea(TScale scale, bool carpet);
// How many pixels of got differ from want outside the box except (the button, whose look is
// tested apart); -1 when their sizes differ.
std::int64_t DifferingPixels(const TRaster& want, TRaster got, const TRect& except);

}  // namespace gui
