// The widget core on its own: the button's clicks and looks, the focus among a window's buttons,
// the window that hosts them, what the button paints, the error box's layout and keys, and the
// keys by their symbols, with a fake back end that counts and a painter over a raster with a font
// of fixed-width glyphs.
#include "platform/widgets/button.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "paint/raster.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/host.h"
#include "platform/widgets/keys.h"
#include "platform/widgets/look.h"

namespace platform::widgets {
namespace {

namespace look = platform::look;

// Each glyph is kGlyph screen pixels wide at scale 1, a filled block.
constexpr int kGlyph = 6, kAscent = 10, kDescent = 3;

class RasterPainter final : public Painter {
 public:
  explicit RasterPainter(TRaster& raster, int scale = 1) : raster_(raster), scale_(scale) {}
  FontMetrics Metrics() const override { return {kAscent * scale_, (kAscent + kDescent) * scale_}; }
  int TextWidth(std::string_view utf8) const override {
    return static_cast<int>(utf8.size()) * kGlyph * scale_;
  }
  TScale Scale() const override { return scale_; }
  void Fill(const TRect& box, TColor color) override { raster_.Fill(box, ArgbOf(color)); }
  void Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) override {
    texts.push_back({x, y, std::string(utf8)});
    const TRect box{std::max(x, clip.Left), std::max(y - kAscent * scale_, clip.Top),
                    std::min(x + TextWidth(utf8), clip.Right), std::min(y, clip.Bottom)};
    if (box.Left < box.Right && box.Top < box.Bottom) raster_.Fill(box, ArgbOf(color));
  }
  void ErrorIcon(int x, int y, int size) override { icons.push_back({x, y, size}); }

  struct Drawn {
    int x, y;
    std::string text;
  };
  std::vector<Drawn> texts;
  struct Icon {
    int x, y, size;
  };
  std::vector<Icon> icons;

 private:
  TRaster& raster_;
  int scale_;
};

class FakeHost final : public ButtonHost {
 public:
  void Repaint(Button&) override { ++repaints; }
  // Runs the callback at once, so a test can read the click counts as soon as the event call
  // returns.
  void Activate(const Callback& on_click) override { on_click(); }
  bool InputBlocked() const override { return blocked; }
  int repaints = 0;
  bool blocked = false;
};

// Two buttons side by side in one window: A at (10, 10), B at (100, 10), each 75 x 25.
struct Window {
  Window() {
    // The order of adding is the Tab order, and A, added first, starts with the focus; the
    // keyboard cases below count on both.
    group.Add(&a);
    group.Add(&b);
    group.SetWindowFocused(true);
  }
  // Members are initialised in the order they are declared, so the host is ready before the
  // buttons receive it.
  FakeHost host;
  int clicks_a = 0, clicks_b = 0;
  // The callback captures this window's address, so a Window must stay where it was built and not
  // be copied or moved.
  Button a{{"A", 10, 10, 75, 25, [this] { ++clicks_a; }}, host};
  Button b{{"B", 100, 10, 75, 25, [this] { ++clicks_b; }}, host};
  ButtonGroup group;

  void Key(Key key, bool pressed = true, bool shift = false) {
    group.Key({key, pressed, shift, false});
  }
  // Within this struct the method Key hides the type of the same name, so the type is written with
  // its namespace.
  void Tap(widgets::Key key) {
    Key(key, true);
    Key(key, false);
  }
};

TEST(Button, ClicksLikeADesktopButton) {
  struct Case {
    const char* name;
    std::function<void(Window&)> act;
    int clicks_a, clicks_b;
  };
  const Case cases[] = {
      {"PressAndReleaseOver",
       [](Window& w) {
         // A covers x from 10 to 84 and y from 10 to 34, so this point is inside it.
         w.group.PointerMotion(40, 20);
         w.group.PointerButton(true);
         w.group.PointerButton(false);
       },
       1, 0},
      {"ReleasedOverTheOtherButton",
       [](Window& w) {
         w.group.PointerMotion(40, 20);
         w.group.PointerButton(true);
         // The release is over B, but the press was on A: A is not under the pointer and B was
         // never pressed, so neither counts a click.
         w.group.PointerMotion(120, 20);
         w.group.PointerButton(false);
       },
       0, 0},
      {"DraggedOffAndBack",
       [](Window& w) {
         w.group.PointerMotion(40, 20);
         w.group.PointerButton(true);
         w.group.PointerMotion(300, 300);
         // Leaving the window with the button down does not end the press; coming back over A
         // before the release still makes a click.
         w.group.PointerLeave();
         w.group.PointerMotion(11, 11);
         w.group.PointerButton(false);
       },
       1, 0},
      {"PressedBetweenReleasedOver",
       [](Window& w) {
         // x = 90 lies in the gap between A, which ends before 85, and B, which starts at 100. A
         // press that begins on no button cannot become a click later.
         w.group.PointerMotion(90, 20);
         w.group.PointerButton(true);
         w.group.PointerMotion(40, 20);
         w.group.PointerButton(false);
       },
       0, 0},
      {"EdgesAreInsideOnlyOnTheTopLeft",
       [](Window& w) {
         w.group.PointerMotion(85, 35);  // just outside A, on its bottom-right
         w.group.PointerButton(true);
         w.group.PointerButton(false);
         w.group.PointerMotion(100, 10);  // B's top-left pixel
         w.group.PointerButton(true);
         w.group.PointerButton(false);
       },
       0, 1},
      {"SpaceOnRelease", [](Window& w) { w.Tap(Key::kSpace); }, 1, 0},
      {"HeldSpaceRepeatsNoClick",
       [](Window& w) {
         w.Key(Key::kSpace);
         // A second press without a release is what key repeat looks like; the click comes once,
         // on the release.
         w.Key(Key::kSpace);
         w.Key(Key::kSpace, false);
       },
       1, 0},
      {"SpaceLetGoAfterTheFocusLeft",
       [](Window& w) {
         w.Key(Key::kSpace);
         // Losing the window focus drops the held Space, so the late release finds nothing to
         // click.
         w.group.SetWindowFocused(false);
         w.Key(Key::kSpace, false);
       },
       0, 0},
      {"ReturnAndKeypadEnter",
       [](Window& w) {
         w.Tap(Key::kReturn);
         w.Tap(Key::kKeypadEnter);
       },
       2, 0},
      {"TabMovesTheFocus",
       [](Window& w) {
         // Tab goes from A to B, where Return clicks, and the second Tab wraps round to A for the
         // Space.
         w.Tap(Key::kTab);
         w.Tap(Key::kReturn);
         w.Tap(Key::kTab);
         w.Tap(Key::kSpace);
       },
       1, 1},
      {"ShiftTabGoesBack",
       [](Window& w) {
         // Going back from the first button wraps round to the last, B.
         w.Key(Key::kTab, true, true);
         w.Tap(Key::kReturn);
       },
       0, 1},
      {"APressMovesTheFocus",
       [](Window& w) {
         w.group.PointerMotion(120, 20);
         w.group.PointerButton(true);
         // The release far away cancels the click, but the press has already moved the focus to B,
         // so Return clicks B.
         w.group.PointerMotion(300, 300);
         w.group.PointerButton(false);
         w.Tap(Key::kReturn);
       },
       0, 1},
      {"OtherKeys",
       [](Window& w) {
         w.Tap(Key::kOther);
         w.Tap(Key::kEscape);
         w.Tap(Key::kC);
       },
       0, 0},
      {"NoKeysWithoutTheWindowFocus",
       [](Window& w) {
         w.group.SetWindowFocused(false);
         w.Tap(Key::kReturn);  // still goes to the focused button: the window got the key
       },
       1, 0},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, so focus and held keys do not carry over.
    Window w;
    c.act(w);
    EXPECT_EQ(w.clicks_a, c.clicks_a) << c.name;
    EXPECT_EQ(w.clicks_b, c.clicks_b) << c.name;
  }
}

TEST(Button, ACancelledPressLetsGoWithoutAClick) {
  Window w;
  w.group.PointerMotion(20, 20);
  w.group.PointerButton(true);
  EXPECT_EQ(w.a.look(), Button::Look::kPressed);
  w.group.PointerCancel();
  EXPECT_EQ(w.a.look(), Button::Look::kNormal);
  w.group.PointerButton(false);
  EXPECT_EQ(w.clicks_a, 0);
  // The next press works as ever.
  w.group.PointerMotion(20, 20);
  w.group.PointerButton(true);
  w.group.PointerButton(false);
  EXPECT_EQ(w.clicks_a, 1);
}

TEST(Button, LooksFollowThePointerAndTheKeys) {
  Window w;
  using Look = Button::Look;
  w.group.PointerMotion(40, 20);
  EXPECT_EQ(w.a.look(), Look::kHover);
  // No event follows the change: the look has to ask the host anew when it is read.
  w.host.blocked = true;  // a modal box elsewhere
  EXPECT_EQ(w.a.look(), Look::kNormal);
  w.host.blocked = false;
  w.group.PointerButton(true);
  EXPECT_EQ(w.a.look(), Look::kPressed);
  w.group.PointerMotion(300, 300);
  // Dragged off, A looks normal but stays the pressed button, which shows when the pointer
  // returns.
  EXPECT_EQ(w.a.look(), Look::kNormal);
  // While A is held, B does not light up under the pointer.
  w.group.PointerMotion(120, 20);
  EXPECT_EQ(w.b.look(), Look::kNormal);
  w.group.PointerMotion(40, 20);
  EXPECT_EQ(w.a.look(), Look::kPressed);
  w.group.PointerButton(false);
  EXPECT_EQ(w.a.look(), Look::kHover);
  w.group.PointerLeave();
  EXPECT_EQ(w.a.look(), Look::kNormal);
  // The pointer is outside, so the pressed look comes from the key alone, on A because it has the
  // focus.
  w.Key(Key::kSpace);
  EXPECT_EQ(w.a.look(), Look::kPressed);
  EXPECT_TRUE(w.a.focused());
  EXPECT_FALSE(w.b.focused());
  w.group.SetWindowFocused(false);
  EXPECT_EQ(w.a.look(), Look::kNormal);
  EXPECT_FALSE(w.a.focused());
}

TEST(Button, GeometryIsHeldToWhatAWindowSystemCanPlace) {
  FakeHost host;
  const Button huge({"", INT32_MIN, INT32_MAX, INT32_MAX, -5, {}}, host);
  // Each number is limited before the edges are added up: left to -32768, top and width to 32767,
  // and the height of -5 to 1. The right edge is then -1 and the bottom 32768, without overflow.
  EXPECT_EQ(huge.bounds(), (TRect{-32768, 32767, -32768 + 32767, 32767 + 1}));
}

// What the button paints at a scale, read back from the raster in program pixels.
struct Painted {
  Painted(bool focused, int scale, int width = 75, int height = 25, std::string caption = "Button1")
      : raster(width * scale, height * scale, clBlack) {
    FakeHost host;
    Button button({std::move(caption), 0, 0, width, height, {}}, host);
    // The focus is set on the button directly; no group takes part.
    button.SetFocused(focused);
    RasterPainter painter(raster, scale);
    button.Paint(painter);
    this->scale = scale;
    // The painter ends with the constructor, so its record is copied out.
    texts = painter.texts;
  }
  // Reads the top-left device pixel of the block that one program pixel becomes.
  std::uint32_t At(int x, int y) const { return raster.Pixel(x * scale, y * scale); }
  TRaster raster;
  int scale;
  std::vector<RasterPainter::Drawn> texts;
};

TEST(Button, PaintsItsLookAtAnyScale) {
  for (const int scale : {1, 2, 3}) {
    const Painted plain(false, scale);
    EXPECT_EQ(plain.At(0, 0), ArgbOf(look::kButtonNormal.border)) << scale;
    EXPECT_EQ(plain.At(1, 1), ArgbOf(look::kButtonNormal.face)) << scale;
    EXPECT_EQ(plain.At(74, 24), ArgbOf(look::kButtonNormal.border)) << scale;
    ASSERT_EQ(plain.texts.size(), 1u);
    // Centred in device pixels: 7 glyphs of 6 across 75, the 13-pixel font down 25.
    EXPECT_EQ(plain.texts[0].x, (75 * scale - 42 * scale) / 2) << scale;
    EXPECT_EQ(plain.texts[0].y, (25 * scale - 13 * scale) / 2 + 10 * scale) << scale;

    const Painted focused(true, scale);
    EXPECT_EQ(focused.At(1, 1), ArgbOf(look::kFocusBorder)) << scale;
    EXPECT_EQ(focused.At(2, 2), ArgbOf(look::kButtonNormal.face)) << scale;
    // The dotted rectangle: corners (3, 3) and (71, 21), every other pixel.
    for (const auto& [x, y] : {std::pair{3, 3}, {5, 3}, {71, 3}, {71, 21}, {3, 21}, {3, 5}}) {
      EXPECT_EQ(focused.At(x, y), ArgbOf(look::kText)) << scale << " at " << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{4, 3}, {71, 4}, {3, 4}, {72, 3}, {2, 3}}) {
      EXPECT_NE(focused.At(x, y), ArgbOf(look::kText)) << scale << " at " << x << "," << y;
    }
  }
}

TEST(Button, SmallButtonsLeaveOutWhatDoesNotFit) {
  // No focus marks under 9 pixels, no accent under 5, no face under 3.
  EXPECT_EQ(Painted(true, 1, 9, 9, "").At(3, 3), ArgbOf(look::kText));
  EXPECT_NE(Painted(true, 1, 8, 8, "").At(3, 3), ArgbOf(look::kText));
  // The focus border stays when the dotted rectangle is dropped; it goes only at the smaller sizes
  // below.
  EXPECT_EQ(Painted(true, 1, 8, 8, "").At(1, 1), ArgbOf(look::kFocusBorder));
  EXPECT_EQ(Painted(true, 1, 4, 4, "").At(1, 1), ArgbOf(look::kButtonNormal.face));
  EXPECT_EQ(Painted(true, 1, 2, 2, "").At(1, 1), ArgbOf(look::kButtonNormal.border));
}

// A font as RasterPainter measures it, for laying boxes out.
class Measure final : public TextMeasure {
 public:
  // Has to give the same numbers as RasterPainter at the same scale, or a box would be laid out
  // for one font and painted with another.
  explicit Measure(int scale) : scale_(scale) {}
  FontMetrics Metrics() const override { return {kAscent * scale_, (kAscent + kDescent) * scale_}; }
  int TextWidth(std::string_view utf8) const override {
    return static_cast<int>(utf8.size()) * kGlyph * scale_;
  }

 private:
  int scale_;
};

TEST(ErrorBox, LaysTheMessageOutBesideTheIconWithTheButtonsBelow) {
  const ErrorBox short_box("carpet", "Boom.", Measure(1), 1);
  EXPECT_EQ(short_box.width(), look::kBoxMinWidth);
  // The icon is taller than one line: the content is the icon's height.
  EXPECT_EQ(short_box.height(), 32 + 2 * 24 + 25 + 2 * 11);
  ErrorBox box("carpet", std::string(50, 'x') + "\r\nsecond\nthird", Measure(1), 1);
  // 24 + 32 + 12 before the text, 300 pixels of text, 24 after.
  EXPECT_EQ(box.width(), 24 + 32 + 12 + 300 + 24);
  // Three lines of 13 + 2 pixels make 45, more than the icon's 32, so here the text decides the
  // height: 45 + 48 + 25 + 22 = 140.
  EXPECT_EQ(box.height(), 3 * (13 + 2) + 2 * 24 + 25 + 2 * 11);
  const ButtonParams ok = box.OkButton(), cancel = box.CancelButton();
  EXPECT_EQ(ok.caption, "OK");
  EXPECT_EQ(cancel.caption, "Cancel");
  // The buttons are placed from the right edge: 12 pixels of margin, Cancel, a gap of 8, then OK.
  EXPECT_EQ(cancel.left + cancel.width, box.width() - 12);
  EXPECT_EQ(ok.left + ok.width + 8, cancel.left);
  EXPECT_EQ(ok.top + ok.height + 11, box.height());
  EXPECT_EQ(ok.width, 75);
  EXPECT_EQ(ok.height, 25);

  // At scale 2 the layout is the same in program pixels, and the lines are drawn at twice it.
  const ErrorBox scaled("carpet", std::string(50, 'x') + "\r\nsecond\nthird", Measure(2), 2);
  // The font now measures 600 device pixels for the long line, which the box must divide by the
  // scale to come back to 300.
  EXPECT_EQ(scaled.width(), box.width());
  EXPECT_EQ(scaled.height(), box.height());
  TRaster raster(box.width() * 2, box.height() * 2, kButtonFace);
  RasterPainter painter(raster, 2);
  scaled.Paint(painter);
  // Three texts for three lines: Paint leaves the captions of OK and Cancel out, so the buttons
  // have to be painted separately.
  ASSERT_EQ(painter.texts.size(), 3u);
  EXPECT_EQ(painter.texts[1].text, "second");
  EXPECT_EQ(painter.texts[1].x, (24 + 32 + 12) * 2);
  EXPECT_EQ(painter.texts[1].y - painter.texts[0].y, 15 * 2);
  ASSERT_EQ(painter.icons.size(), 1u);
  EXPECT_EQ(painter.icons[0].size, 64);
  EXPECT_EQ(painter.icons[0].x, 48);
  EXPECT_EQ(raster.Pixel(2, 2), ArgbOf(look::kBoxMessageBackground));
  // The strip at the bottom, where the buttons go, has a different background from the message.
  EXPECT_EQ(raster.Pixel(2, raster.Height() - 2), ArgbOf(kButtonFace));
}

TEST(ErrorBox, StaysWithinWhatCanBeShown) {
  // The last argument limits the width; unlimited, this line would need 600000 pixels for its text
  // alone.
  const ErrorBox wide("carpet", std::string(100000, 'x'), Measure(1), 1, 800);
  EXPECT_EQ(wide.width(), 800);
  std::string tall;
  for (int i = 0; i < 5000; ++i) tall += "line\n";
  // 5001 lines at 15 pixels would be over 75000 high, so the height has to be cut.
  const ErrorBox box("carpet", tall, Measure(1), 1);
  EXPECT_LE(box.height(), ErrorBox::kMaxSize + 200);
  EXPECT_EQ(box.width(), look::kBoxMinWidth);
  // A screen narrower than the least box still gets the least box.
  EXPECT_EQ(ErrorBox("carpet", "x", Measure(1), 1, 100).width(), look::kBoxMinWidth);
}

TEST(ErrorBox, KeysAnswerOrCopyOrGoToTheButtons) {
  ErrorBox box("carpet", "Boom.", Measure(1), 1);
  using Action = ErrorBox::KeyAction;
  EXPECT_EQ(box.OnKey({Key::kReturn}), Action::kButtons);
  EXPECT_EQ(box.OnKey({Key::kTab, true, true}), Action::kButtons);
  EXPECT_EQ(box.OnKey({Key::kC}), Action::kButtons);
  EXPECT_EQ(box.OnKey({Key::kC, true, false, true}), Action::kCopy);
  EXPECT_EQ(box.OnKey({Key::kInsert, true, false, true}), Action::kCopy);
  // Letting Escape go does not answer the box; only pressing it does, as the check further down
  // shows.
  EXPECT_EQ(box.OnKey({Key::kEscape, false}), Action::kButtons);
  // None of the keys so far may have left an answer behind.
  EXPECT_FALSE(box.choice());
  EXPECT_EQ(box.OnKey({Key::kEscape}), Action::kDone);
  EXPECT_EQ(box.choice(), ErrorChoice::kCancel);

  ErrorBox answered("carpet", "Boom.", Measure(1), 1);
  // The callback in the returned parameters writes to the box it came from, so that box must still
  // exist when it runs.
  answered.OkButton().on_click();
  EXPECT_EQ(answered.choice(), ErrorChoice::kOk);
  answered.OnCloseRequest();
  // A close request replaces an answer already given.
  EXPECT_EQ(answered.choice(), ErrorChoice::kCancel);
  // The text lists both buttons whatever was chosen, and the spaces after Cancel are part of what
  // is compared.
  EXPECT_EQ(answered.ClipboardText(),
            "---------------------------\ncarpet\n---------------------------\nBoom.\n"
            "---------------------------\nOK   Cancel   \n---------------------------\n");
}

// Keysyms and evdev codes as the back ends hand them: Cyrillic es (the C key of a Russian
// layout), and the US keyboard's C, X and I keys.
constexpr std::uint32_t kCyrillicEs = 0x6d3, kSemicolon = ';';
constexpr std::uint32_t kCodeC = 46, kCodeX = 45, kCodeI = 23;

TEST(Shortcut, GoesByTheKeysFirstLatinLetterElseItsUsPlace) {
  struct Case {
    std::vector<std::uint32_t> symbols;
    std::uint32_t code;
    Key want;
  } const cases[] = {
      {{'c'}, kCodeC, Key::kC},
      {{'C'}, kCodeC, Key::kC},
      {{kCyrillicEs}, kCodeC, Key::kC},       // Russian alone: by the US place
      {{kCyrillicEs}, kCodeX, Key::kOther},   // ... and only that place
      {{'c', kCyrillicEs}, kCodeC, Key::kC},  // us,ru in either group
      {{kCyrillicEs, 'c'}, kCodeC, Key::kC},  // ru,us: the first Latin group
      {{'x', kCyrillicEs}, kCodeX, Key::kOther},
      {{'c'}, kCodeI, Key::kC},              // Dvorak's C, away from the US place
      {{'j'}, kCodeC, Key::kOther},          // Dvorak's J on the US place of C
      {{kSemicolon, 'c'}, kCodeX, Key::kC},  // no letter in the first group
      {{}, kCodeC, Key::kC},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortcutLetter(c.symbols, c.code), c.want)
        << "first symbol " << (c.symbols.empty() ? 0 : c.symbols[0]) << ", code " << c.code;
  }
}

TEST(Keys, GoByTheirSymbolsAsBothWindowSystemsGiveThem) {
  struct Case {
    std::uint32_t symbol;
    bool shift;
    Key want;
    bool want_shift;
  } const cases[] = {
      {0x0020, false, Key::kSpace, false},
      {0xff0d, false, Key::kReturn, false},
      {0xff8d, false, Key::kKeypadEnter, false},  // keypad Enter
      {0xff1b, false, Key::kEscape, false},
      {0xff09, false, Key::kTab, false},
      {0xff09, true, Key::kTab, true},   // Tab with Shift held
      {0xfe20, false, Key::kTab, true},  // Shift+Tab as ISO_Left_Tab
      {0xfe20, true, Key::kTab, true},   // ... with Shift still held
      {0xff63, false, Key::kInsert, false},
      {'c', false, Key::kOther, false},  // a letter goes by ShortcutLetter
      {'a', false, Key::kOther, false},
      {0xff51, false, Key::kOther, false},  // Left
      {0xff9e, false, Key::kOther, false},  // keypad Insert
      {0, false, Key::kOther, false},       // no symbol
      {0xffffffff, true, Key::kOther, true},
  };
  for (const Case& c : cases) {
    for (const bool pressed : {true, false}) {
      const KeyInput input = KeyOfSymbol(c.symbol, pressed, c.shift, true);
      EXPECT_EQ(input.key, c.want) << "symbol 0x" << std::hex << c.symbol;
      EXPECT_EQ(input.shift, c.want_shift) << "symbol 0x" << std::hex << c.symbol;
      EXPECT_EQ(input.pressed, pressed);
      EXPECT_TRUE(input.control);
    }
  }
  // Without a keymap, by the place on a US keyboard; every other key has no symbol.
  const std::pair<std::uint32_t, Key> places[] = {
      {28, Key::kReturn}, {96, Key::kKeypadEnter}, {1, Key::kEscape},
      {57, Key::kSpace},  {15, Key::kTab},         {110, Key::kInsert},
      {46, Key::kOther},  {0, Key::kOther},        {105, Key::kOther}};
  for (const auto& [code, want] : places) {
    EXPECT_EQ(KeyOfSymbol(UsSymbolOfCode(code), true, false, false).key, want) << "code " << code;
  }
}

// A window of the back end that hosts the buttons, as the fake sees it: what it deferred, what
// it repainted, how often it told of a change.
class FakeWindow final : public Host {
 public:
  void Repaint(Button&) override { ++repaints; }
  bool InputBlocked() const override { return false; }
  void Defer(const Callback& callback) override { deferred.push_back(callback); }
  void StateChanged() override { ++changes; }
  void RunDeferred() {
    for (const Callback& c : std::exchange(deferred, {})) c();
  }
  std::vector<Callback> deferred;
  int repaints = 0, changes = 0;
};

TEST(Host, OwnsItsButtonsAndRunsAClickOnceTheEventIsDone) {
  int clicks = 0;
  FakeWindow window;
  Button& ok = window.AddButton({"OK", 0, 0, 75, 25, [&] { ++clicks; }});
  std::unique_ptr<Control> other = window.AddControl({"Other", 100, 0, 75, 25, [&] { ++clicks; }});
  ASSERT_EQ(window.group().buttons().size(), 2u);
  EXPECT_EQ(window.group().Focused(), &ok);
  window.SetWindowFocused(true);
  EXPECT_EQ(window.changes, 1);

  // Enter on the focused button: the click waits for the loop, from every source alike.
  window.Key({Key::kReturn, true, false, false});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(window.changes, 2);
  window.PointerMotion(110, 10);
  window.PointerButton(true);
  window.PointerButton(false);
  ok.Click();
  EXPECT_EQ(clicks, 0);
  ASSERT_EQ(window.deferred.size(), 3u);
  window.RunDeferred();
  EXPECT_EQ(clicks, 3);
  window.PointerButton(true);
  window.PointerCancel();
  EXPECT_TRUE(window.deferred.empty());

  // The handle takes its button off the window, and the focus stays on one that is there.
  EXPECT_EQ(window.group().Focused(), window.group().buttons()[1]);
  other.reset();
  ASSERT_EQ(window.group().buttons().size(), 1u);
  EXPECT_EQ(window.group().Focused(), &ok);
}

TEST(Host, AHandleOutlivingItsWindowLetsGoOfNothing) {
  std::unique_ptr<Control> handle;
  {
    FakeWindow window;
    handle = window.AddControl({"B", 0, 0, 75, 25, {}});
  }
  handle.reset();  // under the sanitizers: no use of the window that has gone
}

TEST(ErrorBox, SplitsTheMessageAtEachLineBreak) {
  // CR LF counts as one break, two LFs in a row leave an empty line between them, and the CR at
  // the end is dropped without starting another line.
  EXPECT_EQ(MessageLines("a\r\nb\n\nc\r"), (std::vector<std::string>{"a", "b", "", "c"}));
  // The result has at least one line, even for an empty message.
  EXPECT_EQ(MessageLines(""), std::vector<std::string>{""});
  // Unlike the lone CR above, a final LF does start another, empty line.
  EXPECT_EQ(MessageLines("end\n"), (std::vector<std::string>{"end", ""}));
}

}  // namespace
}  // namespace platform::widgets
