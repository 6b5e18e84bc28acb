// Input on Wayland as today's desktops give it: keys the client repeats itself at the
// compositor's rate, shortcuts under any keyboard layout, and touch screens, whose events sway
// cannot make: a wire proxy says the seat has one and sends its touch points. And the launch:
// the launcher's activation token.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <chrono>
#include <thread>

#include "clipboard_reader.h"
#include "platform/widgets/look.h"
#include "wayland_fixture.h"

namespace wl_test {
namespace {

namespace look = platform::look;

int Clicks(gui::Process& program) {
  return gui::CountLines(program.Stdout(), "click");
}

// The repeat the compositor asks for, in place of sway's own: keys a second, and the delay.
constexpr std::uint32_t kRate = 20, kDelayMs = 150;

class KeyRepeat : public Wayland {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        Launch(PROBE_PROGRAM, 1, [](std::string_view interface, WireMessage& m) {
          // wl_keyboard.repeat_info
          if (interface == "wl_keyboard" && m.opcode == 5) m.args = {kRate, kDelayMs};
        }));
    ASSERT_NO_FATAL_FAILURE(WaitForForm());
    // A key pressed before the window has the keyboard is not the window's: one press first,
    // which clicks once the window has it.
    input_->PressKey(KEY_ENTER);
    ASSERT_TRUE(gui::WaitForLine(*program_, "click 1")) << program_->Stderr();
  }

  // Holds key down for about a second; how long it was held.
  std::chrono::milliseconds Hold(unsigned key) {
    const auto start = std::chrono::steady_clock::now();
    input_->Key(key, true);
    std::this_thread::sleep_for(1s);
    input_->Key(key, false);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }

  // The clicks so far, once no more have come for a while: a click is printed after the events
  // of its key are handled, which may be after the key's release was sent.
  int SettledClicks() {
    int last = -1, now = Clicks(*program_);
    for (int i = 0; i < 20 && now != last; ++i) {
      std::this_thread::sleep_for(500ms);
      last = now;
      now = Clicks(*program_);
    }
    return now;
  }
};

TEST_F(KeyRepeat, HeldReturnClicksAtTheCompositorsRate) {
  for (const unsigned key : {KEY_ENTER, KEY_KPENTER}) {
    const int before = SettledClicks();
    const auto held = Hold(key);
    const int clicks = SettledClicks() - before;
    // The press, and a repeat every 1/rate seconds after the delay; never more. A loaded machine
    // may deliver fewer, but a held key that does not repeat gives one.
    const int most = 1 + static_cast<int>((held.count() - kDelayMs) * kRate / 1000) + 1;
    EXPECT_GE(clicks, 4) << "key " << key << " held " << held.count() << " ms";
    EXPECT_LE(clicks, most) << "key " << key << " held " << held.count() << " ms";
  }
}

TEST_F(KeyRepeat, HeldSpaceClicksOnceOnRelease) {
  Hold(KEY_SPACE);
  // The press of the set-up, and Space's one.
  EXPECT_EQ(SettledClicks(), 1 + 1);
}

// A held key stops repeating when the window loses the keyboard, or when the keymap changes
// under it (the key may mean another then).
TEST_F(KeyRepeat, StopsWhenTheWindowLosesTheKeyboardOrTheKeymapChanges) {
  for (const bool keymap : {false, true}) {
    SCOPED_TRACE(keymap ? "keymap changed" : "keyboard lost");
    const int before = SettledClicks();
    input_->Key(KEY_ENTER, true);
    ASSERT_TRUE(gui::WaitForLine(*program_, "click " + std::to_string(before + 2)))
        << "no repeat: " << program_->Stdout();
    std::unique_ptr<ClipboardReader> other;
    if (keymap) {
      input_->SetLayouts("us");
    } else {
      // The key stays down while another window takes the keyboard.
      other = std::make_unique<ClipboardReader>(*compositor_);
      ASSERT_TRUE(gui::WaitUntil([&] { return compositor_->FocusedTitle() != "Form1"; }, 5s));
    }
    const int at_stop = SettledClicks();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Clicks(*program_), at_stop) << "repeats went on";
    input_->Key(KEY_ENTER, false);
    if (other) {
      // The window takes the keyboard back.
      other.reset();
      ASSERT_TRUE(gui::WaitUntil([&] { return compositor_->FocusedTitle() == "Form1"; }, 5s));
      input_->PressKey(KEY_ENTER);
      ASSERT_TRUE(gui::WaitForLine(*program_, "click " + std::to_string(at_stop + 1)));
    }
  }
}

// Ctrl+C in the error box under layouts other than US: by the key's first Latin letter, or its
// US place where no group has one.
struct ShortcutCase {
  const char* name;
  const char* layouts;
  std::uint32_t group;
  unsigned key;
  bool copies;
};

class ShortcutOnLayout : public Wayland, public ::testing::WithParamInterface<ShortcutCase> {};

INSTANTIATE_TEST_SUITE_P(
    Layout, ShortcutOnLayout,
    ::testing::Values(ShortcutCase{"RussianAloneByTheUsPlace", "ru", 0, KEY_C, true},
                      ShortcutCase{"SecondGroupRussian", "us,ru", 1, KEY_C, true},
                      ShortcutCase{"NotCInAnyGroup", "us,ru", 1, KEY_X, false},
                      ShortcutCase{"DvorakByItsLetter", "us(dvorak)", 0, KEY_I, true},
                      ShortcutCase{"DvorakNotByTheUsPlace", "us(dvorak)", 0, KEY_C, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShortcutOnLayout, CopiesByTheKey) {
  const ShortcutCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  input_->SetLayouts(c.layouts, c.group);
  ClickButton();
  const auto box = WaitForBox();
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"" + *box + "\"]", "focus"}));
  input_->Key(KEY_LEFTCTRL, true);
  input_->PressKey(c.key);
  input_->Key(KEY_LEFTCTRL, false);

  ClipboardReader reader(*compositor_);
  const auto selection = reader.Read("text/plain;charset=utf-8", c.copies ? 5s : 1500ms);
  if (c.copies) {
    ASSERT_TRUE(selection && selection->text) << "nothing copied; stderr: " << program_->Stderr();
    EXPECT_EQ(selection->text->find("---------------------------\n" + *box + "\n"), 0u)
        << *selection->text;
  } else {
    EXPECT_FALSE(selection) << "copied " << (selection->text ? *selection->text : "");
  }
  EXPECT_TRUE(program_->Running());
}

// A touch screen, as far as the program can tell: the proxy adds it to the seat's capabilities
// and sends the touch points on the wl_touch the program makes.
class Touch : public Wayland {
 public:
  void Open(std::vector<std::string> args = {}) {
    ASSERT_NO_FATAL_FAILURE(Launch(
        PROBE_PROGRAM, 1,
        [](std::string_view interface, WireMessage& m) {
          // wl_seat.capabilities
          if (interface == "wl_seat" && m.opcode == 0) m.args[0] |= 4;  // touch
        },
        {}, args));
    ASSERT_NO_FATAL_FAILURE(WaitForForm());
    ASSERT_TRUE(gui::WaitUntil([&] { return proxy_->ObjectOf("wl_touch").has_value(); }, 5s))
        << "no wl_touch bound";
    touch_ = *proxy_->ObjectOf("wl_touch");
    surface_ = *proxy_->ObjectOf("wl_surface");
  }

  // Events of the touch, each in a frame of its own unless framed is false.
  void Down(std::int32_t id, int x, int y, bool framed = true) {
    proxy_->Inject(
        WireMessage(touch_, 0,
                    {serial_++, time_++, surface_, static_cast<std::uint32_t>(id),
                     static_cast<std::uint32_t>(x * 256), static_cast<std::uint32_t>(y * 256)}));
    if (framed) Frame();
  }
  void Motion(std::int32_t id, int x, int y) {
    proxy_->Inject(
        WireMessage(touch_, 2,
                    {time_++, static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(x * 256),
                     static_cast<std::uint32_t>(y * 256)}));
    Frame();
  }
  void Up(std::int32_t id, bool framed = true) {
    proxy_->Inject(WireMessage(touch_, 1, {serial_++, time_++, static_cast<std::uint32_t>(id)}));
    if (framed) Frame();
  }
  void Frame() { proxy_->Inject(WireMessage(touch_, 3)); }
  void Cancel() { proxy_->Inject(WireMessage(touch_, 4)); }

  // What the button's face shows now.
  std::uint32_t Face() {
    const auto pixel = compositor_->Capture(
        {window_.x + gui::kButton.x + 2, window_.y + gui::kButton.y + 12, 1, 1});
    return pixel ? pixel->Pixel(0, 0) : 0;
  }

  std::uint32_t touch_ = 0, surface_ = 0, serial_ = 100, time_ = 1;
};

constexpr int kAwayX = 300, kAwayY = 300;

struct TouchCase {
  const char* name;
  void (*act)(Touch&);
  int clicks;
};

void PrintTo(const TouchCase& c, std::ostream* out) {
  *out << c.name;
}

class TouchClicks : public Touch, public ::testing::WithParamInterface<TouchCase> {};

const TouchCase kTouchCases[] = {
    {"Tap",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY);
       t.Up(0);
     },
     1},
    {"TapInOneFrame",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY, false);
       t.Up(0);
     },
     1},
    {"DraggedOffAndBack",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY);
       t.Motion(0, kAwayX, kAwayY);
       t.Motion(0, gui::kButton.x + 3, gui::kButton.y + 3);
       t.Up(0);
     },
     1},
    {"LiftedAway",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY);
       t.Motion(0, kAwayX, kAwayY);
       t.Up(0);
     },
     0},
    {"Cancelled",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY);
       t.Cancel();
     },
     0},
    {"SecondFingerOnTheButton",
     [](Touch& t) {
       t.Down(0, kAwayX, kAwayY);
       t.Down(1, kButtonMidX, kButtonMidY);
       t.Up(1);
       t.Up(0);
     },
     0},
    {"SecondFingerLiftedFirst",
     [](Touch& t) {
       t.Down(0, kButtonMidX, kButtonMidY);
       t.Down(1, kAwayX, kAwayY);
       t.Up(1);
       t.Up(0);
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Form, TouchClicks, ::testing::ValuesIn(kTouchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TouchClicks, CountOnlyRealTaps) {
  ASSERT_NO_FATAL_FAILURE(Open());
  GetParam().act(*this);
  // Events are handled in order: once a plain tap after the case is reported, so are the case's.
  Down(0, kButtonMidX, kButtonMidY);
  Up(0);
  const int expected = GetParam().clicks + 1;
  ASSERT_TRUE(gui::WaitForLine(*program_, "click " + std::to_string(expected)))
      << program_->Stdout() << program_->Stderr();
  EXPECT_EQ(Clicks(*program_), expected);
}

TEST_F(Touch, AFingerDownShowsThePressedLookAndLiftedTheNormalOne) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Down(0, kButtonMidX, kButtonMidY);
  EXPECT_TRUE(gui::WaitUntil([&] { return Face() == ArgbOf(look::kButtonPressed.face); }, 5s));
  Motion(0, kAwayX, kAwayY);
  EXPECT_TRUE(gui::WaitUntil([&] { return Face() != ArgbOf(look::kButtonPressed.face); }, 5s));
  Motion(0, kButtonMidX, kButtonMidY);
  EXPECT_TRUE(gui::WaitUntil([&] { return Face() == ArgbOf(look::kButtonPressed.face); }, 5s));
  Cancel();
  EXPECT_TRUE(gui::WaitUntil([&] { return Face() == ArgbOf(look::kButtonNormal.face); }, 5s));
  EXPECT_EQ(Clicks(*program_), 0);
}

// The error box's buttons take touches as the form's button does: OK goes on, Cancel ends the
// program.
TEST_F(Touch, AnswersTheErrorBox) {
  ASSERT_NO_FATAL_FAILURE(Open({"--throw"}));
  for (const char* answer : {"ok", "cancel"}) {
    Down(0, kButtonMidX, kButtonMidY);
    Up(0);
    const auto title = WaitForBox();
    ASSERT_TRUE(title) << "no error box; stderr: " << program_->Stderr();
    std::optional<Rect> box;
    ASSERT_TRUE(gui::WaitUntil(
        [&] {
          box = compositor_->WaitForWindow(*title, 0ms);
          return box && proxy_->ObjectsOf("wl_surface").size() >= 2;
        },
        5s));
    // The box's surface is the newest of the program's (the pointer never came, so there is no
    // cursor's).
    const std::uint32_t form_surface = surface_;
    surface_ = proxy_->ObjectsOf("wl_surface").back();
    const int cancel_x = box->width - look::kBoxStripMargin - look::kBoxButtonWidth;
    const int y = box->height - look::kBoxStripPadding - look::kBoxButtonHeight / 2;
    const int ok_x = cancel_x - look::kBoxButtonGap - look::kBoxButtonWidth;
    const bool ok = std::string_view(answer) == "ok";
    const int x = (ok ? ok_x : cancel_x) + look::kBoxButtonWidth / 2;
    // A cancelled touch on the other answer, and a second finger on it while the first is
    // elsewhere in the box: neither answers.
    const int other_x = (ok ? cancel_x : ok_x) + look::kBoxButtonWidth / 2;
    Down(0, other_x, y);
    Cancel();
    Down(0, 5, 5);
    Down(1, other_x, y);
    Up(1);
    Up(0);
    // Then the answer, dragged off and back. Pressed, it shows so once the touches before are
    // handled: the box is still there to take it.
    Down(0, x, y);
    const bool pressed = gui::WaitUntil(
        [&] {
          const auto face =
              compositor_->Capture({box->x + x - look::kBoxButtonWidth / 2 + 2, box->y + y, 1, 1});
          return face && face->Pixel(0, 0) == ArgbOf(look::kButtonPressed.face);
        },
        5s);
    ASSERT_TRUE(pressed) << "the box went before its answer: " << program_->Stdout();
    Motion(0, 5, 5);
    Motion(0, x, y);
    Up(0);
    surface_ = form_surface;
    ASSERT_TRUE(gui::WaitForLine(*program_, answer)) << program_->Stdout() << program_->Stderr();
    if (ok) {
      EXPECT_TRUE(gui::WaitUntil([&] { return !compositor_->HasWindow(*title); }, 5s));
      EXPECT_EQ(program_->Stdout(), "ok\n");
    } else {
      EXPECT_EQ(program_->Wait(5s), std::optional<int>(0));
      EXPECT_EQ(program_->Stdout(), "ok\ncancel\n");
    }
  }
}

// The cursor over the window: the desktop's theme at its size times the buffer scale, attached
// with that scale; our drawn 12 x 19 arrow where no theme has one.
struct CursorCase {
  const char* name;
  int scale;
  std::vector<std::string> environment;
  int width, height;  // of the buffer
};

void PrintTo(const CursorCase& c, std::ostream* out) {
  *out << c.name;
}

class CursorImage : public Wayland, public ::testing::WithParamInterface<CursorCase> {};

INSTANTIATE_TEST_SUITE_P(
    Theme, CursorImage,
    ::testing::Values(
        CursorCase{"Size24", 1, {"XCURSOR_THEME=Adwaita", "XCURSOR_SIZE=24"}, 24, 24},
        CursorCase{"Size48", 1, {"XCURSOR_THEME=Adwaita", "XCURSOR_SIZE=48"}, 48, 48},
        CursorCase{"Size24AtScale2", 2, {"XCURSOR_THEME=Adwaita", "XCURSOR_SIZE=24"}, 48, 48},
        CursorCase{"DefaultSizeOfTheDefaultTheme", 1, {}, 24, 24},
        // A theme not installed leaves the default one, which inherits Adwaita here.
        CursorCase{"MissingThemeTakesTheDefaultTheme", 1, {"XCURSOR_THEME=NoSuchTheme"}, 24, 24},
        CursorCase{"NoThemeFallsBack", 1, {"XCURSOR_PATH=/nonexistent"}, 12, 19},
        CursorCase{"NoThemeFallsBackAtScale2", 2, {"XCURSOR_PATH=/nonexistent"}, 24, 38},
        // The theme's file is read by the program itself.
        CursorCase{
            "NeedsNoCursorLibrary", 1,
            gui::Refusing(REFUSE_LIBRARIES, "libwayland-cursor.so.0", {"XCURSOR_THEME=Adwaita"}),
            24, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CursorImage, HasTheThemesSizeAtTheBufferScale) {
  const CursorCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Launch(
      PROBE_PROGRAM, c.scale, [](std::string_view, WireMessage&) {}, c.environment));
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  // Over the window, and moved there: the theme waits for the first frame.
  input_->Move(window_.x + 300, window_.y + 300);
  input_->Move(window_.x + 310, window_.y + 310);
  struct Shown {
    std::int32_t width = 0, height = 0, scale = 0;
  };
  // What the surface given to the last wl_pointer.set_cursor was given last: the buffer of its
  // attach, as wl_shm_pool.create_buffer made it, and its set_buffer_scale.
  const auto shown = [&]() -> std::optional<Shown> {
    const auto cursors = proxy_->Requests("wl_pointer");
    std::uint32_t surface = 0;
    for (const WireMessage& m : cursors) {
      if (m.opcode == 0 && m.args.size() >= 2) surface = m.args[1];
    }
    if (surface == 0) return std::nullopt;
    std::uint32_t buffer = 0;
    Shown got;
    for (const WireMessage& m : proxy_->Requests("wl_surface")) {
      if (m.object != surface || m.args.empty()) continue;
      if (m.opcode == 1) buffer = m.args[0];
      if (m.opcode == 8) got.scale = static_cast<std::int32_t>(m.args[0]);
    }
    for (const WireMessage& m : proxy_->Requests("wl_shm_pool")) {
      if (m.opcode == 0 && m.args.size() >= 4 && m.args[0] == buffer) {
        got.width = static_cast<std::int32_t>(m.args[2]);
        got.height = static_cast<std::int32_t>(m.args[3]);
      }
    }
    return got;
  };
  std::optional<Shown> got;
  const bool right = gui::WaitUntil(
      [&] {
        got = shown();
        return got && got->width == c.width && got->height == c.height && got->scale == c.scale;
      },
      5s);
  EXPECT_TRUE(right) << (got ? std::to_string(got->width) + " x " + std::to_string(got->height) +
                                   " at scale " + std::to_string(got->scale)
                             : std::string("no cursor set"))
                     << "; stderr: " << program_->Stderr();
  EXPECT_TRUE(program_->Running());
}

// Started by a launcher with a token, the window hands it to xdg_activation_v1.activate once it
// is mapped; started without, it does not even bind xdg_activation_v1.
TEST_F(Wayland, HandsTheLaunchersTokenToTheCompositor) {
  for (const bool launched : {true, false}) {
    SCOPED_TRACE(launched ? "with XDG_ACTIVATION_TOKEN" : "without");
    const std::string token = "launcher-token-42";
    std::vector<std::string> more;
    if (launched) more.push_back("XDG_ACTIVATION_TOKEN=" + token);
    ASSERT_NO_FATAL_FAILURE(Launch(
        PROBE_PROGRAM, 1, [](std::string_view, WireMessage&) {}, more));
    ASSERT_NO_FATAL_FAILURE(WaitForForm());
    // xdg_activation_v1.activate: the token, then the surface.
    std::vector<std::pair<std::string, std::uint32_t>> activated;
    gui::WaitUntil(
        [&] {
          activated.clear();
          for (const WireMessage& request : proxy_->Requests("xdg_activation_v1")) {
            if (request.opcode != 2) continue;
            std::size_t at = 0;
            std::string text = request.StringAt(at);
            activated.emplace_back(text, at < request.args.size() ? request.args[at] : 0);
          }
          return !activated.empty();
        },
        launched ? 5s : 500ms);
    if (launched) {
      ASSERT_EQ(activated.size(), 1u);
      EXPECT_EQ(activated[0].first, token);
      EXPECT_EQ(activated[0].second, proxy_->ObjectOf("wl_surface"));
    } else {
      EXPECT_TRUE(activated.empty());
      EXPECT_FALSE(proxy_->ObjectOf("xdg_activation_v1")) << "bound without a token";
    }
    program_.reset();
    proxy_.reset();
    input_.reset();
    compositor_.reset();
  }
}

}  // namespace
}  // namespace wl_test
