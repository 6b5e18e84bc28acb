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

// raster with every pixel an n x n block, as a window at scale n shows it.
TRaster Scaled(const TRaster& raster, int n);

}  // namespace gui
