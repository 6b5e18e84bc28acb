// The program as a blind user meets it: the real screen reader, Orca, headless on the test's own
// buses and window system (X11 or a headless sway), with no speech server; what it would say is
// read from its debug file ("SPEECH OUTPUT" lines). Each case prints what Orca said at each
// moment, for the record, and holds it to what Orca says of a toolkit's window and boxes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bus_session.h"
#include "desktop.h"
#include "orca_session.h"

namespace a11y {
namespace {

using namespace std::chrono_literals;
using Kind = Desktop::Kind;

// What Orca said from utterance from on, quoted, for the record and for failure messages.
std::string Transcript(const std::vector<std::string>& said, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < said.size(); ++i) text += "\"" + said[i] + "\" ";
  return text;
}

class WithOrca : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (Orca::AnotherRuns()) {
      GTEST_SKIP() << "an Orca of this user runs already (the desktop's screen reader, or "
                      "another run's), and Orca runs once per user";
    }
    desktop_ = Desktop::Start(GetParam());
    buses_ = std::make_unique<Buses>(desktop_->Display());
    if (!std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
             .starts_with("StartedAfter")) {
      StartOrca();
    }
  }
  void StartOrca() {
    orca_ = std::make_unique<Orca>(*desktop_, *buses_);
    ASSERT_TRUE(orca_->WaitToSay("Screen reader on.", 0, 30s)) << orca_->Output();
  }
  void TearDown() override {
    if (!orca_) return;
    // Orca still runs: it did not fail on anything the program sent; and it never called
    // anything greyed out.
    EXPECT_TRUE(orca_->Running()) << orca_->Output();
    const auto said = orca_->Said();
    for (const std::string& text : said) {
      EXPECT_EQ(text.find("grayed"), std::string::npos) << Transcript(said, 0);
    }
  }

  // One moment of the session: what is done, then what Orca says of it, among which each of
  // expected. Printed for the record.
  void Moment(const std::string& name, const std::function<void()>& act,
              const std::vector<std::string>& expected) {
    const std::size_t from = orca_ ? orca_->Said().size() : 0;
    act();
    for (const std::string& text : expected) {
      EXPECT_TRUE(orca_->WaitToSay(text, from))
          << name << ": no \"" << text << "\" in " << Transcript(orca_->Said(), from);
    }
    // What else comes with it.
    std::this_thread::sleep_for(500ms);
    std::printf("%s | %s: %s\n", NameOf(GetParam()), name.c_str(),
                Transcript(orca_->Said(), from).c_str());
  }

  // Members go in reverse: the program, Orca, the buses, then the window system.
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Buses> buses_;
  std::unique_ptr<Orca> orca_;
  std::unique_ptr<gui::Process> program_;
};

INSTANTIATE_TEST_SUITE_P(Desktops, WithOrca, ::testing::ValuesIn(gui::BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// The window, its keys, Orca's own command, and the error box that a press brings up where no
// drawing context can be had.
TEST_P(WithOrca, ReadsTheWindowItsKeysAndTheBox) {
  Moment("the window appears",
         [&] {
           program_ = desktop_->Run({NODC_PROGRAM}, buses_->Environment());
           ASSERT_TRUE(desktop_->WaitForWindow(10s));
           if (!desktop_->FocusesNewWindows()) {
             ASSERT_TRUE(desktop_->Focus(true));
           }
         },
         {"Form1 frame.", "Button1 push button."});
  Moment("Tab", [&] { desktop_->PressKey("Tab"); }, {"tab"});
  // Orca's "where am I" on the keypad: Orca takes the key, the button is not pressed.
  Moment("KP_Enter", [&] { desktop_->PressKey("KP_Enter"); }, {"Button1"});
  EXPECT_FALSE(desktop_->BoxShown());
  Moment("Space: the box appears", [&] { desktop_->PressKey("space"); },
         {"space", "Error creating device context for Form1.TForm1", "OK push button."});
  Moment("Tab in the box", [&] { desktop_->PressKey("Tab"); }, {"tab", "Cancel push button."});
  Moment("Shift+Tab in the box", [&] { desktop_->PressKey("Shift+Tab"); }, {"OK push button."});
  Moment("Return on OK",
         [&] {
           desktop_->PressKey("Return");
           ASSERT_TRUE(gui::WaitUntil([&] { return !desktop_->BoxShown(); }, 5s));
         },
         {"Form1 frame.", "Button1 push button."});
  Moment("the window gets the focus back",
         [&] {
           ASSERT_TRUE(desktop_->Focus(false));
           ASSERT_TRUE(desktop_->Focus(true));
         },
         {"Form1 frame."});
  EXPECT_TRUE(program_->Running());
}

// Orca started once the window is up and has the keyboard: it finds the window and its focused
// button, and reads them.
TEST_P(WithOrca, StartedAfterTheProgramFindsTheWindowAndTheFocus) {
  program_ = desktop_->Run({NODC_PROGRAM}, buses_->Environment());
  ASSERT_TRUE(desktop_->WaitForWindow(10s));
  if (!desktop_->FocusesNewWindows()) {
    ASSERT_TRUE(desktop_->Focus(true));
  }
  ASSERT_EQ(RunClient({"tree", std::to_string(program_->Pid()), "focused"}, desktop_->Display(),
                      buses_->Environment(), 30s)
                .exit_code,
            std::optional<int>(0));
  Moment("Orca starts", [&] { StartOrca(); }, {"Form1 frame.", "Button1 push button."});
}

// The box that a broken stored form brings up before any window: its message is read at once,
// with OK.
TEST_P(WithOrca, ReadsTheStartUpBox) {
  Moment("the start-up box appears",
         [&] { program_ = desktop_->Run({BADFORM_PROGRAM}, buses_->Environment()); },
         {"OK push button."});
  const std::string said = program_->Stderr();
  const std::string message = said.substr(std::string("carpet: ").size());
  const auto utterances = orca_->Said();
  bool read = false;
  for (const std::string& text : utterances) {
    read = read || text.find(message.substr(0, message.size() - 1)) != std::string::npos;
  }
  EXPECT_TRUE(read) << message << " in " << Transcript(utterances, 0);
  desktop_->PressKey("Escape");
  EXPECT_EQ(program_->Wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace a11y
