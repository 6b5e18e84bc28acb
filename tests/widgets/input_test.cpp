// The self-drawn button and error box as a user works them, the same cases on every Linux back
// end: what clicks the button and what does not, and what answers the error box and how.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "window_system.h"

namespace gui {
namespace {

using Kind = WindowSystem::Kind;
using Target = WindowSystem::Target;

// Integer division gives 37 and 12, a point within the 75 by 25 button the probe adds. The answer
// cases use the same offsets within OK and Cancel, so the point has to lie inside those buttons
// too.
constexpr int kMidX = 75 / 2, kMidY = 25 / 2;
// A point of the client area well away from the button.
constexpr int kAwayX = 300, kAwayY = 300;

using Actions = std::function<void(WindowSystem&)>;

// The lambda holds its own copy of the list, because the table keeps the action long after the
// caller's vector is gone.
Actions Keys(std::vector<std::string> keys) {
  return [keys](WindowSystem& s) {
    for (const std::string& k : keys) s.PressKey(k);
  };
}

// The count covers the action alone, without the click the test adds afterwards. The name ends up
// in the test's name, so it has to be unique in the table and made of letters, digits or
// underscores.
struct ClickCase {
  const char* name;
  Actions act;
  int clicks;
};

const ClickCase kClickCases[] = {
    {"LeftPressAndReleaseOver", [](WindowSystem& s) { s.Click(Target::kButton, kMidX, kMidY); }, 1},
    {"ReleasedAwayFromIt",
     [](WindowSystem& s) {
       s.Move(Target::kButton, kMidX, kMidY);
       s.Button(true);
       s.Move(Target::kWindow, kAwayX, kAwayY);
       s.Button(false);
     },
     0},
    {"DraggedOffAndBack",
     [](WindowSystem& s) {
       s.Move(Target::kButton, kMidX, kMidY);
       s.Button(true);
       s.Move(Target::kWindow, kAwayX, kAwayY);
       // Just inside the button's top left corner rather than at the pressed point: the release
       // counts wherever on the button it falls.
       s.Move(Target::kButton, 3, 3);
       s.Button(false);
     },
     1},
    {"PressedElsewhereReleasedOver",
     [](WindowSystem& s) {
       s.Move(Target::kWindow, kAwayX, kAwayY);
       s.Button(true);
       s.Move(Target::kButton, kMidX, kMidY);
       s.Button(false);
     },
     0},
    {"Space", Keys({"space"}), 1},
    {"Return", Keys({"Return"}), 1},
    {"KeypadEnter", Keys({"KP_Enter"}), 1},
    {"HeldSpaceClicksOnceOnRelease",
     [](WindowSystem& s) {
       // Two presses without a release between them. A click counted on each press would give two,
       // where the case allows one.
       s.Key("space", true);
       s.Key("space", true);  // as a held key repeats
       s.Key("space", false);
     },
     1},
    {"TabStaysOnTheOnlyButton", Keys({"Tab", "Shift+Tab", "space"}), 1},
    {"OtherKeys", Keys({"a", "Escape"}), 0},
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << c.name;
}

struct AnswerCase {
  const char* name;
  Actions answer;
  const char* choice;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

// The keyboard cases rest on OK having the focus at first and on Tab going round the two buttons:
// one Tab reaches Cancel, two come back to OK, and Shift+Tab from OK reaches Cancel as well.
const AnswerCase kAnswerCases[] = {
    {"Return", Keys({"Return"}), "ok"},
    {"KeypadEnter", Keys({"KP_Enter"}), "ok"},
    {"Space", Keys({"space"}), "ok"},
    {"Escape", Keys({"Escape"}), "cancel"},
    {"TabThenReturn", Keys({"Tab", "Return"}), "cancel"},
    {"TabTwiceThenReturn", Keys({"Tab", "Tab", "Return"}), "ok"},
    {"ShiftTabThenSpace", Keys({"Shift+Tab", "space"}), "cancel"},
    {"ClickOk", [](WindowSystem& s) { s.Click(Target::kOk, kMidX, kMidY); }, "ok"},
    {"ClickCancel", [](WindowSystem& s) { s.Click(Target::kCancel, kMidX, kMidY); }, "cancel"},
    {"OkDraggedOff",
     [](WindowSystem& s) {
       s.Move(Target::kOk, kMidX, kMidY);
       s.Button(true);
       s.Move(Target::kCancel, kMidX, kMidY);
       s.Button(false);
       // Gives the test an answer to wait for. Had the release been taken as OK, the output would
       // hold ok and the comparison would fail.
       s.PressKey("Escape");
     },
     "cancel"},
    {"CloseTheBox", [](WindowSystem& s) { s.CloseBox(); }, "cancel"},
};

// Joins back end and case, as in X11_Space, which keeps the names apart when the same case runs on
// both.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Kind, Case>>& info) {
  return std::string(NameOf(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

class Clicks : public ::testing::TestWithParam<std::tuple<Kind, ClickCase>> {};

INSTANTIATE_TEST_SUITE_P(Button, Clicks,
                         ::testing::Combine(::testing::ValuesIn(BuiltKinds()),
                                            ::testing::ValuesIn(kClickCases)),
                         CaseName<ClickCase>);

TEST_P(Clicks, CountOnlyRealClicks) {
  const auto& [kind, c] = GetParam();
  const auto system = WindowSystem::Start(kind, {PROBE_PROGRAM});
  Process& program = system->program();
  ASSERT_TRUE(system->WaitForWindow(10s)) << "no window; stderr: " << program.Stderr();
  c.act(*system);
  // Events are handled in order, so once a plain click after the action is reported, the
  // action's own clicks are too.
  system->Move(Target::kWindow, kAwayX, kAwayY);
  system->Click(Target::kButton, kMidX, kMidY);
  // HeldSpaceClicksOnceOnRelease allows one click, so with the test's own the probe has to reach
  // the line click 2.
  const int expected = c.clicks + 1;
  ASSERT_TRUE(WaitForLine(program, "click " + std::to_string(expected))) << program.Stdout();
  EXPECT_EQ(CountLines(program.Stdout(), "click"), expected);
}

class Answers : public ::testing::TestWithParam<std::tuple<Kind, AnswerCase>> {};

INSTANTIATE_TEST_SUITE_P(ErrorBox, Answers,
                         ::testing::Combine(::testing::ValuesIn(BuiltKinds()),
                                            ::testing::ValuesIn(kAnswerCases)),
                         CaseName<AnswerCase>);

TEST_P(Answers, EndTheBoxWithTheirChoice) {
  const auto& [kind, c] = GetParam();
  const auto system = WindowSystem::Start(kind, {PROBE_PROGRAM, "--throw"});
  Process& program = system->program();
  ASSERT_TRUE(system->WaitForWindow(10s)) << "no window; stderr: " << program.Stderr();
  system->Click(Target::kButton, kMidX, kMidY);
  ASSERT_TRUE(system->WaitForBox(5s)) << "no error box; stderr: " << program.Stderr();
  c.answer(*system);
  ASSERT_TRUE(WaitForLine(program, c.choice)) << program.Stdout();
  // The handler throws before it reaches its own print, so the answer has to be the only output.
  EXPECT_EQ(program.Stdout(), std::string(c.choice) + "\n");
  if (std::string_view(c.choice) == "cancel") {
    EXPECT_EQ(program.Wait(5s), std::optional<int>(0));
  } else {
    // The probe prints the line, while the box's disappearance is seen through the display system,
    // so the two need not arrive together.
    EXPECT_TRUE(WaitUntil([&] { return !system->BoxShown(); }, 5s));
    // The window goes on working: the next click fails again and brings the box back.
    system->Click(Target::kButton, kMidX, kMidY);
    EXPECT_TRUE(system->WaitForBox(5s));
  }
}

// A message far wider than any screen, a line of 400,000 characters and a hundred more lines: the
// box shows what fits of it and answers.
class HugeMessage : public ::testing::TestWithParam<Kind> {};

// The parameter here is a bare Kind, not the tuple that CaseName takes apart.
INSTANTIATE_TEST_SUITE_P(ErrorBox, HugeMessage, ::testing::ValuesIn(BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(HugeMessage, ComesUpAndAnswers) {
  const auto system = WindowSystem::Start(GetParam(), {PROBE_PROGRAM, "--throw-long"});
  Process& program = system->program();
  ASSERT_TRUE(system->WaitForWindow(10s)) << "no window; stderr: " << program.Stderr();
  system->Click(Target::kButton, kMidX, kMidY);
  ASSERT_TRUE(system->WaitForBox(5s)) << "no error box; stderr: " << program.Stderr();
  system->PressKey("Return");
  ASSERT_TRUE(WaitForLine(program, "ok")) << program.Stderr();
  // OK leads the probe back to its message loop, whereas cancel would end it.
  EXPECT_TRUE(program.Running());
}

}  // namespace
}  // namespace gui
