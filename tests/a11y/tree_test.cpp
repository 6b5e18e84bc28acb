// What the bridge shows, without a bus: the mapping of the widgets to roles, states, names and
// extents, the one name of each object, the clicks clients ask for however often they ask, and
// what a key says.
#include "platform/atspi/tree.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/widgets/error_box.h"

namespace platform::atspi {
namespace {

// A path and what ParseObjectPath must make of it; no name means that the path has to be refused.
struct PathCase {
  std::string path;
  std::optional<ObjectName> name;
};

// Parses each path and, for windows and children, builds the path again from the result, so that
// reading and writing are held to be inverses: 12_10 gives window 12 and child 10, from which
// ChildPath must make 12_10 again.
TEST(ObjectPath, EachObjectHasOneNameAndNoOther) {
  using Kind = ObjectName::Kind;
  const std::string prefix = "/org/a11y/atspi/accessible/";
  // The large numbers probe the integer widths. 2147483647 is the greatest signed 32-bit value and
  // is accepted, one more is refused; 4294967297 is 2^32 + 1 and would pass for window 1 if it
  // were cut to 32 bits; the twenty nines do not fit in 64 bits either.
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
    // Has to stop the test on a mismatch, since the lines below read c.name. The message is cut to
    // 60 characters because one of the paths holds 60000 zeros.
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
  // Repeating one request must leave one entry, so a client that keeps asking cannot make the
  // queue grow.
  for (int i = 0; i < 100000; ++i) state.AskClick({1, 0});
  state.AskClick({1, 1});
  state.AskClick({2, 0});
  // This click still waits at the front, so the request adds nothing and the order stays as it
  // was: {1, 0}, {1, 1}, {2, 0}.
  state.AskClick({1, 0});
  ASSERT_EQ(state.clicks.size(), 3u);
  EXPECT_EQ(state.clicks[0].button, 0u);
  EXPECT_EQ(state.clicks[1].button, 1u);
  EXPECT_EQ(state.clicks[2].window_id, 2);
  // Once it has run, the button may be asked again.
  state.clicks.pop_front();
  // The pop leaves two entries, and this request brings them back to three; were the click that
  // has run still remembered, the size would stay at 2.
  state.AskClick({1, 0});
  EXPECT_EQ(state.clicks.size(), 3u);
}

// What a key tells a screen reader beside its keysym: its text when it types one, else its name.
TEST(KeyText, TextOrName) {
  // Latin-1 characters are their own keysyms, and other characters are 0x1000000 plus the code
  // point, so 0x10020ac is U+20AC. By the same rule 0x1000007 is a control character and 0x100d800
  // a surrogate, neither of which may come out as text.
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

// A window as a back end shows it: its buttons and, for an error box, its content.
class FakeWindow final : public AccessibleWindow, public widgets::ButtonHost {
 public:
  // With box set, the buttons passed in are replaced by the error box's own OK and Cancel, and the
  // title serves the box too.
  FakeWindow(std::string title, std::vector<ButtonParams> buttons, bool box = false)
      : title_(std::move(title)) {
    if (box) {
      box_ = std::make_unique<widgets::ErrorBox>(title_, "No device context", measure_, 1);
      buttons = {box_->OkButton(), box_->CancelButton()};
    }
    for (ButtonParams& params : buttons) {
      // Each button has this window as its host. It is held by pointer so that the address given
      // to the group stays valid when the vector grows.
      buttons_.push_back(std::make_unique<widgets::Button>(std::move(params), *this));
      group_.Add(buttons_.back().get());
    }
  }
  std::string_view Title() const override { return title_; }
  widgets::ButtonGroup& Buttons() override { return group_; }
  // Hence "resizable" among the states of the form and not among those of the alert.
  bool Resizable() const override { return !box_; }
  WindowGeometry Geometry() const override { return geometry; }
  const widgets::ErrorBox* ErrorBoxContent() const override { return box_.get(); }
  void Repaint(widgets::Button&) override {}
  void Activate(const Callback&) override {}
  bool InputBlocked() const override { return false; }

  // Public so that a test can change it between two calls. The first number scales the buttons'
  // coordinates; width, height and the origin on the screen follow.
  WindowGeometry geometry{1, 600, 480, Point{100, 50}};

 private:
  // A fixed 7 for each byte, so that "OK" is 14 wide and the box's layout does not hang on the
  // fonts of the machine. Declared before box_, it is also destroyed after it.
  class Measure final : public widgets::TextMeasure {
    widgets::FontMetrics Metrics() const override { return {10, 13}; }
    int TextWidth(std::string_view utf8) const override {
      return static_cast<int>(utf8.size()) * 7;
    }
  } measure_;
  std::string title_;
  std::unique_ptr<widgets::ErrorBox> box_;
  std::vector<std::unique_ptr<widgets::Button>> buttons_;
  widgets::ButtonGroup group_;
};

// The states as names, in the order of the protocol's numbers.
std::string States(const TreeNode& node) {
  static constexpr std::pair<State, const char*> kNames[] = {
      {State::kActive, "active"},       {State::kEnabled, "enabled"},
      {State::kFocusable, "focusable"}, {State::kFocused, "focused"},
      {State::kModal, "modal"},         {State::kResizable, "resizable"},
      {State::kSensitive, "sensitive"}, {State::kShowing, "showing"},
      {State::kVisible, "visible"}};
  const auto words = StatesOf(node);
  std::string names;
  for (const auto& [state, name] : kNames) {
    const auto bit = static_cast<std::uint32_t>(state);
    // A state's number picks a word and a bit in it: number 40 would be bit 8 of word 1.
    if (words[bit / 32] & (1u << (bit % 32))) names += std::string(names.empty() ? "" : " ") + name;
  }
  return names;
}

using Kind = TreeNode::Kind;

TEST(Mapping, TheWindowIsAFrameEnabledLikeItsButtonAndActiveWithTheKeyboard) {
  FakeWindow form("Form1", {{"Button1", 520, 8, 75, 25, {}}});
  // The same two nodes serve before and after the focus changes: they point at the window, and its
  // state is read anew at each call.
  const TreeNode frame{Kind::kWindow, &form}, button{Kind::kButton, &form, 0};
  EXPECT_EQ(RoleOf(frame), Role::kFrame);
  EXPECT_EQ(RoleOf(button), Role::kPushButton);
  EXPECT_STREQ(RoleName(RoleOf(frame)), "frame");
  EXPECT_EQ(NameOf(frame), "Form1");
  EXPECT_EQ(NameOf(button), "Button1");
  EXPECT_EQ(States(frame), "enabled resizable sensitive showing visible");
  EXPECT_EQ(States(button), "enabled focusable sensitive showing visible");
  form.Buttons().SetWindowFocused(true);
  EXPECT_EQ(States(frame), "active enabled resizable sensitive showing visible");
  EXPECT_EQ(States(button), "enabled focusable focused sensitive showing visible");
  // No such button, and a window that is gone: nothing at all.
  EXPECT_EQ(ButtonOf({Kind::kButton, &form, 1}), nullptr);
  EXPECT_EQ(States({Kind::kWindow, nullptr}), "");
  EXPECT_EQ(NameOf({Kind::kButton, nullptr, 0}), "");
  EXPECT_FALSE(ExtentsOf({Kind::kWindow, nullptr}, 0));
}

TEST(Mapping, TheErrorBoxIsAModalAlertWithItsMessageFirst) {
  FakeWindow box("carpet", {}, true);
  // Given the focus before anything is read, so that the alert is active and OK, with no key
  // pressed, already holds the focus.
  box.Buttons().SetWindowFocused(true);
  const TreeNode alert{Kind::kWindow, &box}, label{Kind::kLabel, &box, 0};
  EXPECT_EQ(RoleOf(alert), Role::kAlert);
  EXPECT_EQ(States(alert), "active enabled modal sensitive showing visible");
  EXPECT_EQ(RoleOf(label), Role::kLabel);
  EXPECT_EQ(NameOf(label), "No device context");
  EXPECT_EQ(States(label), "enabled sensitive showing visible");
  // The label is child 0, which moves the buttons up by one: OK is child 1 and Cancel child 2.
  EXPECT_EQ(FirstButton(box), 1u);
  EXPECT_EQ(NameOf({Kind::kButton, &box, 1}), "OK");
  EXPECT_EQ(States({Kind::kButton, &box, 1}),
            "enabled focusable focused sensitive showing visible");
  EXPECT_EQ(NameOf({Kind::kButton, &box, 2}), "Cancel");
}

TEST(Mapping, TextThatIsNoUtf8IsShownWithReplacementCharacters) {
  // The title is in two pieces because a hex escape takes every hex digit after it: "\xff1" would
  // be a single, too large character. The button's 0xc3 opens a two-byte sequence that never ends.
  FakeWindow form(
      "Form\xff"
      "1",
      {{"B\xc3", 0, 0, 10, 10, {}}});
  EXPECT_EQ(NameOf({Kind::kWindow, &form}), "Form\uFFFD1");
  EXPECT_EQ(NameOf({Kind::kButton, &form, 0}), "B\uFFFD");
}

TEST(Mapping, ExtentsInWindowAndScreenCoordinatesAndPointsAnywhere) {
  FakeWindow form("Form1", {{"Button1", 520, 8, 75, 25, {}}});
  form.geometry = {2, 1200, 960, Point{100, 50}};
  const TreeNode frame{Kind::kWindow, &form}, button{Kind::kButton, &form, 0};
  // Turns the extents into one string, so that a single comparison covers four numbers and a
  // missing box reads "none".
  const auto at = [](const std::optional<Extents>& box) {
    return box ? std::to_string(box->x) + "," + std::to_string(box->y) + "," +
                     std::to_string(box->width) + "," + std::to_string(box->height)
               : "none";
  };
  const auto screen = static_cast<std::uint32_t>(CoordType::kScreen);
  const auto window = static_cast<std::uint32_t>(CoordType::kWindow);
  const auto parent = static_cast<std::uint32_t>(CoordType::kParent);
  // At scale 2 the button's 520, 8, 75, 25 become 1040, 16, 150, 50; in screen coordinates the
  // origin 100, 50 is added, which makes 1140, 66.
  EXPECT_EQ(at(ExtentsOf(button, window)), "1040,16,150,50");
  EXPECT_EQ(at(ExtentsOf(button, screen)), "1140,66,150,50");
  // A button's parent is its window, so both answers agree; the parent of the window is the
  // screen, so the frame is given at its origin.
  EXPECT_EQ(at(ExtentsOf(button, parent)), "1040,16,150,50");
  EXPECT_EQ(at(ExtentsOf(frame, parent)), "100,50,1200,960");
  // Where the window system tells no client where its window is, at the screen's origin.
  form.geometry.screen_origin.reset();
  EXPECT_EQ(at(ExtentsOf(button, screen)), "0,0,150,50");
  // A window far to the left: a point two billion pixels to its right is not inside.
  form.geometry = {1, 600, 480, Point{-2000000000, -2000000000}};
  const auto box = ExtentsOf(frame, screen);
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->Contains(-2000000000, -2000000000));
  // The last pixel inside: 599 to the right of the left edge and 479 below the top. One further
  // right, in the next line, is outside.
  EXPECT_TRUE(box->Contains(-1999999401, -1999999521));
  EXPECT_FALSE(box->Contains(-1999999400, -2000000000));
  // The distance from the left edge is 4147483647 here, more than a 32-bit int holds.
  EXPECT_FALSE(box->Contains(INT_MAX, INT_MAX));
  EXPECT_FALSE(box->Contains(INT_MIN, INT_MIN));
  // INT_MIN - INT_MAX is -4294967295, which cut to 32 bits becomes 1 and would seem to lie within
  // the width.
  EXPECT_FALSE(Extents({INT_MAX, INT_MAX, INT_MAX, INT_MAX}).Contains(INT_MIN, INT_MIN));
}

}  // namespace
}  // namespace platform::atspi
