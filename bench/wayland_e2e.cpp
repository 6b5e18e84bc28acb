// carpet-wayland-e2e: the carpet program on Wayland against the least a Wayland program can do
// (carpet-wayland-baseline), end to end and seen from outside, on a private headless sway. Each
// run starts the subject, waits until its window shows the button with its caption, clicks the
// button, waits until the whole picture is on the screen, reads the peak memory and closes the
// window. The screen is read through wlroots' screencopy, on an output refreshed at 1000 Hz so
// that a capture waits at most a millisecond for the next frame. Prints the medians and the
// ratios program / baseline, as a table or (--json) for machines. With --program given more than
// once, the programs take turns in the same session and each is set against the first as well:
// that is how a change is measured against the build before it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "paint/raster.h"
#include "screencopy-unstable-v1-client-protocol.h"
#include "session.h"
#include "spawn_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = 601, kHeight = 483;
constexpr int kButtonX = 520, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;
constexpr TRect kPaintArea{9, 9, 512, 472};
constexpr auto kTimeout = 10s;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Reads rectangles of the output through screencopy, into one reused shm buffer.
class Screen {
 public:
  explicit Screen(const wl_test::Compositor& compositor) {
    const std::string socket = compositor.RuntimeDir() + "/wayland-1";
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw std::runtime_error("cannot connect to " + socket);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    wl_display_roundtrip(display_);
    if (!shm_ || !output_ || !manager_) {
      throw std::runtime_error("the compositor offers no screencopy");
    }
  }
  ~Screen() {
    Release();
    zwlr_screencopy_manager_v1_destroy(manager_);
    wl_output_destroy(output_);
    wl_shm_destroy(shm_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Rows of 0xXXRRGGBB, width pixels each; false when the capture failed.
  bool Capture(int x, int y, int width, int height, std::vector<std::uint32_t>& out) {
    frame_state_ = State::kWaiting;
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output_region(manager_, 0, output_, x, y, width, height);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, this);
    while (frame_state_ == State::kWaiting || frame_state_ == State::kCopying) {
      if (wl_display_dispatch(display_) < 0) throw std::runtime_error("lost the compositor");
      if (frame_state_ == State::kBuffer) {
        if (!Allocate())
          frame_state_ = State::kFailed;
        else {
          zwlr_screencopy_frame_v1_copy(frame, buffer_);
          frame_state_ = State::kCopying;
        }
      }
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (frame_state_ != State::kReady) return false;
    out.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height && row < static_cast<int>(height_); ++row) {
      std::memcpy(out.data() + static_cast<std::size_t>(row) * width,
                  static_cast<const std::uint8_t*>(memory_) + row * stride_,
                  static_cast<std::size_t>(std::min<int>(width, width_)) * 4);
    }
    return true;
  }

 private:
  enum class State { kWaiting, kBuffer, kCopying, kReady, kFailed };

  bool Allocate() {
    const std::size_t size = static_cast<std::size_t>(stride_) * height_;
    if (buffer_ && size == size_) return true;
    Release();
    const int fd = memfd_create("screen", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
    memory_ = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width_),
                                        static_cast<std::int32_t>(height_),
                                        static_cast<std::int32_t>(stride_), format_);
    wl_shm_pool_destroy(pool);
    close(fd);
    size_ = size;
    return memory_ != MAP_FAILED;
  }
  void Release() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (memory_ && memory_ != MAP_FAILED) munmap(memory_, size_);
    buffer_ = nullptr;
    memory_ = nullptr;
  }

  static const wl_registry_listener kRegistryListener;
  static const zwlr_screencopy_frame_v1_listener kFrameListener;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_output* output_ = nullptr;
  zwlr_screencopy_manager_v1* manager_ = nullptr;
  wl_buffer* buffer_ = nullptr;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
  std::uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
  State frame_state_ = State::kWaiting;
};

const wl_registry_listener Screen::kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t) {
      auto* s = static_cast<Screen*>(data);
      const std::string_view i(interface);
      if (i == wl_shm_interface.name) {
        s->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      } else if (i == wl_output_interface.name && !s->output_) {
        s->output_ =
            static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
      } else if (i == zwlr_screencopy_manager_v1_interface.name) {
        s->manager_ = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
      }
    },
    [](void*, wl_registry*, std::uint32_t) {}};

const zwlr_screencopy_frame_v1_listener Screen::kFrameListener{
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
       std::uint32_t height, std::uint32_t stride) {
      auto* s = static_cast<Screen*>(data);
      s->format_ = format;
      s->width_ = width;
      s->height_ = height;
      s->stride_ = stride;
      s->frame_state_ = State::kBuffer;
    },
    [](void*, zwlr_screencopy_frame_v1*, std::uint32_t) {},
    [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
      static_cast<Screen*>(data)->frame_state_ = State::kReady;
    },
    [](void* data, zwlr_screencopy_frame_v1*) {
      static_cast<Screen*>(data)->frame_state_ = State::kFailed;
    }};

struct Subject {
  std::string name, path, title;
};

struct Sample {
  double ready_ms = 0, press_ms = 0, close_ms = 0, peak_kib = 0;
};

long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

bool PollUntil(Clock::time_point deadline, const std::function<bool()>& condition) {
  while (Clock::now() < deadline) {
    if (condition()) return true;
  }
  return false;
}

class Bench {
 public:
  Bench() : input_(compositor_), screen_(compositor_) {
    TRaster picture(kPaintArea.Right - kPaintArea.Left, kPaintArea.Bottom - kPaintArea.Top,
                    kButtonFace);
    TRasterCanvas canvas(picture);
    carpet::DrawPress(canvas);
    for (const std::uint32_t p : picture.Pixels()) picture_.push_back(p & 0xFFFFFF);
  }

  Sample Run(const Subject& subject) {
    Sample sample;
    const gui::SpawnOptions options{
        .environment = gui::Environment(compositor_.Environment(), {"WAYLAND_*", "DISPLAY"}),
        .stdout_path = "/dev/null",
        .stderr_path = "/dev/null"};

    const auto started = Clock::now();
    const pid_t pid = gui::Spawn({subject.path}, options);
    struct Reap {
      pid_t pid;
      ~Reap() {
        if (pid > 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    } reap{pid};

    // Ready: the button with a few dark pixels of caption, where sway centres the window.
    const int x0 = (compositor_.LayoutWidth() - kWidth) / 2;
    const int y0 = (compositor_.LayoutHeight() - kHeight) / 2;
    if (!PollUntil(started + kTimeout, [&] { return ButtonShown(x0, y0); })) {
      throw std::runtime_error(subject.name + ": not ready in time");
    }
    sample.ready_ms = Ms(Clock::now() - started);
    const auto window = compositor_.WaitForWindow(subject.title, 1s);
    if (!window || window->x != x0 || window->y != y0) {
      throw std::runtime_error(subject.name + ": the window is not where it was looked for");
    }

    // Press: from the button's release to the whole picture on the screen.
    input_.Move(x0 + kButtonX + kButtonWidth / 2, y0 + kButtonY + kButtonHeight / 2);
    input_.Button(true);
    const auto pressed = Clock::now();
    input_.Button(false);
    const int w = kPaintArea.Right - kPaintArea.Left, h = kPaintArea.Bottom - kPaintArea.Top;
    if (!PollUntil(pressed + kTimeout, [&] {
          if (!screen_.Capture(x0 + kPaintArea.Left, y0 + kPaintArea.Top, w, h, pixels_)) {
            return false;
          }
          for (std::size_t i = 0; i < pixels_.size(); ++i) {
            if ((pixels_[i] & 0xFFFFFF) != picture_[i]) return false;
          }
          return true;
        })) {
      std::size_t wrong = 0, first = pixels_.size();
      for (std::size_t i = 0; i < pixels_.size(); ++i) {
        if ((pixels_[i] & 0xFFFFFF) != picture_[i]) {
          if (wrong++ == 0) first = i;
        }
      }
      throw std::runtime_error(subject.name + ": no picture in time (" + std::to_string(wrong) +
                               " pixels differ, the first at " + std::to_string(first % w) + ", " +
                               std::to_string(first / w) + ")");
    }
    sample.press_ms = Ms(Clock::now() - pressed);
    input_.Move(compositor_.LayoutWidth() - 1, compositor_.LayoutHeight() - 1);
    sample.peak_kib = static_cast<double>(PeakKib(pid));

    const auto closing = Clock::now();
    if (!compositor_.Swaymsg({"[title=\"" + subject.title + "\"]", "kill"})) {
      throw std::runtime_error(subject.name + ": cannot close");
    }
    int status = 0;
    if (!PollUntil(closing + kTimeout, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
      throw std::runtime_error(subject.name + ": did not close in time");
    }
    reap.pid = -1;
    sample.close_ms = Ms(Clock::now() - closing);
    // The next subject starts on a screen without this one's window.
    PollUntil(Clock::now() + 5s, [&] { return compositor_.Titles().empty(); });
    if (!PollUntil(Clock::now() + 5s, [&] { return !ButtonShown(x0, y0); })) {
      throw std::runtime_error(subject.name + ": the window stays on the screen");
    }
    return sample;
  }

 private:
  // The button's face shows, with a few dark pixels of its caption.
  bool ButtonShown(int x0, int y0) {
    if (!screen_.Capture(x0 + kButtonX, y0 + kButtonY, kButtonWidth, kButtonHeight, pixels_)) {
      return false;
    }
    constexpr std::uint32_t kFace = 0xE1E1E1;  // left of the caption and of any focus mark
    if ((pixels_[12 * kButtonWidth + 2] & 0xFFFFFF) != kFace) return false;
    return std::count_if(pixels_.begin(), pixels_.end(), [](std::uint32_t p) {
             return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 300;
           }) >= 10;
  }

  wl_test::Compositor compositor_{1, wl_test::Compositor::Kind::kSway, 1000};
  wl_test::Input input_;
  Screen screen_;
  std::vector<std::uint32_t> picture_, pixels_;
};

// The value below which a share q of the values lie, between the two nearest ones.
double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

double Median(const std::vector<double>& v) {
  return Quantile(v, 0.5);
}

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "carpet-wayland-e2e: %s\nusage: carpet-wayland-e2e [--runs N] [--json] "
               "[--program PATH]... [--baseline PATH]\n",
               message);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool json = false;
  std::vector<std::string> programs;
  std::string baseline = BASELINE_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 10000) Usage("--runs takes a number from 1 to 10000");
      runs = static_cast<int>(n);
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--program" && i + 1 < argc) {
      programs.emplace_back(argv[++i]);
    } else if (arg == "--baseline" && i + 1 < argc) {
      baseline = argv[++i];
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (programs.empty()) programs.emplace_back(CARPET_PROGRAM);
  try {
    Bench bench;
    // The programs first, the baseline last, in turn.
    std::vector<Subject> subjects;
    for (const std::string& program : programs) subjects.push_back({"program", program, "Form1"});
    subjects.push_back({"baseline", baseline, "carpet-baseline"});
    std::vector<std::vector<Sample>> samples(subjects.size());
    for (const Subject& subject : subjects) bench.Run(subject);  // warms the caches of all
    for (int run = 0; run < runs; ++run) {
      for (std::size_t s = 0; s < subjects.size(); ++s)
        samples[s].push_back(bench.Run(subjects[s]));
    }
    struct Metric {
      const char* name;
      const char* unit;
      double Sample::*field;
      double goal;
    };
    const Metric metrics[] = {{"time to ready", "ms", &Sample::ready_ms, 2.5},
                              {"press to picture", "ms", &Sample::press_ms, 1.5},
                              {"peak memory (VmHWM)", "KiB", &Sample::peak_kib, 2.5},
                              {"close", "ms", &Sample::close_ms, 0}};
    const auto values = [&](std::size_t s, const Metric& m) {
      std::vector<double> v;
      for (const Sample& sample : samples[s]) v.push_back(sample.*m.field);
      return v;
    };
    const std::size_t last = subjects.size() - 1;
    if (!json) {
      std::printf("%-22s %-5s %10s %10s %8s  %s\n", "metric", "unit", "program", "baseline",
                  "ratio", "goal");
    } else {
      std::printf("{\"runs\": %d", runs);
    }
    for (const Metric& m : metrics) {
      const double program = Median(values(0, m)), base = Median(values(last, m));
      const double ratio = program / base;
      if (json) {
        std::printf(", \"%s\": {\"program\": %.3f, \"baseline\": %.3f, \"ratio\": %.3f", m.name,
                    program, base, ratio);
        if (m.goal > 0) {
          std::printf(", \"goal_ratio\": %.1f, \"met\": %s", m.goal,
                      ratio <= m.goal ? "true" : "false");
        }
        for (std::size_t s = 1; s < last; ++s) {
          std::printf(", \"program%zu\": %.3f, \"program%zu_to_program\": %.3f", s + 1,
                      Median(values(s, m)), s + 1, Median(values(s, m)) / program);
        }
        std::printf("}");
      } else {
        char goal[32] = "-";
        if (m.goal > 0) {
          std::snprintf(goal, sizeof goal, "<= %.1fx %s", m.goal,
                        ratio <= m.goal ? "met" : "MISSED");
        }
        std::printf("%-22s %-5s %10.2f %10.2f %7.2fx  %s\n", m.name, m.unit, program, base, ratio,
                    goal);
      }
    }
    if (json) std::printf("}\n");
    if (!json && last > 1) {
      // Each program beside the first: median, the middle half of the runs, and the ratio.
      std::printf("\n%-22s %-5s", "metric", "unit");
      for (std::size_t s = 0; s < last; ++s) std::printf("  %-30s", programs[s].c_str());
      std::printf("  ratios to the first\n");
      for (const Metric& m : metrics) {
        std::printf("%-22s %-5s", m.name, m.unit);
        for (std::size_t s = 0; s < last; ++s) {
          const std::vector<double> v = values(s, m);
          char cell[64];
          std::snprintf(cell, sizeof cell, "%.2f [%.2f-%.2f]", Median(v), Quantile(v, 0.25),
                        Quantile(v, 0.75));
          std::printf("  %-30s", cell);
        }
        for (std::size_t s = 1; s < last; ++s) {
          std::printf("  %.3fx", Median(values(s, m)) / Median(values(0, m)));
        }
        std::printf("\n");
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "carpet-wayland-e2e: %s\n", error.what());
    return 1;
  }
  return 0;
}
