// Faults from outside the program: it is told to stop by a signal, the user clicks the window
// under the error box, the stored form it carries is damaged, the X server refuses to make its
// windows or GCs, and it runs short of address space.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "fixture.h"
#include "forms/exit_codes.h"

namespace gui {
namespace {

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

WindowId StartAndFind(Session& session) {
  const auto found = session.client.WaitForWindow("Form1", 10s);
  EXPECT_TRUE(found) << "no window; stderr: " << session.program.Stderr();
  return found.value_or(0);
}

// SIGTERM and SIGINT end the program at once, the default way: killed by the signal, which
// dumps no core, and nothing printed.
class Signals : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Stop, Signals, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_P(Signals, EndTheProgramPromptly) {
  Session session({CARPET_PROGRAM});
  const WindowId window = StartAndFind(session);
  ASSERT_NE(window, 0u);
  session.client.Click(window, kButtonMidX, kButtonMidY);
  ASSERT_EQ(WaitForPicture(session.client, window, kPaintArea, CarpetPicture()), "");

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(session.program.Pid(), GetParam()), 0);
  EXPECT_EQ(session.program.Wait(2s), std::optional<int>(128 + GetParam()));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 500ms);
  EXPECT_EQ(session.program.Stderr(), "");
}

// While the error box is up, a click on the window's button does nothing: no second box, not
// even after the first one is answered.
TEST(ErrorBox, ClickOnTheWindowUnderneathIsIgnored) {
  Session session({NODC_PROGRAM});
  Client& client = session.client;
  const WindowId window = StartAndFind(session);
  ASSERT_NE(window, 0u);
  // A box over the window other than known, if one comes up within timeout.
  auto another_box = [&](WindowId known, Milliseconds timeout) {
    return client.WaitForWindow(
        [&](WindowId w) { return w != known && client.TransientFor(w) == window; }, timeout);
  };

  client.Click(window, kButtonMidX, kButtonMidY);
  const auto box =
      client.WaitForWindow([&](WindowId w) { return client.TransientFor(w) == window; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return client.FocusedWindow() == *box; }, 5s));

  for (int i = 0; i < 3; ++i) client.Click(window, kButtonMidX, kButtonMidY);
  // The box answers a ping only once it has dealt with everything sent before it.
  ASSERT_TRUE(client.Ping(*box, 5s));
  EXPECT_FALSE(another_box(*box, 300ms));
  EXPECT_EQ(client.FocusedWindow(), *box);

  client.PressKey("Return");
  ASSERT_TRUE(WaitUntil([&] { return !client.Exists(*box); }, 5s));
  ASSERT_TRUE(client.Ping(window, 5s));
  // A click held back until the box went would bring up a new one now.
  EXPECT_FALSE(another_box(0, 500ms));
  EXPECT_TRUE(session.program.Running());
  client.SendDeleteWindow(window);
  EXPECT_EQ(session.program.Wait(5s), std::optional<int>(0));
}

// Captions of hundreds of thousands of characters in the stored form: the window takes its whole
// title, the button shows what of its caption fits on it, and a press draws the carpet; in the
// Xft font, and in the core font when no Xft font opens.
class LongCaptions : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    if (!config_.empty()) std::remove(config_.c_str());
  }
  std::string config_;
};

INSTANTIATE_TEST_SUITE_P(Fonts, LongCaptions, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CoreFont" : "Xft"; });

TEST_P(LongCaptions, ShowWhatFitsAndTheWindowWorks) {
  std::vector<std::string> environment;
  if (GetParam()) {
    config_ = "/tmp/faults-nofonts-" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    environment.push_back("FONTCONFIG_FILE=" + config_);
  }
  Session session({LONGCAPTIONS_PROGRAM}, environment);
  Client& client = session.client;
  const auto window =
      client.WaitForWindow([&](WindowId w) { return client.Title(w).starts_with("Form1 "); }, 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << session.program.Stderr();
  EXPECT_EQ(client.Title(*window).size(), 6u + 4 * 100000);
  const auto children = client.Children(*window);
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(client.Ping(*window, 5s)) << session.program.Stderr();
  // Letters across the middle of the button.
  const auto caption = client.Capture(children[0].first, {4, 6, kButton.width - 4, 19});
  ASSERT_TRUE(caption);
  EXPECT_TRUE(std::any_of(caption->Pixels().begin(), caption->Pixels().end(),
                          [](std::uint32_t argb) { return (argb & 0xFF) < 0x60; }));
  client.Click(*window, kButtonMidX, kButtonMidY);
  EXPECT_EQ(WaitForPicture(client, *window, kPaintArea, CarpetPicture()), "");
  client.SendDeleteWindow(*window);
  EXPECT_EQ(session.program.Wait(5s), std::optional<int>(0)) << session.program.Stderr();
}

// A program whose stored form is cut short cannot create its window: it says where the form
// breaks off, shows that in the error box, and ends with the start-up error code, or with 0 when
// the user cancels.
struct BadFormCase {
  const char* name;
  const char* answer;
  int exit_code;
};
void PrintTo(const BadFormCase& c, std::ostream* out) {
  *out << c.name;
}

class BadForm : public ::testing::TestWithParam<BadFormCase> {};

INSTANTIATE_TEST_SUITE_P(Answers, BadForm,
                         ::testing::Values(BadFormCase{"Ok", "Return", kExitStartupError},
                                           BadFormCase{"Cancel", "Escape", 0}),
                         [](const auto& info) { return info.param.name; });

TEST_P(BadForm, ReportsTheOffsetAndEnds) {
  Session session({BADFORM_PROGRAM});
  Client& client = session.client;
  const auto box = client.WaitForWindow("carpet", 10s);
  ASSERT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return client.FocusedWindow() == *box; }, 5s));
  EXPECT_FALSE(client.WaitForWindow("Form1", 0ms));

  const std::string error = session.program.Stderr();
  EXPECT_EQ(error.rfind("carpet: ", 0), 0u) << error;
  EXPECT_TRUE(std::regex_search(error, std::regex(" at offset [0-9]+\n$"))) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  client.PressKey("Ctrl+c");
  const auto text = client.ReadClipboard(5s);
  ASSERT_TRUE(text);
  const std::string said = error.substr(std::string("carpet: ").size());
  EXPECT_NE(text->find(said), std::string::npos) << *text;

  client.PressKey(GetParam().answer);
  EXPECT_EQ(session.program.Wait(5s), std::optional<int>(GetParam().exit_code));
}

// How many lines text has.
long Lines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

// The program with the create requests of refused spoilt (see refuse_creates.cpp), so that the
// server really answers with an error.
std::vector<std::string> Refusing(const std::string& windows, const std::string& gcs) {
  std::vector<std::string> environment = {
      "LD_PRELOAD=" REFUSE_CREATES, "CARPET_REFUSE_WINDOWS=" + windows, "CARPET_REFUSE_GCS=" + gcs};
  // A sanitised program would refuse a library preloaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":verify_asan_link_order=0");
  return environment;
}

// A refusal while the program starts: stderr names the call and the server's words, the error
// box shows it when it can be made (OK ends with 217), and when it cannot, the program ends with
// 217 by itself. Calls are counted from 1: windows are the leader, Form1, Button1, then the box,
// OK and Cancel; GCs are Xlib's own, then ours.
struct RefusedCase {
  const char* name;
  const char* windows;
  const char* gcs;
  const char* said;  // a part of stderr's first line
  bool box;
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedAtStart : public ::testing::TestWithParam<RefusedCase> {};

INSTANTIATE_TEST_SUITE_P(
    Creates, RefusedAtStart,
    ::testing::Values(
        RefusedCase{"Leader", "1", "", "setting up the connection failed: BadValue", false},
        RefusedCase{"ControlsGc", "", "2", "setting up the connection failed: BadDrawable", false},
        RefusedCase{"Window", "2", "", "XCreateWindow for the window \"Form1\" failed: BadValue",
                    true},
        RefusedCase{"Button", "3", "", "XCreateWindow for the button \"Button1\" failed: BadValue",
                    true},
        RefusedCase{"WindowAndBox", "2,3", "", "XCreateWindow for the window \"Form1\"", false},
        RefusedCase{"WindowAndBoxButton", "2,5", "", "XCreateWindow for the window \"Form1\"",
                    false}),
    [](const auto& info) { return info.param.name; });

TEST_P(RefusedAtStart, NamesTheCallAndEndsWith217) {
  const RefusedCase& c = GetParam();
  Session session({CARPET_PROGRAM}, Refusing(c.windows, c.gcs));
  if (c.box) {
    const auto box = session.client.WaitForWindow("carpet", 10s);
    ASSERT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return session.client.FocusedWindow() == *box; }, 5s));
    session.client.PressKey("Return");
  }
  EXPECT_EQ(session.program.Wait(5s), std::optional<int>(217));
  const std::string error = session.program.Stderr();
  EXPECT_EQ(error.rfind("carpet: ", 0), 0u) << error;
  EXPECT_NE(error.substr(0, error.find('\n')).find(c.said), std::string::npos) << error;
  EXPECT_NE(error.find("in request X_Create"), std::string::npos) << error;
  if (c.box) {
    EXPECT_EQ(Lines(error), 1) << error;
  } else {
    // The message, and when the display opened, why the box could not show it.
    EXPECT_LE(Lines(error), 3) << error;
    if (std::string(c.windows).find(',') != std::string::npos) {
      EXPECT_NE(error.find("box could not be shown: XCreateWindow for the "), std::string::npos)
          << error;
    }
  }
  EXPECT_FALSE(session.client.WaitForWindow("Form1", 0ms));
}

// A refusal while the program runs: the drawing context of a press cannot be made. The error box
// says so and OK goes on; when the box cannot be made either, the program goes on as after OK.
TEST(RefusedWhileRunning, DrawingContextShowsTheBoxOrGoesOn) {
  for (const char* box_windows : {"", "4"}) {
    SCOPED_TRACE(*box_windows ? "the box refused too" : "the box shown");
    Session session({CARPET_PROGRAM}, Refusing(box_windows, "3"));
    Client& client = session.client;
    const WindowId window = StartAndFind(session);
    ASSERT_NE(window, 0u);
    client.Click(window, kButtonMidX, kButtonMidY);
    if (*box_windows == '\0') {
      const auto box =
          client.WaitForWindow([&](WindowId w) { return client.TransientFor(w) == window; }, 5s);
      ASSERT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
      ASSERT_TRUE(WaitUntil([&] { return client.FocusedWindow() == *box; }, 5s));
      client.PressKey("Return");
      ASSERT_TRUE(WaitUntil([&] { return !client.Exists(*box); }, 5s));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Lines(session.program.Stderr()) >= 2; }, 5s))
          << session.program.Stderr();
    }
    ASSERT_TRUE(client.Ping(window, 5s));
    EXPECT_TRUE(session.program.Running());
    const std::string error = session.program.Stderr();
    EXPECT_NE(error.find("XCreateGC for the drawing context failed: BadDrawable"),
              std::string::npos)
        << error;
    client.SendDeleteWindow(window);
    EXPECT_EQ(session.program.Wait(5s), std::optional<int>(0));
  }
}

// Short of address space, the program never hangs and never crashes: whatever the limit, it
// shows its error box for the damaged form (OK ends with 217), or ends by itself with 217 or 1,
// saying so in a line or two. fontconfig is not asked when there is little room: it crashes
// when an allocation fails while it reads its configuration.
TEST(ShortOfMemory, AStartUpFailureEndsPromptly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
  for (const long mebibytes : {14, 16, 20, 24, 32, 48, 64, 96, 128, 192}) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
    Session session({"prlimit", "--as=" + std::to_string(mebibytes << 20), "--", BADFORM_PROGRAM});
    Client& client = session.client;
    const auto box = client.WaitForWindow("carpet", 5s);
    if (box) {
      ASSERT_TRUE(WaitUntil([&] { return client.FocusedWindow() == *box; }, 5s));
      client.PressKey("Return");
    }
    const auto exit_code = session.program.Wait(5s);
    ASSERT_TRUE(exit_code) << "still running; stderr: " << session.program.Stderr().substr(0, 400);
    EXPECT_TRUE(*exit_code == 217 || (*exit_code == 1 && !box)) << *exit_code;
    EXPECT_LE(Lines(session.program.Stderr()), 3) << session.program.Stderr().substr(0, 400);
  }
}

// A font configuration that never finishes loading (its file is a pipe no one writes): the error
// box of a start-up failure comes up all the same, in the core font, and OK ends the program.
TEST(SlowFontConfiguration, TheErrorBoxDoesNotWaitForIt) {
  char folder[] = "/tmp/carpet-fontconfig-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string pipe = std::string(folder) + "/fonts.conf";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  {
    Session session({BADFORM_PROGRAM}, {"FONTCONFIG_FILE=" + pipe});
    const auto box = session.client.WaitForWindow("carpet", 10s);
    EXPECT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
    if (box) {
      ASSERT_TRUE(WaitUntil([&] { return session.client.FocusedWindow() == *box; }, 5s));
      session.client.PressKey("Return");
      EXPECT_EQ(session.program.Wait(5s), std::optional<int>(217));
    }
  }
  std::remove(pipe.c_str());
  rmdir(folder);
}

}  // namespace
}  // namespace gui
