// carpet-e2e: the carpet program against the least an X program can do (carpet-baseline), end
// to end on a private Xvfb. Runs them in turn, N times each (with --program given more than once,
// each program takes its turn too, set against the first as well: that is how a change is
// measured against the build before it), and measures what a user meets:
//   ready  from exec until the button's pixels last changed: the caption drawn and final. The
//          server paints the button's background at map time, and a caption may first come in
//          one font and then in another, so the pixels are followed until they have stood
//          still for a while, and the time is that of the first capture showing them so,
//   first  from exec until the button first shows a caption, final or not (for comparison),
//   press  from the click on the button until the whole paint area shows the carpet,
//   memory the peak resident set (VmHWM) just before closing,
//   gone   from WM_DELETE_WINDOW until the window is no longer on the screen,
//   close  from WM_DELETE_WINDOW until the process has exited,
// plus the size of each binary once stripped. Prints them as report.h does. With --scale S the
// programs run at that scale (CARPET_SCALE) and are followed in the device pixels the scale
// gives them; the baseline, which knows no scale, stays at 1. With --bus off or on, every
// subject finds a private session bus, with accessibility off or on (bus_setting.h).
//
// Every wait polls the server with short sleeps and has a deadline, so a broken program ends
// the run with a message instead of hanging it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bus_setting.h"
#include "carpet/carpet.h"
#include "driver.h"
#include "measure.h"
#include "paint/raster.h"
#include "report.h"
#include "spawn_program.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The layout both programs share, in client-area coordinates.
constexpr int kButtonX = 520, kButtonY = 8, kButtonWidth = 75, kButtonHeight = 25;
constexpr TRect kPaintArea{9, 9, 512, 472};
constexpr auto kPollInterval = 200us;
constexpr auto kReadyTimeout = 10s, kPressTimeout = 5s, kCloseTimeout = 5s;
// How long the button's pixels must stay the same before they count as final.
constexpr auto kSettle = 150ms;

struct Subject {
  std::string name;
  std::string path;
  std::string title;  // of its main window
  TScale scale = 1;
  std::vector<std::string> environment = {};  // beside DISPLAY
  bool smaps = false;  // its resident set by mapping read at the peak, for --smaps
};

// A box of the client area in device pixels at a scale.
TRect Scaled(TScale scale, std::int32_t left, std::int32_t top, std::int32_t right,
             std::int32_t bottom) {
  const auto e = [scale](std::int32_t v) { return static_cast<std::int32_t>(scale.Edge(v)); };
  return {e(left), e(top), e(right), e(bottom)};
}

using bench::Sample;

struct Options {
  int runs = 20;
  bool json = false;
  std::vector<std::string> programs;  // CARPET_PROGRAM when none is given
  std::string baseline = BASELINE_PROGRAM;
  std::string scale = "1";   // CARPET_SCALE for the programs
  std::string bus = "none";  // the session the programs meet (bus_setting.h)
  bool smaps = false;        // and the resident set by mapping
};

[[noreturn]] void Usage(const char* message) {
  std::fprintf(stderr,
               "carpet-e2e: %s\n"
               "usage: carpet-e2e [--runs N] [--json] [--program PATH]... [--baseline PATH] "
               "[--scale S] [--bus none|off|on] [--smaps]\n",
               message);
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--runs") {
      const std::string v = value();
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || n < 1 || n > 10000) Usage("--runs takes a number from 1 to 10000");
      options.runs = static_cast<int>(n);
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--program") {
      options.programs.push_back(value());
    } else if (arg == "--baseline") {
      options.baseline = value();
    } else if (arg == "--scale") {
      options.scale = value();
    } else if (arg == "--smaps") {
      options.smaps = true;
    } else if (arg == "--bus") {
      options.bus = value();
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (options.programs.empty()) options.programs.emplace_back(CARPET_PROGRAM);
  return options;
}

// Windows of other clients come and go under our feet: their errors are expected and ignored.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// Reads pixels of a window as 0xRRGGBB, for 24-bit true-colour visuals (what Xvfb gives).
class Image {
 public:
  Image(Display* display, Window window, int x, int y, int width, int height)
      : image_(XGetImage(display, window, x, y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height), AllPlanes, ZPixmap)) {}
  ~Image() {
    if (image_) XDestroyImage(image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  explicit operator bool() const { return image_ != nullptr; }
  std::uint32_t Pixel(int x, int y) const {
    if (image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst) {
      std::uint32_t v;
      std::memcpy(&v, image_->data + y * image_->bytes_per_line + x * 4, 4);
      return v & 0xFFFFFFu;
    }
    return static_cast<std::uint32_t>(XGetPixel(image_, x, y)) & 0xFFFFFFu;
  }

 private:
  XImage* image_;
};

class Bench {
 public:
  Bench(const gui::XServer& server, int probe_x, int probe_y)
      : display_name_(server.Display()), probe_x_(probe_x), probe_y_(probe_y) {
    display_ = XOpenDisplay(display_name_.c_str());
    if (!display_) throw std::runtime_error("cannot open display " + display_name_);
    XSetErrorHandler(IgnoreXError);
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
      throw std::runtime_error("the X server has no XTest");
    }
    protocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    delete_window_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  }
  ~Bench() { XCloseDisplay(display_); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // One life of the subject: start, wait for ready, press, wait for the picture, close.
  // Throws std::runtime_error saying which step did not finish in time.
  Sample Run(const Subject& subject) {
    Sample sample;
    std::vector<std::string> environment = subject.environment;
    environment.push_back("DISPLAY=" + display_name_);
    // None of the caller's buses: the subject meets only those the benchmark gives it.
    const gui::SpawnOptions options{
        .environment = gui::Environment(environment, {"DBUS_*", "AT_SPI_*", "XDG_RUNTIME_DIR"}),
        .stdout_path = "/dev/null",
        .stderr_path = "/dev/null"};
    const TScale n = subject.scale;
    button_ = Scaled(n, kButtonX, kButtonY, kButtonX + kButtonWidth, kButtonY + kButtonHeight);
    inset_ = static_cast<int>(n.Edge(3));
    const TRaster& picture = Picture(n);
    paint_area_ = Scaled(n, kPaintArea.Left, kPaintArea.Top, kPaintArea.Right, kPaintArea.Bottom);
    const int probe_x = static_cast<int>(n.Edge(kPaintArea.Left + probe_x_));
    const int probe_y = static_cast<int>(n.Edge(kPaintArea.Top + probe_y_));

    // The pointer stays where the last run clicked: off the button, or the new window would open
    // under it and repaint its button in the hover look, which the baseline has not.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), 0, 0, CurrentTime);
    XSync(display_, False);

    const auto started = Clock::now();
    const pid_t pid = gui::Spawn({subject.path}, options);
    struct Reaper {
      pid_t pid;
      bool done = false;
      ~Reaper() {
        if (!done) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    } reaper{pid};

    // Follow the button from the first frame on: each capture that differs from the one before
    // is a change, and ready is the time of the last one, once nothing has changed for kSettle.
    Window window = None;
    std::vector<std::uint32_t> shown_pixels;
    std::optional<Clock::time_point> first_caption;
    Clock::time_point changed{};
    const bool ready = PollUntil(started + kReadyTimeout, [&] {
      if (window == None) window = FindViewable(subject.title);
      if (window == None) return false;
      std::vector<std::uint32_t> pixels = ButtonPixels(window);
      const auto now = Clock::now();
      if (pixels.empty()) return false;
      if (pixels != shown_pixels) {
        shown_pixels = std::move(pixels);
        changed = now;
        if (!first_caption && CaptionShown(shown_pixels)) first_caption = now;
      }
      return CaptionShown(shown_pixels) && now - changed >= kSettle;
    });
    if (!ready) throw std::runtime_error(subject.name + ": not ready in time");
    sample.ready_ms = Ms(changed - started);
    sample.first_ms = Ms(*first_caption - started);

    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_),
                          (button_.Left + button_.Right) / 2, (button_.Top + button_.Bottom) / 2,
                          &root_x, &root_y, &child);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), root_x, root_y, CurrentTime);
    XSync(display_, False);
    const auto clicked = Clock::now();
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    // The last figure drawn is the last to reach the screen: once its corner shows, check the
    // whole area, and keep checking it until it matches. The time taken is when the server was
    // known to show the corner (or, failing that, when the matching capture was asked for), so
    // that reading and comparing the big image adds nothing.
    bool probe_seen = false;
    Clock::time_point shown;
    const bool drawn = PollUntil(clicked + kPressTimeout, [&] {
      if (!probe_seen) {
        Image probe(display_, window, probe_x, probe_y, 1, 1);
        probe_seen = probe && probe.Pixel(0, 0) == (picture.Pixel(probe_x, probe_y) & 0xFFFFFFu);
        if (!probe_seen) return false;
      }
      shown = Clock::now();
      return PaintAreaMatches(window, picture);
    });
    if (!drawn) throw std::runtime_error(subject.name + ": the carpet did not show in time");
    sample.press_ms = Ms(shown - clicked);

    sample.peak_kib = static_cast<double>(PeakKib(pid));
    if (subject.smaps) sample.mappings = RssByMapping(pid);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window_);
    event.xclient.data.l[1] = CurrentTime;
    const auto closing = Clock::now();
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
    // Both ends of closing: the window leaving the screen (which the server does for a client
    // that exits without destroying it, once it sees the connection close) and the exit.
    int status = 0;
    std::optional<Clock::time_point> gone, exited;
    PollUntil(closing + kCloseTimeout, [&] {
      const auto now = Clock::now();
      if (!gone && !Viewable(window)) gone = now;
      if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = now;
      return gone && exited;
    });
    if (!exited) throw std::runtime_error(subject.name + ": did not exit in time after closing");
    if (!gone) throw std::runtime_error(subject.name + ": the window stayed after closing");
    sample.gone_ms = Ms(*gone - closing);
    sample.close_ms = Ms(*exited - closing);
    reaper.done = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error(subject.name + ": exited with status " + std::to_string(status));
    }
    return sample;
  }

 private:
  template <class Condition>
  static bool PollUntil(Clock::time_point deadline, Condition condition) {
    for (;;) {
      if (condition()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state == IsViewable;
  }

  Window FindViewable(const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = None;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return None;
    }
    for (unsigned i = count; i-- > 0 && found == None;) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  // The client area after one press at a scale, made once per scale.
  const TRaster& Picture(TScale n) {
    auto [it, made] = pictures_.try_emplace(n.N120(), static_cast<std::int32_t>(n.Edge(601)),
                                            static_cast<std::int32_t>(n.Edge(483)), kButtonFace);
    if (made) {
      TRasterContext context(it->second, kPaintArea.Left, kPaintArea.Top, kPaintArea, n);
      carpet::DrawPress(context);
    }
    return it->second;
  }

  int ButtonWidth() const { return button_.Right - button_.Left; }
  int ButtonHeight() const { return button_.Bottom - button_.Top; }

  // The whole button, row by row; empty when the window cannot be read (not mapped yet).
  std::vector<std::uint32_t> ButtonPixels(Window window) {
    Image image(display_, window, button_.Left, button_.Top, ButtonWidth(), ButtonHeight());
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    pixels.reserve(static_cast<std::size_t>(ButtonWidth() * ButtonHeight()));
    for (int y = 0; y < ButtonHeight(); ++y) {
      for (int x = 0; x < ButtonWidth(); ++x) pixels.push_back(image.Pixel(x, y));
    }
    return pixels;
  }

  // The caption is there when the inside of the button has a few dark pixels.
  bool CaptionShown(const std::vector<std::uint32_t>& button) const {
    if (button.empty()) return false;
    int dark = 0;
    for (int y = inset_; y < ButtonHeight() - inset_; ++y) {
      for (int x = inset_; x < ButtonWidth() - inset_; ++x) {
        const std::uint32_t p = button[static_cast<std::size_t>(y * ButtonWidth() + x)];
        if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 300) ++dark;
      }
    }
    return dark >= 10;
  }

  bool PaintAreaMatches(Window window, const TRaster& picture) {
    const TRect& a = paint_area_;
    Image image(display_, window, a.Left, a.Top, a.Right - a.Left, a.Bottom - a.Top);
    if (!image) return false;
    for (int y = a.Top; y < a.Bottom; ++y) {
      for (int x = a.Left; x < a.Right; ++x) {
        if (image.Pixel(x - a.Left, y - a.Top) != (picture.Pixel(x, y) & 0xFFFFFFu)) return false;
      }
    }
    return true;
  }

  std::string display_name_;
  std::map<std::int32_t, TRaster> pictures_;  // by the scale in 120ths
  int probe_x_, probe_y_;                     // the last figure's corner, in the paint area
  TRect button_, paint_area_;                 // of the subject running, in device pixels
  int inset_ = 3;
  Display* display_ = nullptr;
  Atom protocols_ = None, delete_window_ = None;
};

// The size of a stripped copy of the binary, in bytes.
std::uintmax_t StrippedSize(const std::string& path) {
  namespace fs = std::filesystem;
  std::string dir_template = (fs::temp_directory_path() / "carpet-e2e-XXXXXX").string();
  if (!mkdtemp(dir_template.data())) throw std::runtime_error("cannot make a temp directory");
  const fs::path dir = dir_template;
  const std::string out = (dir / fs::path(path).filename()).string();
  const char* argv[] = {"strip", "-o", out.c_str(), path.c_str(), nullptr};
  pid_t pid = -1;
  std::uintmax_t size = 0;
  if (posix_spawnp(&pid, "strip", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) size = fs::file_size(out);
  }
  fs::remove_all(dir);
  if (size == 0) throw std::runtime_error("cannot strip a copy of " + path);
  return size;
}

// The stripped program's limit, in bytes as the package tests have it.
constexpr double kSizeGoalBytes = 300'000;

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  try {
    char* end = nullptr;
    const double factor = std::strtod(options.scale.c_str(), &end);
    if (*end != '\0' || !(factor >= 1 && factor <= TScale::kMaxWhole)) {
      Usage("--scale takes a scale from 1 to 8, such as 1.5");
    }
    const TScale scale = TScale::In120ths(std::lround(factor * TScale::kDenominator));
    // The programs first, the baseline last, in turn.
    std::vector<Subject> subjects;
    for (const std::string& program : options.programs) {
      subjects.push_back({"program", program, "Form1", scale, {"CARPET_SCALE=" + options.scale}});
    }
    subjects.push_back({"baseline", options.baseline, "carpet-baseline"});
    for (Subject& subject : subjects) subject.smaps = options.smaps;

    // The top-left corner of the last figure: its ring is the last thing a press draws.
    struct Last {
      std::int32_t l = 0, t = 0;
      void Rectangle(std::int32_t left, std::int32_t top, std::int32_t, std::int32_t) {
        l = left;
        t = top;
      }
    } last;
    carpet::DrawPress(last);

    gui::XServer server;
    const bench::BusSetting buses(options.bus, server.Display());
    for (Subject& subject : subjects) {
      for (const std::string& variable : buses.Environment()) {
        subject.environment.push_back(variable);
      }
    }
    Bench bench(server, last.l, last.t);
    bench::Runs samples(subjects.size());
    const bool progress = !options.json && isatty(STDERR_FILENO);
    for (int run = 0; run < options.runs; ++run) {
      for (std::size_t s = 0; s < subjects.size(); ++s)
        samples[s].push_back(bench.Run(subjects[s]));
      // Progress on a terminal only: a file or a pipe gets the table alone.
      if (progress) std::fprintf(stderr, "\rrun %d/%d", run + 1, options.runs);
    }
    if (progress) std::fprintf(stderr, "\n");

    std::vector<double> sizes;
    for (const std::string& program : options.programs) {
      sizes.push_back(static_cast<double>(StrippedSize(program)));
    }
    const double baseline_size = static_cast<double>(StrippedSize(options.baseline));
    std::string sizes_json = ", \"stripped_bytes\": {";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      sizes_json += "\"program" + std::to_string(i + 1) +
                    "\": {\"bytes\": " + std::to_string(static_cast<long long>(sizes[i])) +
                    ", \"met\": " + (sizes[i] <= kSizeGoalBytes ? "true" : "false") + "}, ";
    }
    sizes_json += "\"baseline\": " + std::to_string(static_cast<long long>(baseline_size)) + "}";
    bench::Report(options.programs, bench::Metrics(2.2), samples, options.json,
                  "on Xvfb " + server.Display() + ", the programs at scale " + options.scale +
                      ", session bus " + options.bus,
                  sizes_json);
    if (options.json) return 0;
    if (options.smaps) bench::ReportMappings(options.programs, samples);
    std::printf("\nstripped binary (B), the limit %.0f\n", kSizeGoalBytes);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      std::printf("  %-40s %9.0f  %s\n", options.programs[i].c_str(), sizes[i],
                  sizes[i] <= kSizeGoalBytes ? "met" : "MISSED");
    }
    std::printf("  %-40s %9.0f\n", "baseline", baseline_size);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\ncarpet-e2e: %s\n", e.what());
    return 1;
  }
}
