// The X11 back end through the probe program: drawing, the button's looks, the window's
// properties, the error box and a lost connection. What clicks the button and what answers the
// box is tested on every back end alike, in tests/widgets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "figures.h"
#include "fixture.h"

namespace gui {
namespace {

// WM_NORMAL_HINTS flags and the gravity, as Xutil.h numbers them.
constexpr long kUSPosition = 1L << 0, kPPosition = 1L << 2, kPWinGravity = 1L << 9;
constexpr int kNorthWestGravity = 1;

// The button's looks, by the colour of its face.
constexpr std::uint32_t kFaceNormal = ArgbOf(RGBToColor(225, 225, 225));
constexpr std::uint32_t kFaceHover = ArgbOf(RGBToColor(229, 241, 251));
constexpr std::uint32_t kFacePressed = ArgbOf(RGBToColor(204, 228, 247));

class Probe : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& args = {},
             const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{PROBE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    session_ = std::make_unique<Session>(argv, environment);
    const auto found = client().WaitForWindow("Form1", 10s);
    ASSERT_TRUE(found) << "no window; stderr: " << session_->program.Stderr();
    window_ = *found;
    const auto children = client().Children(window_);
    ASSERT_EQ(children.size(), 1u);
    button_ = children[0].first;
    // The button paints itself once it is exposed.
    ASSERT_TRUE(WaitUntil([&] { return FacePixel() == kFaceNormal; }, 5s));
  }

  Client& client() { return session_->client; }
  Process& program() { return session_->program; }
  int Clicks() { return CountLines(program().Stdout(), "click"); }
  bool WaitForLine(std::string_view line) { return gui::WaitForLine(program(), line); }
  void ClickButton() { client().Click(button_, kButton.width / 2, kButton.height / 2); }
  std::uint32_t FacePixel() {
    const auto pixel = client().Capture(button_, {2, 12, 3, 13});
    return pixel ? pixel->Pixel(0, 0) : 0;
  }

  std::unique_ptr<Session> session_;
  WindowId window_ = 0, button_ = 0;
};

TEST_F(Probe, FiguresMatchTheRasterPixelForPixel) {
  ASSERT_NO_FATAL_FAILURE(Start({"--figures"}));
  ClickButton();
  ASSERT_TRUE(WaitForLine("click 1"));

  TRaster want(kClient.width, kClient.height, kButtonFace);
  TRasterCanvas canvas(want, kPaintArea.Left, kPaintArea.Top, kPaintArea);
  DrawEdgeFigures(canvas);
  // The button is not part of the drawing; everything else of the client area is, so a figure
  // that leaks past the paint area shows.
  std::string diff;
  WaitUntil(
      [&] {
        auto got = client().Capture(window_);
        if (!got) return false;
        got->Fill({kButton.x, kButton.y, kButton.x + kButton.width, kButton.y + kButton.height},
                  kBackground);
        diff = Diff(want, *got);
        return diff.empty();
      },
      5s);
  EXPECT_EQ(diff, "");
}

const int kMidX = kButton.width / 2, kMidY = kButton.height / 2;

TEST_F(Probe, SpaceClicksOnReleaseAndShowsThePressedLook) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(client().Focus(window_));
  client().KeyDown("space");
  ASSERT_TRUE(WaitUntil([&] { return FacePixel() == kFacePressed; }, 5s));
  EXPECT_EQ(Clicks(), 0);
  client().KeyUp("space");
  EXPECT_TRUE(WaitForLine("click 1"));
  EXPECT_TRUE(WaitUntil([&] { return FacePixel() == kFaceNormal; }, 5s));
}

TEST_F(Probe, ButtonShowsHoverPressedAndFocus) {
  ASSERT_NO_FATAL_FAILURE(Start());
  auto looks = [&](std::uint32_t face) {
    return WaitUntil([&] { return FacePixel() == face; }, 5s);
  };
  client().MovePointer(button_, kMidX, kMidY);
  EXPECT_TRUE(looks(kFaceHover));
  client().ButtonDown();
  EXPECT_TRUE(looks(kFacePressed));
  client().MovePointer(window_, 300, 300);
  EXPECT_TRUE(looks(kFaceNormal));
  client().MovePointer(button_, kMidX, kMidY);
  EXPECT_TRUE(looks(kFacePressed));
  client().ButtonUp();
  EXPECT_TRUE(looks(kFaceHover));
  client().MovePointer(window_, 300, 300);
  EXPECT_TRUE(looks(kFaceNormal));

  // The dotted focus mark runs along row 3 inside the button while the window has the focus.
  auto has_mark = [&] {
    const auto row = client().Capture(button_, {3, 3, kButton.width - 3, 4});
    return row &&
           std::ranges::any_of(row->Pixels(), [](std::uint32_t p) { return p == ArgbOf(clBlack); });
  };
  client().Focus(0);
  EXPECT_TRUE(WaitUntil([&] { return !has_mark(); }, 5s));
  client().Focus(window_);
  EXPECT_TRUE(WaitUntil(has_mark, 5s));
}

TEST_F(Probe, TellsTheWindowManagerWhatItIs) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Client& c = client();
  EXPECT_EQ(c.TextProperty(window_, "WM_NAME"), "Form1");
  EXPECT_EQ(c.TextProperty(window_, "_NET_WM_NAME"), "Form1");
  EXPECT_EQ(c.TextProperty(window_, "WM_CLASS"), std::string("carpet\0Carpet\0", 14));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(c.TextProperty(window_, "WM_CLIENT_MACHINE"), host);
  EXPECT_EQ(c.ListProperty(window_, "_NET_WM_PID"),
            std::vector<unsigned long>{static_cast<unsigned long>(program().Pid())});
  std::vector<std::string> protocols;
  for (unsigned long atom : c.ListProperty(window_, "WM_PROTOCOLS")) {
    protocols.push_back(c.AtomName(atom));
  }
  EXPECT_NE(std::ranges::find(protocols, "WM_DELETE_WINDOW"), protocols.end());
  EXPECT_NE(std::ranges::find(protocols, "_NET_WM_PING"), protocols.end());
  const auto type = c.ListProperty(window_, "_NET_WM_WINDOW_TYPE");
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(c.AtomName(type[0]), "_NET_WM_WINDOW_TYPE_NORMAL");
  const auto hints = c.NormalHints(window_);
  ASSERT_TRUE(hints);
  EXPECT_EQ(hints->flags & (kUSPosition | kPPosition | kPWinGravity),
            kUSPosition | kPPosition | kPWinGravity);
  EXPECT_EQ(hints->win_gravity, kNorthWestGravity);
  EXPECT_EQ(c.WantsInput(window_), std::optional<bool>(true));
  EXPECT_TRUE(c.Ping(window_, 5s));
}

// Captions: centred, anti-aliased through Xft, and still drawn with the core font when no Xft
// font opens (here: a font configuration without fonts).
struct CaptionCase {
  const char* name;
  bool no_fonts;
};
void PrintTo(const CaptionCase& c, std::ostream* out) {
  *out << c.name;
}

class ProbeCaption : public Probe, public ::testing::WithParamInterface<CaptionCase> {
 protected:
  void TearDown() override {
    if (!config_.empty()) std::remove(config_.c_str());
  }
  std::string config_;
};

INSTANTIATE_TEST_SUITE_P(Fonts, ProbeCaption,
                         ::testing::Values(CaptionCase{"Xft", false},
                                           CaptionCase{"CoreFontWhenNoXftFontOpens", true}),
                         [](const auto& info) { return info.param.name; });

TEST_P(ProbeCaption, IsCentredOnTheButton) {
  std::vector<std::string> environment;
  if (GetParam().no_fonts) {
    config_ = "/tmp/gui-nofonts-" + std::to_string(getpid()) + ".conf";
    std::ofstream(config_) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    environment.push_back("FONTCONFIG_FILE=" + config_);
  }
  ASSERT_NO_FATAL_FAILURE(Start({}, environment));
  // The caption is what is darker than the face and border, inside the border.
  int left, right, top, bottom;
  bool grey;
  auto find_caption = [&] {
    const auto button = client().Capture(button_);
    left = kButton.width, right = -1, top = kButton.height, bottom = -1, grey = false;
    for (int y = 1; button && y < kButton.height - 1; ++y) {
      for (int x = 1; x < kButton.width - 1; ++x) {
        const std::uint32_t p = button->Pixel(x, y);
        const int green = (p >> 8) & 0xFF;
        if (green >= 160) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
        grey = grey || (p & 0xFFFFFF) != 0;
      }
    }
    return right - left + 1 >= 30;
  };
  ASSERT_TRUE(WaitUntil(find_caption, 5s)) << "no caption as wide as \"Button1\"";
  EXPECT_NEAR((left + right + 1) / 2.0, kButton.width / 2.0, 2.0);
  EXPECT_NEAR((top + bottom + 1) / 2.0, kButton.height / 2.0, 2.5);
  EXPECT_EQ(grey, !GetParam().no_fonts) << "anti-aliased text comes only from Xft";
  ClickButton();
  EXPECT_TRUE(WaitForLine("click 1"));
}

// The error box, shown by the probe's loop for the exception its click handler throws.
class ProbeErrorBox : public Probe {
 protected:
  void Open() {
    ASSERT_NO_FATAL_FAILURE(Start({"--throw"}));
    ClickButton();
    const auto box =
        client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
    ASSERT_TRUE(box) << "no error box; stderr: " << program().Stderr();
    box_ = *box;
    const auto children = client().Children(box_);
    ASSERT_EQ(children.size(), 2u);
    ok_ = children[0].first;
    cancel_ = children[1].first;
    // It takes the keyboard once it is up, as a modal box does.
    ASSERT_TRUE(WaitUntil([&] { return client().FocusedWindow() == box_; }, 5s));
  }

  WindowId box_ = 0, ok_ = 0, cancel_ = 0;
};

TEST_F(ProbeErrorBox, IsAModalDialogOverTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Client& c = client();
  EXPECT_EQ(c.Title(box_), "widget-probe");
  const auto type = c.ListProperty(box_, "_NET_WM_WINDOW_TYPE");
  ASSERT_EQ(type.size(), 1u);
  EXPECT_EQ(c.AtomName(type[0]), "_NET_WM_WINDOW_TYPE_DIALOG");
  const auto state = c.ListProperty(box_, "_NET_WM_STATE");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(c.AtomName(state[0]), "_NET_WM_STATE_MODAL");
  const auto box = c.GetGeometry(box_), window = c.GetGeometry(window_);
  ASSERT_TRUE(box && window);
  EXPECT_NEAR(box->x + box->width / 2.0, window->x + window->width / 2.0, 1.0);
  EXPECT_NEAR(box->y + box->height / 2.0, window->y + window->height / 2.0, 1.0);
  EXPECT_TRUE(c.Ping(box_, 5s));

  // Ctrl+C copies the box's text, as desktop message boxes do.
  c.PressKey("Ctrl+c");
  const auto text = c.ReadClipboard(5s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("widget-probe\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("the probe failed on purpose\n"), std::string::npos) << *text;

  // The window underneath takes no clicks, keys or close requests, but still repaints its
  // button. (A click or key that got through would fail again inside the box's loop.)
  ClickButton();
  ASSERT_TRUE(c.Focus(window_));
  c.PressKey("Return");
  ASSERT_TRUE(c.Focus(box_));
  c.SendDeleteWindow(window_);
  const auto overlay = c.MapOverlay({window->x + kButton.x - 5, window->y, 100, 50}, clBlack);
  overlay->Unmap();
  EXPECT_TRUE(WaitUntil([&] { return FacePixel() == kFaceNormal; }, 5s));
  c.PressKey("Return");
  ASSERT_TRUE(WaitForLine("ok"));
  EXPECT_TRUE(WaitUntil([&] { return !c.Exists(box_); }, 5s));
  EXPECT_TRUE(program().Running());
  EXPECT_EQ(program().Stdout(), "ok\n");
}

// Ctrl+C goes by the key, under any layout: the key's letter in the first group where it has a
// Latin one, else its place on a US keyboard. Keys by their key codes (evdev's + 8).
struct ShortcutCase {
  const char* name;
  const char* layouts;
  int group;
  const char* key;
  bool copies;
};
void PrintTo(const ShortcutCase& c, std::ostream* out) {
  *out << c.name;
}

class ProbeShortcut : public ProbeErrorBox, public ::testing::WithParamInterface<ShortcutCase> {};

INSTANTIATE_TEST_SUITE_P(
    Layout, ProbeShortcut,
    ::testing::Values(ShortcutCase{"RussianAloneByTheUsPlace", "ru", 0, "#54", true},
                      ShortcutCase{"SecondGroupRussian", "us,ru", 1, "#54", true},
                      ShortcutCase{"NotCInAnyGroup", "us,ru", 1, "#53", false},
                      ShortcutCase{"DvorakByItsLetter", "us(dvorak)", 0, "#31", true},
                      ShortcutCase{"DvorakNotByTheUsPlace", "us(dvorak)", 0, "#54", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ProbeShortcut, CopiesByTheKey) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const ShortcutCase& c = GetParam();
  client().SetLayouts(session_->server.Display(), c.layouts, c.group);
  client().PressKey(std::string("Ctrl+") + c.key);
  const auto text = client().ReadClipboard(c.copies ? 5s : 1500ms);
  if (c.copies) {
    ASSERT_TRUE(text) << "nothing copied; stderr: " << program().Stderr();
    EXPECT_NE(text->find("the probe failed on purpose\n"), std::string::npos) << *text;
  } else {
    EXPECT_FALSE(text) << *text;
  }
  EXPECT_TRUE(program().Running());
}

// Started by a launcher with startup notification, the window carries the launch's id and the
// launch is ended with the "remove" message once the window is up; started without, neither.
TEST(Startup, EndsTheLaunchItWasGivenOnceTheWindowIsUp) {
  for (const bool launched : {true, false}) {
    SCOPED_TRACE(launched ? "with DESKTOP_STARTUP_ID" : "without");
    XServer server;
    Client listener(server.Display());
    listener.ListenForStartupMessages();
    const std::string id = "launcher \"carpet\" 7_TIME42";
    Process program({PROBE_PROGRAM}, server.Display(),
                    launched ? std::vector<std::string>{"DESKTOP_STARTUP_ID=" + id}
                             : std::vector<std::string>{});
    Client client(server.Display());
    const auto window = client.WaitForWindow("Form1", 10s);
    ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
    const auto message = listener.NextStartupMessage(launched ? 5s : 1s);
    if (launched) {
      EXPECT_EQ(client.TextProperty(*window, "_NET_STARTUP_ID"), id);
      EXPECT_EQ(message,
                std::optional<std::string>("remove: ID=launcher\\ \\\"carpet\\\"\\ 7_TIME42"));
    } else {
      EXPECT_EQ(client.TextProperty(*window, "_NET_STARTUP_ID"), "");
      EXPECT_FALSE(message) << *message;
    }
  }
}

// Losing the server: the program must say so in one line and end, not hang.
struct LossCase {
  const char* name;
  enum { kServerDies, kWindowDestroyed, kConnectionKilled } how;
  const char* message;
};
void PrintTo(const LossCase& c, std::ostream* out) {
  *out << c.name;
}

class ProbeLoss : public ::testing::TestWithParam<LossCase> {};

INSTANTIATE_TEST_SUITE_P(Connection, ProbeLoss,
                         ::testing::Values(LossCase{"ServerDies", LossCase::kServerDies,
                                                    "lost the connection to the X server"},
                                           LossCase{"WindowDestroyedByAnotherClient",
                                                    LossCase::kWindowDestroyed,
                                                    "was destroyed by another client"},
                                           LossCase{"ConnectionKilled", LossCase::kConnectionKilled,
                                                    "lost the connection to the X server"}),
                         [](const auto& info) { return info.param.name; });

TEST_P(ProbeLoss, EndsTheProgramWithOneLine) {
  XServer server;
  Process program({PROBE_PROGRAM}, server.Display());
  {
    // Closed before the server goes, so that this test does not lose its connection too.
    Client client(server.Display());
    const auto window = client.WaitForWindow("Form1", 10s);
    ASSERT_TRUE(window);
    if (GetParam().how == LossCase::kWindowDestroyed) client.DestroyWindow(*window);
    if (GetParam().how == LossCase::kConnectionKilled) client.KillClient(*window);
  }
  if (GetParam().how == LossCase::kServerDies) server.Kill();
  const auto code = program.Wait(5s);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 1);
  const std::string error = program.Stderr();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

}  // namespace
}  // namespace gui
