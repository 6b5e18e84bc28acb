// carpet-shot OUT.png -- PROGRAM [ARGS...]
//
// Runs the program on a private X server, presses its button once, waits for the picture and
// saves the window's client area as a PNG; then closes the window. Exits 0 when all of that
// worked, otherwise 1 with a one-line message. PROGRAM may be "wine" with the .exe as argument.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Form1";
// Where the button and the paint area lie in the client area.
constexpr int kButtonX = 520 + 75 / 2, kButtonY = 8 + 25 / 2;
constexpr TRect kPaintArea{9, 9, 512, 472};
// Generous, for programs under Wine, whose first start in a fresh prefix is slow.
constexpr gui::Milliseconds kStartTimeout = 120s;
constexpr gui::Milliseconds kDrawTimeout = 30s;
constexpr gui::Milliseconds kExitTimeout = 30s;

bool SameRaster(const TRaster& a, const TRaster& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin());
}

bool Plain(const TRaster& raster) {
  const auto pixels = raster.Pixels();
  return std::all_of(pixels.begin(), pixels.end(),
                     [&](std::uint32_t p) { return p == pixels.front(); });
}

void Run(const std::string& out, const std::vector<std::string>& program) {
  gui::XServer server;
  gui::Client client(server.Display());
  gui::Process process(program, server.Display());

  std::optional<gui::WindowId> window;
  gui::WaitUntil(
      [&] {
        window = client.WaitForWindow(kTitle, 0ms);
        return window || !process.Running();
      },
      kStartTimeout);
  if (!window) {
    throw std::runtime_error(std::string("no window \"") + kTitle + "\" appeared" +
                             (process.Running() ? "" : " (the program ended)"));
  }
  client.Click(*window, kButtonX, kButtonY);

  // Drawn once the paint area shows more than its background and has stopped changing.
  std::optional<TRaster> last;
  int stable = 0;
  const bool drawn = gui::WaitUntil(
      [&] {
        auto now = client.Capture(*window, kPaintArea);
        if (!now || Plain(*now)) return false;
        stable = last && SameRaster(*last, *now) ? stable + 1 : 0;
        last = std::move(now);
        return stable >= 10;
      },
      kDrawTimeout);
  if (!drawn) throw std::runtime_error("the paint area was not drawn after a press of the button");

  const auto picture = client.Capture(*window);
  if (!picture) throw std::runtime_error("cannot read the window's pixels");
  if (const std::string error = gui::SavePng(*picture, out); !error.empty()) {
    throw std::runtime_error(error);
  }

  client.SendDeleteWindow(*window);
  const auto code = process.Wait(kExitTimeout);
  if (!code) throw std::runtime_error("the program did not end after its window was closed");
  if (*code != 0) {
    throw std::runtime_error("the program ended with exit code " + std::to_string(*code));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: carpet-shot OUT.png -- PROGRAM [ARGS...]\n");
    return 2;
  }
  try {
    Run(argv[1], std::vector<std::string>(argv + 3, argv + argc));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "carpet-shot: %s\n", e.what());
    return 1;
  }
}
