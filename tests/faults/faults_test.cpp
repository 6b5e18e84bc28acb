// Faults from outside the program: it is told to stop by a signal, the user clicks the window
// under the error box, and the stored form it carries is damaged.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <regex>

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

}  // namespace
}  // namespace gui
