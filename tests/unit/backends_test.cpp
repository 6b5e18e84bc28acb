// The run-time choice of a back end, over back ends that record what was asked of them.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/backends.h"

namespace {

using platform::Backend;
using platform::ChooseDisplay;

// Shared by every Open and read by the test, which empties it before each case; otherwise the
// opens of an earlier case would count as tried in the next one.
std::vector<std::string> opened;  // names, in the order their open was called

// Stands for a back end that opened. Its name tells the test which one ChooseDisplay returned; the
// windowing calls do nothing, since only the choice is checked.
class NamedDisplay final : public platform::Display {
 public:
  explicit NamedDisplay(std::string name) : name(std::move(name)) {}
  std::unique_ptr<platform::Window> OpenWindow(platform::WindowParams) override { return nullptr; }
  void HandleMessage() override {}
  platform::ErrorChoice ShowError(std::string_view, std::string_view) override {
    return platform::ErrorChoice::kOk;
  }
  std::string name;
};

template <const char* Name, bool Opens>
std::unique_ptr<platform::Display> Open() {
  // Recorded before the throw, so a back end that fails to open still counts as tried.
  opened.emplace_back(Name);
  if (!Opens) throw std::runtime_error(std::string("no ") + Name);
  return std::make_unique<NamedDisplay>(Name);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kWayland[] = "wayland", kX11[] = "x11", kHeadless[] = "headless";
bool Yes() {
  return true;
}
bool No() {
  return false;
}

struct Case {
  const char* name;
  std::vector<Backend> backends;
  const char* forced;
  const char* chosen;  // empty: an error
  // The exact order of opens, also when the choice ends in an error. In FailingFallsBackToTheNext
  // wayland records itself and throws, then x11 opens, which gives wayland, x11.
  std::vector<std::string> tried;
  // The default is found in every message, so a case that expects an error has to set this for the
  // text to be checked.
  const char* error_has = "";  // part of the message when nothing is chosen
};
// GoogleTest finds this by the type of its argument; without it a failing case would be printed as
// raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class Choice : public ::testing::TestWithParam<Case> {};

// A null presence function marks a back end that is opened only when forced by name. One that
// answers No is passed over while another is present, yet with none present it is opened too, so
// that its message can be reported.
INSTANTIATE_TEST_SUITE_P(
    Backends, Choice,
    ::testing::Values(
        Case{"FirstPresentWins",
             {{kWayland, Yes, Open<kWayland, true>}, {kX11, Yes, Open<kX11, true>}},
             "",
             kWayland,
             {kWayland}},
        Case{"AbsentIsSkipped",
             {{kWayland, No, Open<kWayland, true>}, {kX11, Yes, Open<kX11, true>}},
             "",
             kX11,
             {kX11}},
        Case{"FailingFallsBackToTheNext",
             {{kWayland, Yes, Open<kWayland, false>}, {kX11, Yes, Open<kX11, true>}},
             "",
             kX11,
             {kWayland, kX11}},
        Case{"NamedOnlyIsNeverAutomatic",
             {{kHeadless, nullptr, Open<kHeadless, true>}, {kX11, No, Open<kX11, false>}},
             "",
             "",
             {kX11},
             "no x11"},
        Case{"NonePresentTriesEachForItsMessage",
             {{kWayland, No, Open<kWayland, false>}, {kX11, No, Open<kX11, false>}},
             "",
             "",
             {kWayland, kX11},
             "no wayland; no x11"},
        Case{"ForcedIsTakenEvenWhenAbsent",
             {{kWayland, Yes, Open<kWayland, true>}, {kX11, No, Open<kX11, true>}},
             kX11,
             kX11,
             {kX11}},
        Case{"ForcedDoesNotFallBack",
             {{kWayland, Yes, Open<kWayland, true>}, {kX11, Yes, Open<kX11, false>}},
             kX11,
             "",
             {kX11},
             "no x11"},
        Case{"ForcedNamedOnly",
             {{kHeadless, nullptr, Open<kHeadless, true>}},
             kHeadless,
             kHeadless,
             {kHeadless}},
        Case{"UnknownNameListsTheKnownOnes",
             {{kWayland, Yes, Open<kWayland, true>}, {kX11, Yes, Open<kX11, true>}},
             "gdi\x1b]0;x\x07",
             "",
             {},
             "\"gdi\\x1b]0;x\\x07\" in CARPET_BACKEND: this program has wayland, x11"}),
    [](const auto& info) { return info.param.name; });

TEST_P(Choice, PicksTheRightBackEnd) {
  const Case& c = GetParam();
  opened.clear();
  std::vector<const Backend*> list;
  for (const Backend& b : c.backends) list.push_back(&b);
  try {
    auto display = ChooseDisplay(list, c.forced);
    ASSERT_STRNE(c.chosen, "") << "expected an error";
    EXPECT_EQ(static_cast<NamedDisplay&>(*display).name, c.chosen);
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(c.chosen, "") << error.what();
    EXPECT_NE(std::string(error.what()).find(c.error_has), std::string::npos) << error.what();
  }
  EXPECT_EQ(opened, c.tried);
}

}  // namespace
