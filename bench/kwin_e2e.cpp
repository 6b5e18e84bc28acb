// carpet-kwin-e2e: the carpet program on a headless KWin at whole and fractional scales (1, 1.5
// and 2 unless --scale says otherwise), seen through the tests' wire proxy, which reads each
// buffer the program commits from the shared memory as the compositor gets it. KWin offers the
// fractional scale, so the buffers are of the scale's own device pixels at every scale. Each run
// starts the program and measures:
//   ready   from the spawn until the first buffer of the scale's size is committed,
//   press   from Space told to the program (on its keyboard, through the proxy) until the commit
//           whose buffer holds the whole picture,
//   memory  the peak resident set (VmHWM) after the press.
// Prints each scale's median with the middle half of its runs, and the ratio of each median to
// the first scale's. KWin is started once per scale; the runs of the scales do not alternate.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "driver.h"
#include "kwin_session.h"
#include "measure.h"
#include "paint/raster.h"
#include "spawn_program.h"
#include "wire_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr TRect kPaintArea{9, 9, 512, 472};
constexpr std::uint32_t kKeySpace = 57;  // linux/input-event-codes.h
constexpr auto kTimeout = 10s;

struct Sample {
  double ready_ms = 0, press_ms = 0, peak_kib = 0;
};

// The client area after one press, at scale.
TRaster Picture(TScale n) {
  TRaster picture(static_cast<std::int32_t>(n.Edge(601)), static_cast<std::int32_t>(n.Edge(483)),
                  kButtonFace);
  TRasterContext context(picture, kPaintArea.Left, kPaintArea.Top, kPaintArea, n);
  carpet::DrawPress(context);
  return picture;
}

// The paint area of got is the picture's.
bool PaintAreaShown(const TRaster& want, const TRaster& got, TScale n) {
  if (got.Width() != want.Width() || got.Height() != want.Height()) return false;
  for (auto y = n.Edge(kPaintArea.Top); y < n.Edge(kPaintArea.Bottom); ++y) {
    for (auto x = n.Edge(kPaintArea.Left); x < n.Edge(kPaintArea.Right); ++x) {
      const auto px = static_cast<std::int32_t>(x), py = static_cast<std::int32_t>(y);
      if ((got.Pixel(px, py) & 0xFFFFFF) != (want.Pixel(px, py) & 0xFFFFFF)) return false;
    }
  }
  return true;
}

Sample Run(const std::string& program, TScale n, const TRaster& want, const wl_test::Kwin& kwin) {
  wl_test::WireProxy proxy(kwin.RuntimeDir(), kwin.Socket());
  const auto started = Clock::now();
  const pid_t pid = gui::Spawn({program}, {.environment = gui::Environment(proxy.Environment()),
                                           .stdout_path = "/dev/null",
                                           .stderr_path = "/dev/null"});
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  Sample sample;
  const auto first = proxy.WaitForCommit(
      [&](const auto& c) {
        return c.picture->Width() == want.Width() && c.picture->Height() == want.Height();
      },
      kTimeout);
  if (!first) throw std::runtime_error("no buffer of the scale's size in time");
  const auto& [surface, commit] = *first;
  sample.ready_ms = Ms(commit.time - started);
  const auto keyboard = proxy.ObjectOf("wl_keyboard");
  if (!keyboard) throw std::runtime_error("the program has no keyboard");
  std::uint32_t serial = 900000;
  const auto pressed = Clock::now();
  wl_test::TypeKey(proxy, *keyboard, surface, kKeySpace, serial);
  const auto drawn = proxy.WaitForCommit(
      [&](const auto& c) { return PaintAreaShown(want, *c.picture, n); }, kTimeout);
  if (!drawn) throw std::runtime_error("no picture in time");
  sample.press_ms = Ms(drawn->second.time - pressed);
  sample.peak_kib = static_cast<double>(PeakKib(pid));
  return sample;
}

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "carpet-kwin-e2e: %s\nusage: carpet-kwin-e2e [--runs N] [--program PATH] "
               "[--scale S]...\n",
               message);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  std::string program = CARPET_PROGRAM;
  std::vector<std::string> scales;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 10000) Usage("--runs takes a number from 1 to 10000");
      runs = static_cast<int>(n);
    } else if (arg == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      scales.emplace_back(argv[++i]);
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (scales.empty()) scales = {"1", "1.5", "2"};
  try {
    struct Row {
      std::string scale;
      std::vector<double> ready, press, peak;
    };
    std::vector<Row> rows;
    for (const std::string& s : scales) {
      char* end = nullptr;
      const double factor = std::strtod(s.c_str(), &end);
      if (*end != '\0' || !(factor >= 1 && factor <= TScale::kMaxWhole)) {
        Usage("--scale takes a scale from 1 to 8, such as 1.5");
      }
      const TScale n = TScale::In120ths(std::lround(factor * TScale::kDenominator));
      const TRaster want = Picture(n);
      wl_test::Kwin kwin(s);
      Row row{s, {}, {}, {}};
      for (int run = 0; run < runs; ++run) {
        const Sample sample = Run(program, n, want, kwin);
        row.ready.push_back(sample.ready_ms);
        row.press.push_back(sample.press_ms);
        row.peak.push_back(sample.peak_kib);
        std::fprintf(stderr, "\rscale %s: run %d/%d", s.c_str(), run + 1, runs);
      }
      std::fprintf(stderr, "\n");
      rows.push_back(std::move(row));
    }
    std::printf("%d runs at each scale on a headless KWin, seen through the wire proxy\n\n", runs);
    std::printf("%-6s %-28s %-28s %-28s\n", "scale", "ready ms (mid half)", "press ms (mid half)",
                "peak KiB (mid half)");
    const auto cell = [](const std::vector<double>& v, double first) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f) %.2fx", Quantile(v, 0.5),
                    Quantile(v, 0.25), Quantile(v, 0.75), Quantile(v, 0.5) / first);
      return std::string(text);
    };
    for (const Row& row : rows) {
      std::printf("%-6s %-28s %-28s %-28s\n", row.scale.c_str(),
                  cell(row.ready, Quantile(rows[0].ready, 0.5)).c_str(),
                  cell(row.press, Quantile(rows[0].press, 0.5)).c_str(),
                  cell(row.peak, Quantile(rows[0].peak, 0.5)).c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\ncarpet-kwin-e2e: %s\n", e.what());
    return 1;
  }
}
