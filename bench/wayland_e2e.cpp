// carpet-wayland-e2e: the carpet program on Wayland against the least a Wayland program can do
// (carpet-wayland-baseline), end to end and seen from outside, on a private headless sway. Each
// run starts the subject with posix_spawn and measures:
//   caption final  from the spawn until the button's pixels last changed: its caption drawn and
//                  final, the keyboard focus's mark included;
//   first caption  until the button first shows a caption (for comparison);
//   press          from the button's release, once the pointer's hover look and then the
//                  pressed look are on the screen, until the whole picture is;
//   memory         the peak resident set (VmHWM) after the press;
//   window gone    from the close request, sent over sway's IPC socket, until the button is
//                  no longer on the screen;
//   close          from the same request until the exit.
// The screen is read through wlroots' screencopy, on an output refreshed at 1000 Hz so that a
// capture waits at most a millisecond for the next frame. Prints each subject's median with the
// middle half of its runs, and the ratios program / baseline, as a table or (--json) for
// machines. With --program given more than once, the programs take turns in the same session and
// each is set against the first as well: that is how a change is measured against the build
// before it. With --scale S the output has that whole scale: every subject is followed in its
// logical pixels, the first device pixel of each S x S block read (the baseline, which knows no
// scale, is enlarged by the compositor).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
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
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bus_setting.h"
#include "carpet/carpet.h"
#include "measure.h"
#include "paint/raster.h"
#include "report.h"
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
// How long the button's pixels must stay the same before they count as final, and after the
// pointer came over it or pressed it.
constexpr auto kSettle = 150ms, kHoverSettle = 50ms;

// Reads rectangles of the output through screencopy, into one reused shm buffer: in logical
// pixels, the first device pixel of each at the output's scale.
class Screen {
 public:
  explicit Screen(const wl_test::Compositor& compositor) : scale_(compositor.Scale()) {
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
    out.assign(static_cast<std::size_t>(width) * height, 0);
    const int rows = std::min<int>(height, static_cast<int>(height_) / scale_);
    const int columns = std::min<int>(width, static_cast<int>(width_) / scale_);
    for (int row = 0; row < rows; ++row) {
      const auto* from =
          reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(memory_) +
                                                 static_cast<std::size_t>(row) * scale_ * stride_);
      std::uint32_t* to = out.data() + static_cast<std::size_t>(row) * width;
      for (int column = 0; column < columns; ++column) to[column] = from[column * scale_];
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

  int scale_;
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

// sway's IPC socket, spoken to directly: closing a window through it costs no swaymsg process. A
// message is "i3-ipc", the payload's length and the message's type as 32-bit words in the
// machine's order, then the payload; the answer comes the same way.
class SwayIpc {
 public:
  explicit SwayIpc(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("IPC path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to sway's IPC socket " + path);
    }
  }
  ~SwayIpc() { close(fd_); }
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  // Runs a command (RUN_COMMAND, type 0); whether sway says it succeeded.
  bool Command(const std::string& command) {
    std::string message = "i3-ipc";
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(command.size()), 0};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += command;
    if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) != std::ssize(message)) {
      return false;
    }
    char reply_header[14];
    if (!Receive(reply_header, sizeof reply_header)) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, reply_header + 6, sizeof length);
    std::string reply(length, '\0');
    return Receive(reply.data(), reply.size()) &&
           (reply.find("\"success\": true") != std::string::npos ||
            reply.find("\"success\":true") != std::string::npos);
  }

 private:
  bool Receive(char* data, std::size_t size) {
    return recv(fd_, data, size, MSG_WAITALL) == static_cast<ssize_t>(size);
  }

  int fd_ = -1;
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Subject {
  std::string name, path;
  std::vector<std::string> environment = {};  // beside the compositor's
  bool smaps = false;  // its resident set by mapping read at the peak, for --smaps
};

using bench::Sample;

bool PollUntil(Clock::time_point deadline, const std::function<bool()>& condition) {
  while (Clock::now() < deadline) {
    if (condition()) return true;
  }
  return false;
}

class Bench {
 public:
  explicit Bench(int scale)
      : compositor_(scale, wl_test::Compositor::Kind::kSway, 1000),
        input_(compositor_),
        screen_(compositor_),
        ipc_(IpcSocket(compositor_)) {
    TRaster picture(kPaintArea.Right - kPaintArea.Left, kPaintArea.Bottom - kPaintArea.Top,
                    kButtonFace);
    TRasterCanvas canvas(picture);
    carpet::DrawPress(canvas);
    for (const std::uint32_t p : picture.Pixels()) picture_.push_back(p & 0xFFFFFF);
  }

  Sample Run(const Subject& subject) {
    Sample sample;
    const gui::SpawnOptions options{
        .environment = gui::Environment(Joined(compositor_.Environment(), subject.environment),
                                        {"WAYLAND_*", "DISPLAY", "DBUS_*", "AT_SPI_*"}),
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

    // Ready: the button, where sway centres the window, followed from the first frame on. Each
    // capture that differs from the one before is a change; ready is the last one, once the
    // button shows a caption and has stood still for kSettle (a caption drawn again, or the mark
    // of the keyboard focus, comes later than the first). First is the first with a caption.
    const int x0 = (compositor_.LayoutWidth() - kWidth) / 2;
    const int y0 = (compositor_.LayoutHeight() - kHeight) / 2;
    shown_.clear();
    std::optional<Clock::time_point> first;
    const auto ready = Settled(x0, y0, started, kSettle, true, &first);
    if (!ready) throw std::runtime_error(subject.name + ": not ready in time");
    sample.ready_ms = Ms(*ready - started);
    sample.first_ms = Ms(*first - started);
    const auto window = compositor_.WaitForWindow(subject.name, 1s);
    if (!window || window->x != x0 || window->y != y0) {
      throw std::runtime_error(subject.name + ": the window is not where it was looked for");
    }

    // The pointer over the button, and its hover look on the screen before the press: pressing
    // at once would find the compositor still holding the frames before, and the press would
    // need a buffer more. A button without a hover look shows no change and goes on after
    // kHoverSettle.
    input_.Move(x0 + kButtonX + kButtonWidth / 2, y0 + kButtonY + kButtonHeight / 2);
    if (!Settled(x0, y0, Clock::now(), kHoverSettle, false)) {
      throw std::runtime_error(subject.name + ": the button never settled under the pointer");
    }

    // Press: from the button's release to the whole picture on the screen. The button goes
    // down as a user's does, its pressed look on the screen before the release, which a release
    // at once would find still held by the compositor.
    input_.Button(true);
    if (!Settled(x0, y0, Clock::now(), kHoverSettle, false)) {
      throw std::runtime_error(subject.name + ": the button never settled when pressed");
    }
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
      std::size_t wrong = 0, first_wrong = pixels_.size();
      for (std::size_t i = 0; i < pixels_.size(); ++i) {
        if ((pixels_[i] & 0xFFFFFF) != picture_[i]) {
          if (wrong++ == 0) first_wrong = i;
        }
      }
      throw std::runtime_error(subject.name + ": no picture in time (" + std::to_string(wrong) +
                               " pixels differ, the first at " + std::to_string(first_wrong % w) +
                               ", " + std::to_string(first_wrong / w) + ")");
    }
    sample.press_ms = Ms(Clock::now() - pressed);
    input_.Move(compositor_.LayoutWidth() - 1, compositor_.LayoutHeight() - 1);
    sample.peak_kib = static_cast<double>(PeakKib(pid));
    if (subject.smaps) sample.mappings = RssByMapping(pid);

    // Close: from the compositor's close request, sent over its IPC socket, to the exit.
    const auto closing = Clock::now();
    if (!ipc_.Command("[pid=" + std::to_string(pid) + "] kill")) {
      throw std::runtime_error(subject.name + ": cannot close");
    }
    // Both ends of closing: the window leaving the screen (the compositor takes it away when the
    // client destroys it or its connection closes) and the exit.
    int status = 0;
    std::optional<Clock::time_point> gone, exited;
    PollUntil(closing + kTimeout, [&] {
      if (!gone && !ButtonShown(x0, y0)) gone = Clock::now();
      if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = Clock::now();
      return gone && exited;
    });
    if (!exited) throw std::runtime_error(subject.name + ": did not close in time");
    reap.pid = -1;
    if (!gone) throw std::runtime_error(subject.name + ": the window stays on the screen");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(subject.name + ": exited with status " + std::to_string(status));
    }
    sample.gone_ms = Ms(*gone - closing);
    sample.close_ms = Ms(*exited - closing);
    // The next subject starts on a screen without this one's window.
    PollUntil(Clock::now() + 5s, [&] { return compositor_.Titles().empty(); });
    if (!PollUntil(Clock::now() + 5s, [&] { return !ButtonShown(x0, y0); })) {
      throw std::runtime_error(subject.name + ": the window stays on the screen");
    }
    return sample;
  }

 private:
  static std::string IpcSocket(const wl_test::Compositor& compositor) {
    const std::optional<std::string> socket = compositor.IpcSocket();
    if (!socket) throw std::runtime_error("sway has no IPC socket");
    return *socket;
  }

  // Follows the button from since until its pixels have stood still for quiet, each capture
  // that differs from the one before being a change, and with caption until they show a
  // caption too: the time of the last change, or nothing after kTimeout. first, when given, is
  // set to when a caption first showed.
  std::optional<Clock::time_point> Settled(int x0, int y0, Clock::time_point since,
                                           Clock::duration quiet, bool caption,
                                           std::optional<Clock::time_point>* first = nullptr) {
    Clock::time_point changed = since;
    const bool settled = PollUntil(since + kTimeout, [&] {
      if (!CaptureButton(x0, y0)) return false;
      const auto now = Clock::now();
      if (pixels_ != shown_) {
        shown_ = pixels_;
        changed = now;
        if (first && !*first && CaptionShown(shown_)) *first = now;
      }
      return (!caption || CaptionShown(shown_)) && now - changed >= quiet;
    });
    if (!settled) return std::nullopt;
    return changed;
  }

  bool CaptureButton(int x0, int y0) {
    return screen_.Capture(x0 + kButtonX, y0 + kButtonY, kButtonWidth, kButtonHeight, pixels_);
  }

  // The button's face shows, with a few dark pixels of its caption.
  static bool CaptionShown(const std::vector<std::uint32_t>& pixels) {
    constexpr std::uint32_t kFace = 0xE1E1E1;  // left of the caption and of any focus mark
    if (pixels.size() < kButtonWidth * kButtonHeight ||
        (pixels[12 * kButtonWidth + 2] & 0xFFFFFF) != kFace) {
      return false;
    }
    return std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) {
             return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 300;
           }) >= 10;
  }
  bool ButtonShown(int x0, int y0) { return CaptureButton(x0, y0) && CaptionShown(pixels_); }

  wl_test::Compositor compositor_;
  wl_test::Input input_;
  Screen screen_;
  SwayIpc ipc_;
  std::vector<std::uint32_t> picture_, pixels_;
  std::vector<std::uint32_t> shown_;  // the button as the last change left it
};

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "carpet-wayland-e2e: %s\nusage: carpet-wayland-e2e [--runs N] [--json] "
               "[--program PATH]... [--baseline PATH] [--scale S] [--bus none|off|on] [--smaps]\n",
               message);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10, scale = 1;
  bool json = false;
  std::vector<std::string> programs;
  std::string baseline = BASELINE_PROGRAM;
  std::string bus = "none";
  bool smaps = false;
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
    } else if (arg == "--smaps") {
      smaps = true;
    } else if (arg == "--bus" && i + 1 < argc) {
      bus = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      char* end = nullptr;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 1 || n > 4) Usage("--scale takes a whole scale from 1 to 4");
      scale = static_cast<int>(n);
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (programs.empty()) programs.emplace_back(CARPET_PROGRAM);
  try {
    // Only the session bus's address: the runtime directory stays the compositor's.
    const bench::BusSetting buses(bus, "");
    std::vector<std::string> bus_environment;
    for (const std::string& variable : buses.Environment()) {
      if (variable.starts_with("DBUS_")) bus_environment.push_back(variable);
    }
    Bench bench(scale);
    // The programs first, the baseline last, in turn. Each is told by its window's title.
    std::vector<Subject> subjects;
    for (const std::string& program : programs) {
      subjects.push_back({"Form1", program, bus_environment});
    }
    subjects.push_back({"carpet-baseline", baseline, bus_environment});
    for (Subject& subject : subjects) subject.smaps = smaps;
    bench::Runs samples(subjects.size());
    for (const Subject& subject : subjects) bench.Run(subject);  // warms the caches of all
    for (int run = 0; run < runs; ++run) {
      for (std::size_t s = 0; s < subjects.size(); ++s)
        samples[s].push_back(bench.Run(subjects[s]));
    }
    bench::Report(programs, bench::Metrics(2.0), samples, json,
                  "on headless sway at scale " + std::to_string(scale) + ", session bus " + bus);
    if (smaps && !json) bench::ReportMappings(programs, samples);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "carpet-wayland-e2e: %s\n", error.what());
    return 1;
  }
  return 0;
}
