// The program's icon, decoded from the embedded resource and set on each top-level window.
#include "x11_icon.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "paint/icon_runs.h"
#include "platform/platform.h"

namespace platform::x11 {

namespace {

// Longs per request: 64 KB on the wire, well inside the core protocol's request size.
constexpr std::size_t kChunk = 16384;

}  // namespace

void SetIcon(Connection& connection, XWindow window) {
  // _NET_WM_ICON is, for each size, its width and height, then its pixels as 0xAARRGGBB row by
  // row, one long each (Xlib's format 32), many times the size of the runs it comes from. It goes
  // a slice at a time through one buffer, appended in the order of the requests, rather than as
  // one array kept for the whole run: the peak holds one slice, and nothing is left to free at
  // exit. The runs are expanded straight into the buffer, without decoding the images first,
  // which would lengthen the main thread's way to the map. The requests all go before the window is
  // mapped, so the window manager reads the icon whole. A resource that does not hold whole
  // images exactly gives no icon, and nothing is sent, rather than a garbled one.
  const auto data = platform::LoadResourceData("ICON", "MAINICON");
  if (!data) return;
  std::vector<long> chunk;
  chunk.reserve(kChunk);
  int mode = PropModeReplace;
  const auto send = [&] {
    XChangeProperty(connection.display(), window, connection.atoms().net_wm_icon, XA_CARDINAL, 32,
                    mode, reinterpret_cast<const unsigned char*>(chunk.data()),
                    static_cast<int>(chunk.size()));
    mode = PropModeAppend;
    chunk.clear();
  };
  const bool whole = icon_runs::ForEachRun(
      *data,
      [&](std::uint32_t width, std::uint32_t height) {
        if (kChunk - chunk.size() < 2) send();
        chunk.push_back(width);
        chunk.push_back(height);
      },
      [&](std::uint32_t count, std::uint32_t pixel) {
        for (std::size_t left = count; left > 0;) {
          if (chunk.size() == kChunk) send();
          const std::size_t n = std::min(left, kChunk - chunk.size());
          chunk.insert(chunk.end(), n, static_cast<long>(pixel));
          left -= n;
        }
      });
  if (!whole) return;
  if (!chunk.empty()) send();
}

}  // namespace platform::x11
