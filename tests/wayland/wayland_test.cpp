// The carpet program on a Wayland compositor as a user meets it: a press by the pointer and by
// the keys, a resize, closing, the error box, a lost compositor, a scaled output, and the
// choice of back end; through a wire proxy, a protocol error and a compositor that leaves the
// frames to the program.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "clipboard_reader.h"
#include "paint/error_icon.h"
#include "wayland_fixture.h"

namespace wl_test {
namespace {

using gui::kBackground;
using gui::kButton;
using gui::kClient;

// A press draws the whole picture, pixel for pixel as the raster draws it, and nothing outside
// the paint area changes. (What else clicks the button is tested on every back end alike, in
// tests/widgets.)
TEST_F(Wayland, APressDrawsTheWholePicturePixelForPixel) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  EXPECT_EQ(window_.width, kClient.width);
  EXPECT_EQ(window_.height, kClient.height);
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
}

TEST_F(Wayland, AtScaleTwoEveryPixelIsATwoByTwoBlock) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM, 2));
  const auto before = compositor_->Capture(window_);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->Width(), 2 * kClient.width);
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "");
}

// A scale change on the way means new buffers at the new scale: the picture is gone there too,
// and the next press draws it in 2 x 2 blocks.
TEST_F(Wayland, AScaleChangeWipesThePictureAndTheNextPressDrawsAtTheNewScale) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  ClickButton();
  ASSERT_EQ(WaitForClientArea(true), "");

  ASSERT_TRUE(compositor_->Swaymsg({"output", "HEADLESS-1", "scale", "2"}));
  compositor_->SetScale(2);
  // The output is half as wide in logical pixels now: the window goes back inside it.
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "move", "position", "center"}));
  ASSERT_TRUE(gui::WaitUntil(
      [&] {
        const auto found = compositor_->WaitForWindow("Form1", 1s);
        if (found) window_ = *found;
        const auto got = found ? compositor_->Capture(window_) : std::nullopt;
        return got && got->Width() == 2 * kClient.width;
      },
      5s));
  EXPECT_EQ(WaitForClientArea(false), "");
  input_->Move(compositor_->LayoutWidth() - 1, compositor_->LayoutHeight() - 1);
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "");
}

// A new size means a new buffer: the picture is gone, the button stays where it was, and the
// next press draws the same picture again.
TEST_F(Wayland, AResizeWipesThePictureAndTheNextPressDrawsItAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  ClickButton();
  ASSERT_EQ(WaitForClientArea(true), "");

  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "resize", "set", "700", "560"}));
  ASSERT_TRUE(gui::WaitUntil(
      [&] {
        const auto found = compositor_->WaitForWindow("Form1", 1s);
        if (found) window_ = *found;
        return found && found->width == 700 && found->height == 560;
      },
      5s));
  EXPECT_EQ(WaitForClientArea(false), "");
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "");
}

TEST_F(Wayland, ClosingFromTheCompositorEndsWithZero) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

TEST_F(Wayland, ALostCompositorEndsWithOneLineAndExitCodeOne) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  ClickButton();
  ASSERT_EQ(WaitForClientArea(true), "");
  compositor_->Kill();
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(1));
  const std::string error = program_->Stderr();
  EXPECT_NE(error.find(": lost the connection to the Wayland compositor \"wayland-1\""),
            std::string::npos)
      << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// Closing takes the window off the screen before the program ends: its role and its surface are
// destroyed on the wire, not left for the compositor to find when the connection closes, which
// comes only once the process has ended.
TEST_F(Wayland, ClosingDestroysTheWindowBeforeTheConnectionCloses) {
  Launch(CARPET_PROGRAM, 1, WireProxy::Rewrite{});
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  const auto surface = proxy_->ObjectOf("wl_surface");  // the main window's, the first made
  const auto toplevel = proxy_->ObjectOf("xdg_toplevel");
  ASSERT_TRUE(surface && toplevel);
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
  const auto destroyed = [&](std::string_view interface, std::uint32_t id) {
    const std::vector<WireMessage> requests = proxy_->Requests(interface);
    return std::any_of(requests.begin(), requests.end(),
                       [&](const WireMessage& m) { return m.object == id && m.opcode == 0; });
  };
  // The proxy may still be passing the last requests on.
  EXPECT_TRUE(gui::WaitUntil(
      [&] { return destroyed("xdg_toplevel", *toplevel) && destroyed("wl_surface", *surface); },
      2s));
}

// A protocol error from the compositor ends the program like a lost compositor, the one line
// naming the object the error was about.
TEST_F(Wayland, AProtocolErrorEndsWithOneLineNamingTheObject) {
  Launch(CARPET_PROGRAM, 1, WireProxy::Rewrite{});
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  const auto wm_base = proxy_->ObjectOf("xdg_wm_base");
  ASSERT_TRUE(wm_base);
  // wl_display.error: the object, the interface's error code (unresponsive), a message.
  proxy_->Inject(WireMessage{1, 0}.Uint(*wm_base).Uint(6).String("no answer to the ping"));
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(1));
  EXPECT_EQ(program_->Stderr(),
            std::filesystem::path(CARPET_PROGRAM).filename().string() +
                ": lost the connection to the Wayland compositor \"wayland-proxy\" (protocol "
                "error 6 on xdg_wm_base@" +
                std::to_string(*wm_base) + ")\n");
}

// The error box of a press that gets no drawing context: OK goes on (and the window under the
// box took no click meanwhile), Cancel ends the program with 0.
class ErrorBox : public Wayland, public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Answer, ErrorBox, ::testing::Values("Enter", "Escape"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(ErrorBox, OkGoesOnAndCancelEnds) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  ClickButton();
  const auto box = WaitForBox();
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  const auto rect = compositor_->WaitForWindow(*box, 5s);
  ASSERT_TRUE(rect);
  // The error icon stands at the margin, beside the message.
  const TRaster icon = DrawErrorIcon(32, clWhite);
  std::string icon_diff = "not captured";
  gui::WaitUntil(
      [&] {
        const auto shown = compositor_->Capture(*rect);
        icon_diff = shown ? gui::Diff(icon, gui::Cut(*shown, {24, 24, 56, 56})) : "not captured";
        return icon_diff.empty();
      },
      5s);
  EXPECT_EQ(icon_diff, "");
  // The box is modal: a press on the window underneath, and a key to it once the click gave it
  // the keyboard, bring no second box. Then the box gets the keyboard back.
  ClickButton();
  input_->PressKey(KEY_ENTER);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(compositor_->Titles().size(), 2u);
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"" + *box + "\"]", "focus"}));

  const bool ok = std::string_view(GetParam()) == "Enter";
  input_->PressKey(ok ? KEY_ENTER : KEY_ESC);
  if (ok) {
    EXPECT_TRUE(gui::WaitUntil([&] { return !compositor_->HasWindow(*box); }, 5s));
    EXPECT_TRUE(program_->Running());
    EXPECT_EQ(WaitForClientArea(false), "");
    // And the next press brings the box again.
    ClickButton();
    EXPECT_TRUE(WaitForBox());
  } else {
    EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
  }
}

// Two presses of a key that clicks, read by the program at once: the first click's error brings
// the box, and the second, which came to the window before the box did, does not answer it.
class TwoPressesInOneRead : public Wayland, public ::testing::WithParamInterface<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Of, TwoPressesInOneRead, ::testing::Values(KEY_ENTER, KEY_SPACE),
                         [](const auto& info) {
                           return info.param == KEY_ENTER ? "Enter" : "Space";
                         });

TEST_P(TwoPressesInOneRead, BringOneBoxThatWaitsForItsOwnAnswer) {
  Launch(NODC_PROGRAM, 1, WireProxy::Rewrite{});
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  const auto keyboard = proxy_->ObjectOf("wl_keyboard");
  ASSERT_TRUE(keyboard);
  // wl_keyboard.key: serial, time, key, state; to the main window, which has the keyboard.
  std::vector<WireMessage> keys;
  for (std::uint32_t i = 0; i < 4; ++i) {
    keys.push_back(WireMessage{*keyboard, 3, {1000 + i, 1, GetParam(), (i + 1) % 2}});
  }
  proxy_->Inject(std::move(keys));
  const auto box = WaitForBox();
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(compositor_->Titles().size(), 2u);
  EXPECT_EQ(program_->Stderr(), "");
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"" + *box + "\"]", "focus"}));
  input_->PressKey(KEY_ESC);
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

// A caption longer than a Wayland message carries (the stored form's is "Form1 " and then
// U+1D11E, four bytes, 100,000 times): the title is cut to what the message takes, between
// characters, and the window works, with its button's caption of 400,000 letters too.
TEST_F(Wayland, ATitleLongerThanAMessageIsCutBetweenCharacters) {
  Launch(LONGCAPTIONS_PROGRAM, 1);
  std::string title;
  ASSERT_TRUE(gui::WaitUntil(
      [&] {
        for (const std::string& t : compositor_->Titles()) {
          if (t.starts_with("Form1 ")) title = t;
        }
        return !title.empty();
      },
      10s))
      << "no window; stderr: " << program_->Stderr();
  // 4096 bytes less the header, the length and the NUL.
  EXPECT_LE(title.size(), 4083u);
  EXPECT_GT(title.size(), 4083u - 4);
  std::string whole_characters = "Form1 ";
  while (whole_characters.size() < title.size()) whole_characters += "\xF0\x9D\x84\x9E";
  EXPECT_EQ(title, whole_characters);

  ASSERT_NO_FATAL_FAILURE(WaitForForm(title));
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
  ASSERT_TRUE(compositor_->Swaymsg({"[pid=" + std::to_string(program_->Pid()) + "]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

// Ctrl+C and Ctrl+Insert in the error box put its text on the clipboard, offered as UTF-8 text
// under each name other clients ask by.
class CopyFromTheBox : public Wayland,
                       public ::testing::WithParamInterface<std::pair<unsigned, const char*>> {};

INSTANTIATE_TEST_SUITE_P(With, CopyFromTheBox,
                         ::testing::Values(std::pair{KEY_C, "text/plain;charset=utf-8"},
                                           std::pair{KEY_INSERT, "UTF8_STRING"}),
                         [](const auto& info) {
                           return info.param.first == KEY_C ? "CtrlC" : "CtrlInsert";
                         });

TEST_P(CopyFromTheBox, OffersItsTextToAClientThatPastes) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  ClickButton();
  const auto box = WaitForBox();
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"" + *box + "\"]", "focus"}));
  input_->Key(KEY_LEFTCTRL, true);
  input_->PressKey(GetParam().first);
  input_->Key(KEY_LEFTCTRL, false);

  ClipboardReader reader(*compositor_);
  const auto selection = reader.Read(GetParam().second, 5s);
  ASSERT_TRUE(selection) << "nothing on the clipboard; stderr: " << program_->Stderr();
  for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) {
    EXPECT_NE(std::find(selection->types.begin(), selection->types.end(), type),
              selection->types.end())
        << type;
  }
  ASSERT_TRUE(selection->text);
  const std::string rule = "---------------------------\n";
  EXPECT_EQ(selection->text->rfind(rule + *box + "\n" + rule, 0), 0u) << *selection->text;
  EXPECT_TRUE(selection->text->ends_with(rule + "OK   Cancel   \n" + rule)) << *selection->text;
  EXPECT_TRUE(program_->Running());
}

// Without a usable font, none installed or no room to load the font configuration, the box's
// message and both of its buttons still show text: our own bitmap face.
class BoxWithoutAFont
    : public Wayland,
      public ::testing::WithParamInterface<std::pair<const char*, std::vector<std::string>>> {};

INSTANTIATE_TEST_SUITE_P(
    When, BoxWithoutAFont,
    ::testing::Values(std::pair{"NoFontInstalled", std::vector<std::string>{}},
                      std::pair{"LittleAddressSpace",
                                std::vector<std::string>{
                                    "prlimit", "--as=" + std::to_string(48 << 20), "--"}}),
    [](const auto& info) { return std::string(info.param.first); });

// How many dark pixels, as text is, the area of shot holds.
int DarkPixels(const TRaster& shot, const TRect& area) {
  int dark = 0;
  for (int y = std::max(0, area.Top); y < std::min(shot.Height(), area.Bottom); ++y) {
    for (int x = std::max(0, area.Left); x < std::min(shot.Width(), area.Right); ++x) {
      const std::uint32_t p = shot.Pixel(x, y);
      if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) < 300) ++dark;
    }
  }
  return dark;
}

TEST_P(BoxWithoutAFont, ShowsTheMessageAndBothCaptions) {
#if defined(__SANITIZE_ADDRESS__)
  if (!GetParam().second.empty()) GTEST_SKIP() << "the address sanitizer needs more room";
#endif
  // A font configuration that knows no font directory.
  char dir[] = "/tmp/carpet-no-fonts-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string config = std::string(dir) + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir
                        << "</cachedir></fontconfig>\n";
  compositor_ = std::make_unique<Compositor>();
  input_ = std::make_unique<Input>(*compositor_);
  std::vector<std::string> argv = GetParam().second;
  argv.push_back(BADFORM_PROGRAM);
  std::vector<std::string> environment = compositor_->Environment();
  if (GetParam().second.empty()) environment.push_back("FONTCONFIG_FILE=" + config);
  program_ = std::make_unique<gui::Process>(argv, "", environment);
  const auto box = WaitForBox(10s);
  ASSERT_TRUE(box) << program_->Stderr();
  const auto rect = compositor_->WaitForWindow(*box, 5s);
  ASSERT_TRUE(rect);
  // The captions lie inside the focus marks, three pixels in from the border.
  const int button_y = rect->height - 11 - 25;
  const int cancel_x = rect->width - 12 - 75, ok_x = cancel_x - 8 - 75;
  const TRect ok{ok_x + 5, button_y + 5, ok_x + 75 - 5, button_y + 25 - 5};
  const TRect cancel{cancel_x + 5, button_y + 5, cancel_x + 75 - 5, button_y + 25 - 5};
  const TRect message{24 + 32 + 12, 24, rect->width - 24, button_y - 11 - 24};
  std::string what = "nothing captured";
  const bool shown = gui::WaitUntil(
      [&] {
        const auto shot = compositor_->Capture(*rect);
        if (!shot) return false;
        const int in_ok = DarkPixels(*shot, ok), in_cancel = DarkPixels(*shot, cancel),
                  in_message = DarkPixels(*shot, message);
        what = "dark pixels: OK " + std::to_string(in_ok) + ", Cancel " +
               std::to_string(in_cancel) + ", message " + std::to_string(in_message);
        return in_ok >= 10 && in_cancel >= 10 && in_message >= 50;
      },
      5s);
  EXPECT_TRUE(shown) << what << "; stderr: " << program_->Stderr();
  input_->PressKey(KEY_ESC);
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0));
  std::filesystem::remove_all(dir);
}

// A stored form that cannot be read ends the start with 217, after the box (with no window to
// own it) is answered; Cancel there ends with 0.
class BrokenForm : public Wayland,
                   public ::testing::WithParamInterface<std::pair<unsigned, int>> {};

INSTANTIATE_TEST_SUITE_P(Answer, BrokenForm,
                         ::testing::Values(std::pair{KEY_ENTER, 217}, std::pair{KEY_ESC, 0}),
                         [](const auto& info) {
                           return info.param.first == KEY_ENTER ? "Ok" : "Cancel";
                         });

TEST_P(BrokenForm, ShowsTheBoxThenEnds) {
  compositor_ = std::make_unique<Compositor>();
  input_ = std::make_unique<Input>(*compositor_);
  program_ = std::make_unique<gui::Process>(std::vector<std::string>{BADFORM_PROGRAM}, "",
                                            compositor_->Environment());
  ASSERT_TRUE(WaitForBox(10s)) << program_->Stderr();
  EXPECT_FALSE(compositor_->HasWindow("Form1"));
  input_->PressKey(GetParam().first);
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(GetParam().second));
}

// Under a tight address-space limit a start-up failure still ends promptly, with few lines: with
// no room for fontconfig the box comes up with captions left out, and where the limit is too
// tight even for that, the program ends with 1.
TEST(ShortOfMemory, AStartUpFailureEndsPromptly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limits leave";
#endif
  for (const long mebibytes : {16, 24, 32, 48, 64, 96, 128, 192}) {
    SCOPED_TRACE(std::to_string(mebibytes) + " MiB");
    Compositor compositor;
    Input input(compositor);
    gui::Process program(
        {"prlimit", "--as=" + std::to_string(mebibytes << 20), "--", BADFORM_PROGRAM}, "",
        compositor.Environment());
    std::optional<std::string> box;
    gui::WaitUntil(
        [&] {
          for (const std::string& title : compositor.Titles()) box = title;
          return box.has_value() || !program.Running();
        },
        5s);
    if (box) input.PressKey(KEY_ENTER);
    const auto exit_code = program.Wait(5s);
    const std::string error = program.Stderr();
    ASSERT_TRUE(exit_code) << "still running; stderr: " << error.substr(0, 400);
    EXPECT_TRUE(*exit_code == 217 || (*exit_code == 1 && !box)) << *exit_code;
    EXPECT_LE(std::count(error.begin(), error.end(), '\n'), 3) << error.substr(0, 400);
  }
}

// CARPET_BACKEND picks the back end whatever runs: Wayland with no compositor is an error at
// start-up that names it, with no X display needed.
TEST(Backend, WaylandForcedWithoutACompositorEndsWith217NamingIt) {
  char pattern[] = "/tmp/carpet-no-compositor-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  gui::Process program({CARPET_PROGRAM}, "",
                       {"CARPET_BACKEND=wayland", std::string("XDG_RUNTIME_DIR=") + pattern,
                        "WAYLAND_DISPLAY=wayland-7"});
  EXPECT_EQ(program.Wait(5s), std::optional<int>(217));
  EXPECT_NE(program.Stderr().find("cannot connect to the Wayland compositor \"wayland-7\""),
            std::string::npos)
      << program.Stderr();
  std::filesystem::remove_all(pattern);
}

TEST(Backend, X11ForcedBesideACompositorIsNotWayland) {
  if (!WITH_X11) GTEST_SKIP() << "the program has no X11 back end";
  Compositor compositor;
  std::vector<std::string> environment = compositor.Environment();
  environment.push_back("CARPET_BACKEND=x11");
  gui::Process program({CARPET_PROGRAM}, "", environment);
  EXPECT_EQ(program.Wait(5s), std::optional<int>(217));
  EXPECT_NE(program.Stderr().find("DISPLAY"), std::string::npos) << program.Stderr();
  EXPECT_FALSE(compositor.HasWindow("Form1"));
}

// Weston draws no frames: libdecor does, around our surface. Weston's headless back end has no
// input devices, so these tests look and end; the pointer and keys are covered on sway.
TEST(Weston, TheWindowComesUpInsideALibdecorFrame) {
  Compositor compositor(1, Compositor::Kind::kWeston);
  gui::Process program({CARPET_PROGRAM}, "", compositor.Environment());
  TRaster shot(0, 0, clBlack);
  const auto button = WaitForButton(compositor, shot);
  ASSERT_TRUE(button) << "no window; stderr: " << program.Stderr();
  EXPECT_EQ(NotFramed(shot, button->first - kButton.x, button->second - kButton.y), "");

  // Losing the compositor ends the program as it does on sway.
  compositor.Kill();
  EXPECT_EQ(program.Wait(2s), std::optional<int>(1));
  EXPECT_NE(program.Stderr().find("lost the connection to the Wayland compositor"),
            std::string::npos)
      << program.Stderr();
}

// The error box with no owner is framed by libdecor too; it waits for its answer. A busy
// compositor may show a frame or two before the box has settled, so the whole look is awaited.
TEST(Weston, TheBoxOfABrokenFormComesUpFramed) {
  Compositor compositor(1, Compositor::Kind::kWeston);
  gui::Process program({BADFORM_PROGRAM}, "", compositor.Environment());
  TRaster shot(0, 0, clBlack);
  std::string what = "no box";
  const bool framed = gui::WaitUntil(
      [&] {
        const auto button = WaitForButton(compositor, shot);
        if (!button) return false;
        // OK, then Cancel to its right.
        if (!FindButton(gui::Cut(shot, {button->first + kButton.width, button->second, shot.Width(),
                                        button->second + kButton.height}))) {
          what = "no Cancel right of OK";
          return false;
        }
        // Up from right of Cancel, clear of the text: the button strip, the white message, then
        // the frame's title bar.
        const int x = button->first + 2 * kButton.width + 8 + 6;
        int y = button->second - 1;
        while (y > 0 && shot.Pixel(x, y) == kBackground) --y;
        const int message_bottom = y;
        while (y > 0 && shot.Pixel(x, y) == ArgbOf(clWhite)) --y;
        what = "message " + std::to_string(message_bottom - y) + " pixels high";
        return message_bottom - y > 40 && shot.Pixel(x, y - 5) != kBackground &&
               shot.Pixel(x, y - 5) != ArgbOf(clWhite);
      },
      10s);
  EXPECT_TRUE(framed) << what << "; stderr: " << program.Stderr();
  EXPECT_TRUE(program.Running());
}

// A compositor that offers to draw frames may answer that the client draws its own, as sway does
// here through a proxy that turns its answer (server side, 2) into client side (1): libdecor
// frames the window then, and the window works inside its frame as it does without one.
TEST_F(Wayland, AClientSideAnswerToDecorationsGetsALibdecorFrame) {
  Launch(CARPET_PROGRAM, 1,
         [](std::string_view interface, WireMessage& event) {
           // zxdg_toplevel_decoration_v1.configure, with the mode.
           if (interface == "zxdg_toplevel_decoration_v1" && event.opcode == 0 &&
               event.args.at(0) == 2)
             event.args[0] = 1;
         },
         // The program ends normally here, where a leak checker (under the address sanitizer) finds
         // what libdecor and the libraries under it keep to the end; telling it apart takes whole
         // stacks.
         {"LSAN_OPTIONS=suppressions=" LIBDECOR_LEAKS ":fast_unwind_on_malloc=0"});
  TRaster shot(0, 0, clBlack);
  std::string framed = "no window";
  gui::WaitUntil(
      [&] {
        const auto button = WaitForButton(*compositor_, shot);
        if (!button) return false;
        window_ = {button->first - kButton.x, button->second - kButton.y, kClient.width,
                   kClient.height};
        framed = NotFramed(shot, window_.x, window_.y);
        return framed.empty();
      },
      10s);
  ASSERT_EQ(framed, "") << program_->Stderr();
  // The compositor counts the frame as part of the window.
  const auto rect = compositor_->WaitForWindow("Form1", 0ms);
  ASSERT_TRUE(rect);
  EXPECT_GT(rect->height, kClient.height);

  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "");
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

}  // namespace
}  // namespace wl_test
