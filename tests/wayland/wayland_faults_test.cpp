// The program against a compositor that fails it, lies to it or holds on to its buffers, and
// under limits on its process: start-up gives up in time with 217 and a message that says what
// happened (or falls back to X11), values from the compositor are checked before use, and
// memory stays bounded.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "clipboard_reader.h"
#include "wayland_fixture.h"

namespace wl_test {
namespace {

const std::string kProgramName = std::filesystem::path(CARPET_PROGRAM).filename().string();

// A socket in a runtime directory of its own that takes every client and then closes it at once,
// or keeps it without a word: a compositor that fails during the first round trips.
class DeadCompositor {
 public:
  enum class Kind { kCloses, kSilent };

  explicit DeadCompositor(Kind kind) {
    char pattern[] = "/tmp/carpet-dead-compositor-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_ + "/wayland-dead";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (listener_ < 0 || wake_ < 0 ||
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0) {
      throw std::runtime_error("dead compositor socket");
    }
    thread_ = std::thread([this, kind] {
      std::vector<int> kept;
      for (;;) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        if (!fds[1].revents) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (kind == Kind::kCloses) {
          close(client);
        } else {
          kept.push_back(client);
        }
      }
      for (const int fd : kept) close(fd);
    });
  }

  ~DeadCompositor() {
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
    close(listener_);
    close(wake_);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }

  std::vector<std::string> Environment() const {
    return {"XDG_RUNTIME_DIR=" + dir_, "WAYLAND_DISPLAY=wayland-dead"};
  }

 private:
  std::string dir_;
  int listener_ = -1, wake_ = -1;
  std::thread thread_;
};

// How the start goes wrong, and what the one line says.
struct OpenFailure {
  const char* name;
  std::optional<DeadCompositor::Kind> dead;  // else a real sway
  std::vector<std::string> environment;
  std::vector<std::string> limits;  // prlimit's options
  const char* message;
};

const OpenFailure kOpenFailures[] = {
    {"ASocketThatCloses",
     DeadCompositor::Kind::kCloses,
     {},
     {},
     ": cannot connect to the Wayland compositor \"wayland-dead\": "},
    {"ACompositorThatSaysNothing",
     DeadCompositor::Kind::kSilent,
     {},
     {},
     ": cannot connect to the Wayland compositor \"wayland-dead\": it did not answer within 5 "
     "seconds"},
    {"WaylandSocketNotANumber",
     {},
     {"WAYLAND_SOCKET=abc"},
     {},
     ": cannot connect to the Wayland compositor: WAYLAND_SOCKET \"abc\" is not a file "
     "descriptor"},
    // The program's standard output is a file.
    {"WaylandSocketNotASocket",
     {},
     {"WAYLAND_SOCKET=1"},
     {},
     ": cannot connect to the Wayland compositor: WAYLAND_SOCKET \"1\" is not a socket"},
    {"TooFewFileDescriptors",
     {},
     {},
     {"--nofile=5"},
     ": cannot connect to the Wayland compositor \"wayland-1\": too few file descriptors left for "
     "a window (Too many open files)"},
};

void PrintTo(const OpenFailure& failure, std::ostream* out) {
  *out << failure.name;
}

class OpenFails : public ::testing::TestWithParam<OpenFailure> {
 protected:
  // The program started on the broken compositor, with DISPLAY when display is not empty.
  std::unique_ptr<gui::Process> StartProgram(const std::string& display = "") {
    const OpenFailure& failure = GetParam();
    std::vector<std::string> environment = failure.environment;
    if (failure.dead) {
      dead_ = std::make_unique<DeadCompositor>(*failure.dead);
      for (std::string& v : dead_->Environment()) environment.push_back(std::move(v));
    } else if (failure.environment.empty()) {
      compositor_ = std::make_unique<Compositor>();
      for (std::string& v : compositor_->Environment()) environment.push_back(std::move(v));
    }
    std::vector<std::string> argv{CARPET_PROGRAM};
    if (!failure.limits.empty()) {
      argv = {"prlimit"};
      argv.insert(argv.end(), failure.limits.begin(), failure.limits.end());
      argv.insert(argv.end(), {"--", CARPET_PROGRAM});
    }
    return std::make_unique<gui::Process>(argv, display, environment);
  }

  std::unique_ptr<DeadCompositor> dead_;
  std::unique_ptr<Compositor> compositor_;
};

INSTANTIATE_TEST_SUITE_P(When, OpenFails, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// With no X display to turn to, the start ends with 217 and one line saying what went wrong.
TEST_P(OpenFails, WithoutX11TheStartEndsWith217SayingWhy) {
#if defined(__SANITIZE_ADDRESS__)
  if (!GetParam().limits.empty()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  const auto program = StartProgram();
  EXPECT_EQ(program->Wait(15s), std::optional<int>(217));
  const std::string error = program->Stderr();
  EXPECT_EQ(error.rfind(kProgramName + GetParam().message, 0), 0u) << error;
  EXPECT_EQ(error.find("Success"), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// With an X display, the program comes up there instead.
TEST_P(OpenFails, WithX11TheProgramFallsBackToIt) {
  if (!WITH_X11) GTEST_SKIP() << "the program has no X11 back end";
  if (!GetParam().limits.empty()) GTEST_SKIP() << "the limit holds for the X11 back end too";
  gui::XServer server;
  const auto program = StartProgram(server.Display());
  gui::Client client(server.Display());
  EXPECT_TRUE(client.WaitForWindow("Form1", 15s)) << program->Stderr();
  EXPECT_TRUE(program->Running());
}

// A compositor that answers but never shows the window: the start gives up in time, with 217.
TEST(NoConfigure, TheStartGivesUpWith217) {
  Compositor compositor;
  WireProxy proxy(compositor, [](std::string_view interface, WireMessage& event) {
    if (interface == "xdg_surface" && event.opcode == 0) event.object = 0;  // configure, dropped
  });
  gui::Process program({CARPET_PROGRAM}, "", proxy.Environment());
  // The window's wait, then the error box's.
  EXPECT_EQ(program.Wait(15s), std::optional<int>(217));
  const std::string error = program.Stderr();
  EXPECT_EQ(
      error.rfind(kProgramName + ": the Wayland compositor \"wayland-proxy\" did not show the "
                                 "window \"Form1\" within 5 seconds\n",
                  0),
      0u)
      << error;
}

// ---------------------------------------------------------------------------------------------

// Sizes no buffer can hold, in every configure: the window keeps its own size and works.
struct HugeSize {
  const char* name;
  std::uint32_t width, height;
  int scale;
};

void PrintTo(const HugeSize& size, std::ostream* out) {
  *out << size.width << " x " << size.height << " at scale " << size.scale;
}

class HugeConfigure : public Wayland, public ::testing::WithParamInterface<HugeSize> {};

INSTANTIATE_TEST_SUITE_P(Of, HugeConfigure,
                         ::testing::Values(HugeSize{"HundredThousandSquare", 100000, 100000, 1},
                                           HugeSize{"TwoToThe30AtScale2", 1u << 30, 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HugeConfigure, IsNotTakenAndTheWindowWorks) {
  const HugeSize size = GetParam();
  Launch(CARPET_PROGRAM, size.scale, [size](std::string_view interface, WireMessage& event) {
    // xdg_toplevel.configure: width, height, states.
    if (interface == "xdg_toplevel" && event.opcode == 0 && event.args.size() >= 2) {
      event.args[0] = size.width;
      event.args[1] = size.height;
    }
  });
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
  EXPECT_TRUE(program_->Running()) << program_->Stderr();
}

// A keymap said to be longer than its file is refused (mapping it would end the program at the
// first read past the end); the keys still work, by their places.
TEST_F(Wayland, AKeymapLongerThanItsFileIsRefusedAndTheKeysStillWork) {
  Launch(CARPET_PROGRAM, 1, [](std::string_view interface, WireMessage& event) {
    // wl_keyboard.keymap: format, size (the descriptor goes beside the words).
    if (interface == "wl_keyboard" && event.opcode == 0 && event.args.size() == 2) {
      event.args[1] += 1 << 20;
    }
  });
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  input_->PressKey(KEY_ENTER);
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
}

// An output's scale beyond reason is held to what a buffer can be made at.
TEST_F(Wayland, AnOutputScaleBeyondReasonIsHeldWithinRange) {
  Launch(CARPET_PROGRAM, 1, [](std::string_view interface, WireMessage& event) {
    if (interface == "wl_output" && event.opcode == 3 && event.args.size() == 1) {
      event.args[0] = 1000;  // wl_output.scale
    }
  });
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  ClickButton();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(program_->Running()) << program_->Stderr();
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

// How many buffers the process has mapped that could hold the main window's picture (the
// pointer's arrow has a small one of its own).
int MappedPictures(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 &&
        line.find("memfd:carpet-buffer") != std::string::npos &&
        end - start >= std::size_t{gui::kClient.width} * gui::kClient.height * 4) {
      ++count;
    }
  }
  return count;
}

// A compositor that never releases a buffer: the program makes no more than three, keeps
// running and drawing, and what it drew goes out as soon as one comes back.
TEST_F(Wayland, BuffersTheCompositorKeepsAreNeverMoreThanThree) {
  struct Withheld {
    std::mutex mutex;
    bool withhold = true;
    std::vector<std::uint32_t> buffers;
  };
  auto withheld = std::make_shared<Withheld>();
  Launch(CARPET_PROGRAM, 1, [withheld](std::string_view interface, WireMessage& event) {
    std::lock_guard lock(withheld->mutex);
    if (interface == "wl_buffer" && event.opcode == 0 && withheld->withhold) {
      withheld->buffers.push_back(event.object);
      event.object = 0;  // wl_buffer.release, dropped
    }
  });
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  // Each crossing of the button's edge paints it again.
  for (int i = 0; i < 40; ++i) {
    input_->Move(window_.x + kButtonMidX, window_.y + kButtonMidY);
    input_->Move(window_.x + 100, window_.y + 100);
  }
  ClickButton();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(program_->Running()) << program_->Stderr();
  EXPECT_LE(MappedPictures(program_->Pid()), 3);
  // The press went into memory of the program's own meanwhile; it shows once a buffer is back.
  std::vector<std::uint32_t> buffers;
  {
    std::lock_guard lock(withheld->mutex);
    withheld->withhold = false;
    buffers = withheld->buffers;
  }
  for (const std::uint32_t buffer : buffers) proxy_->Inject(WireMessage{buffer, 0});
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
  EXPECT_LE(MappedPictures(program_->Pid()), 3);
}

// The descriptors the process has open.
int OpenDescriptors(pid_t pid) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  return static_cast<int>(std::distance(std::filesystem::directory_iterator(fds, error),
                                        std::filesystem::directory_iterator()));
}

// Clients that ask for the error box's text into full pipes and never read them hold only a few
// of the program's descriptors, under a tight limit too: the window goes on, a client that reads
// still gets the text, and the box still answers.
TEST_F(Wayland, PastesNeverReadHoldFewDescriptors) {
  compositor_ = std::make_unique<Compositor>();
  input_ = std::make_unique<Input>(*compositor_);
  program_ = std::make_unique<gui::Process>(
      std::vector<std::string>{"prlimit", "--nofile=64", "--", NODC_PROGRAM}, "",
      compositor_->Environment());
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  ClickButton();
  const auto box = WaitForBox();
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  const std::vector<std::string> focus_box{"[title=\"" + *box + "\"]", "focus"};
  ASSERT_TRUE(compositor_->Swaymsg(focus_box));
  input_->Key(KEY_LEFTCTRL, true);
  input_->PressKey(KEY_C);
  input_->Key(KEY_LEFTCTRL, false);
  {
    ClipboardReader reader(*compositor_);
    const int before = OpenDescriptors(program_->Pid());
    ASSERT_TRUE(reader.AskWithoutReading("text/plain", 300, 5s)) << program_->Stderr();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(program_->Running()) << program_->Stderr();
    EXPECT_LE(OpenDescriptors(program_->Pid()) - before, 8);
    const auto selection = reader.Read("text/plain", 5s);
    ASSERT_TRUE(selection && selection->text) << program_->Stderr();
    EXPECT_NE(selection->text->find(*box), std::string::npos) << *selection->text;
  }
  ASSERT_TRUE(compositor_->Swaymsg(focus_box));
  input_->PressKey(KEY_ESC);
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

// A file-size limit below a buffer's size is memory the program cannot have: the message says
// so, where the limit's signal would otherwise end it without a word.
TEST(FileSizeLimit, EndsWithTheOutOfMemoryMessage) {
  Compositor compositor;
  gui::Process program({"prlimit", "--fsize=100000", "--", CARPET_PROGRAM}, "",
                       compositor.Environment());
  EXPECT_EQ(program.Wait(10s), std::optional<int>(1));
  EXPECT_EQ(program.Stderr(), kProgramName + ": out of memory for a window of 601 x 483 pixels\n");
}

// Every protocol error names its code and object, also those about wl_display itself; an event
// that does not decode says so.
struct BadEvent {
  const char* name;
  std::uint16_t opcode;
  std::vector<std::uint32_t> args;  // after the object
  const char* says;
};

void PrintTo(const BadEvent& event, std::ostream* out) {
  *out << event.name;
}

class BadEvents : public Wayland, public ::testing::WithParamInterface<BadEvent> {};

INSTANTIATE_TEST_SUITE_P(
    Of, BadEvents,
    ::testing::Values(
        // wl_display.error: object, code, message ("x").
        BadEvent{"InvalidObject", 0, {1, 0, 2, 'x'}, "protocol error 0 on wl_display@1"},
        BadEvent{"InvalidMethod", 0, {1, 1, 2, 'x'}, "protocol error 1 on wl_display@1"},
        BadEvent{"NoMemory", 0, {1, 2, 2, 'x'}, "protocol error 2 on wl_display@1"},
        // wl_display.error with its message cut off.
        BadEvent{"Truncated", 0, {1}, "the compositor sent an event the program cannot read"},
        // wl_display has two events.
        BadEvent{"NoSuchEvent", 7, {}, "the compositor sent an event the program cannot read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(BadEvents, EndTheProgramWithOneLineSayingWhat) {
  Launch(CARPET_PROGRAM, 1, WireProxy::Rewrite{});
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  proxy_->Inject(WireMessage{1, GetParam().opcode, GetParam().args});
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(1));
  EXPECT_EQ(program_->Stderr(),
            kProgramName + ": lost the connection to the Wayland compositor \"wayland-proxy\" (" +
                GetParam().says + ")\n");
}

}  // namespace
}  // namespace wl_test
