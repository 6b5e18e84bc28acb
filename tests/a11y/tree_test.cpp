// What the bridge shows, without a bus: the one name of each object, and the clicks clients ask
// for, however often they ask.
#include "platform/atspi/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::atspi {
namespace {

struct PathCase {
  std::string path;
  std::optional<ObjectName> name;
};

TEST(ObjectPath, EachObjectHasOneNameAndNoOther) {
  using Kind = ObjectName::Kind;
  const std::string prefix = "/org/a11y/atspi/accessible/";
  const PathCase cases[] = {
      {prefix + "root", ObjectName{}},
      {prefix + "1", ObjectName{Kind::kWindow, 1}},
      {prefix + "2_0", ObjectName{Kind::kChild, 2, 0}},
      {prefix + "12_10", ObjectName{Kind::kChild, 12, 10}},
      {prefix + "2147483647", ObjectName{Kind::kWindow, 2147483647}},
      // Another spelling of an object's number, or a number no object has.
      {prefix + "01", std::nullopt},
      {prefix + std::string(60000, '0') + "1_0", std::nullopt},
      {prefix + "1_00", std::nullopt},
      {prefix + "1_01", std::nullopt},
      {prefix + "0", std::nullopt},
      {prefix + "2147483648", std::nullopt},
      {prefix + "4294967297_0", std::nullopt},
      {prefix + "99999999999999999999", std::nullopt},
      // Not a name of this tree at all.
      {prefix, std::nullopt},
      {prefix + "1_", std::nullopt},
      {prefix + "_0", std::nullopt},
      {prefix + "1_0_0", std::nullopt},
      {prefix + "1x", std::nullopt},
      {prefix + "root/1", std::nullopt},
      {"/org/a11y/atspi/accessible", std::nullopt},
      {"/org/a11y/atspi/accessiblex/1", std::nullopt},
  };
  for (const PathCase& c : cases) {
    const auto name = ParseObjectPath(c.path);
    ASSERT_EQ(name.has_value(), c.name.has_value()) << c.path.substr(0, 60);
    if (!name) continue;
    EXPECT_EQ(name->kind, c.name->kind) << c.path;
    EXPECT_EQ(name->window_id, c.name->window_id) << c.path;
    EXPECT_EQ(name->child, c.name->child) << c.path;
    // The name read back is the path again.
    if (name->kind == Kind::kWindow) {
      EXPECT_EQ(WindowPath(name->window_id), c.path);
    } else if (name->kind == Kind::kChild) {
      EXPECT_EQ(ChildPath(name->window_id, name->child), c.path);
    }
  }
}

TEST(Clicks, EachButtonHasAtMostOneWaiting) {
  BridgeState state;
  for (int i = 0; i < 100000; ++i) state.AskClick({1, 0});
  state.AskClick({1, 1});
  state.AskClick({2, 0});
  state.AskClick({1, 0});
  ASSERT_EQ(state.clicks.size(), 3u);
  EXPECT_EQ(state.clicks[0].button, 0u);
  EXPECT_EQ(state.clicks[1].button, 1u);
  EXPECT_EQ(state.clicks[2].window_id, 2);
  // Once it has run, the button may be asked again.
  state.clicks.pop_front();
  state.AskClick({1, 0});
  EXPECT_EQ(state.clicks.size(), 3u);
}

// What a key tells a screen reader beside its keysym: its text when it types one, else its name.
TEST(KeyText, TextOrName) {
  const struct {
    std::uint32_t keysym;
    const char* text;
    bool is_text;
  } cases[] = {
      {0x20, " ", true},
      {0x61, "a", true},
      {0xe9, "\u00e9", true},
      {0x10020ac, "\u20ac", true},
      {0xff09, "Tab", false},
      {0xfe20, "ISO_Left_Tab", false},
      {0xff8d, "KP_Enter", false},
      {0xff63, "Insert", false},
      {0xffbe, "F1", false},
      {0xffc9, "F12", false},
      {0xffb5, "KP_5", false},
      {0xffe1, "Shift_L", false},
      // Nothing to say: unknown keysyms, control characters and surrogates.
      {0, "", false},
      {0x1000007, "", false},
      {0x100d800, "", false},
      {0x7f, "", false},
      {0x12345678, "", false},
  };
  for (const auto& c : cases) {
    const KeyText text = KeyTextOf(c.keysym);
    EXPECT_EQ(text.text, c.text) << std::hex << c.keysym;
    EXPECT_EQ(text.is_text, c.is_text) << std::hex << c.keysym;
  }
}

}  // namespace
}  // namespace platform::atspi
