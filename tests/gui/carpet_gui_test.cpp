// The carpet program as a user meets it: its window, a press of the button, repaints, keys,
// resizing, closing, no display, and the error box.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "fixture.h"
#include "forms/exit_codes.h"
#include "paint/error_icon.h"

namespace gui {
namespace {

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

// The rectangle of the client area that the button covers.
constexpr TRect kButtonRect{kButton.x, kButton.y, kButton.x + kButton.width,
                            kButton.y + kButton.height};

class Carpet : public ::testing::Test {
 protected:
  void Start(const char* program = CARPET_PROGRAM) {
    session_ = std::make_unique<Session>(std::vector<std::string>{program});
    const auto found = client().WaitForWindow("Form1", 10s);
    ASSERT_TRUE(found) << "no window; stderr: " << session_->program.Stderr();
    window_ = *found;
  }

  Client& client() { return session_->client; }
  Process& program() { return session_->program; }
  void Press() { client().Click(window_, kButtonMidX, kButtonMidY); }
  std::string WaitForPaintArea(const TRaster& want) {
    return WaitForPicture(client(), window_, kPaintArea, want);
  }
  // Everything of the client area but the button and the paint area shows the background.
  void ExpectPlainAround() {
    auto got = client().Capture(window_, {0, 0, kClient.width, kClient.height});
    ASSERT_TRUE(got);
    got->Fill(kButtonRect, kBackground);
    got->Fill(kPaintArea, kBackground);
    EXPECT_EQ(Diff(Plain(kClient.width, kClient.height), *got), "");
  }

  std::unique_ptr<Session> session_;
  WindowId window_ = 0;
};

TEST_F(Carpet, OpensWithItsButtonAtTheDesignedPlaceAndSize) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(kClient));
  const auto children = client().Children(window_);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].second, kButton);
  // The button covers exactly its rectangle: its border pixels differ from the background just
  // outside it.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto got = client().Capture(
            window_, {kButton.x - 1, kButton.y - 1, kButtonRect.Right + 1, kButtonRect.Bottom + 1});
        if (!got) return false;
        const int w = got->Width(), h = got->Height();
        for (int x = 0; x < w; ++x) {
          for (int y = 0; y < h; ++y) {
            const bool outside = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool border = !outside && (x == 1 || y == 1 || x == w - 2 || y == h - 2);
            if (outside && got->Pixel(x, y) != kBackground) return false;
            if (border && got->Pixel(x, y) == kBackground) return false;
          }
        }
        return true;
      },
      5s));
  // The paint area has no background of its own: before a press it shows the window's.
  EXPECT_EQ(WaitForPaintArea(Plain(503, 463)), "");
  ExpectPlainAround();
}

TEST_F(Carpet, APressDrawsTheCarpetPixelForPixel) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press();
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
  ExpectPlainAround();
}

// Screens whose default visual is not 24-bit TrueColor: the window and a press show the same
// picture, as exactly as the visual can show its colours.
struct ScreenCase {
  const char* name;
  int depth;
  std::vector<std::string> options;
};
void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetScreens : public ::testing::TestWithParam<ScreenCase> {};

INSTANTIATE_TEST_SUITE_P(Visuals, CarpetScreens,
                         ::testing::Values(ScreenCase{"DirectColor", 24, {"-cc", "5"}},
                                           ScreenCase{"Depth16", 16, {}},
                                           ScreenCase{"Depth15", 15, {}},
                                           ScreenCase{"Depth30", 30, {}},
                                           ScreenCase{"PseudoColor", 8, {"-cc", "3"}}),
                         [](const auto& info) { return info.param.name; });

TEST_P(CarpetScreens, APressDrawsTheCarpet) {
  Session session({CARPET_PROGRAM}, GetParam().depth, GetParam().options);
  Client& client = session.client;
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << session.program.Stderr();
  const auto plain = client.AsShown(*window, Plain(kClient.width, kClient.height));
  const auto carpet = client.AsShown(*window, CarpetPicture());
  ASSERT_TRUE(plain && carpet);
  // The background left of the button, then the press.
  EXPECT_EQ(WaitForPicture(client, *window, {0, 0, kPaintArea.Left, kClient.height},
                           Cut(*plain, {0, 0, kPaintArea.Left, kClient.height})),
            "");
  client.Click(*window, kButtonMidX, kButtonMidY);
  EXPECT_EQ(WaitForPicture(client, *window, kPaintArea, *carpet), "");
  EXPECT_EQ(session.program.Stderr(), "");
}

// The error box's icon goes to the screen through an image in the window's visual: on each
// visual it shows the raster as exactly as the visual can.
TEST_P(CarpetScreens, TheErrorBoxShowsItsIcon) {
  Session session({NODC_PROGRAM}, GetParam().depth, GetParam().options);
  Client& client = session.client;
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << session.program.Stderr();
  client.Click(*window, kButtonMidX, kButtonMidY);
  const auto box =
      client.WaitForWindow([&](WindowId w) { return client.TransientFor(w) == *window; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << session.program.Stderr();
  const auto icon = client.AsShown(*box, DrawErrorIcon(32, clWhite));
  ASSERT_TRUE(icon);
  EXPECT_EQ(WaitForPicture(client, *box, {24, 24, 56, 56}, *icon, 5s), "");
}

// With no window manager, on a screen too small for the designed place, the window moves by the
// least amount that brings it on the screen, its top-left corner first, and keeps its size.
struct PlacementCase {
  const char* name;
  int screen_width, screen_height;
  Geometry client;
  std::vector<std::string> options = {};  // for Xvfb
};
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetPlacement : public ::testing::TestWithParam<PlacementCase> {};

INSTANTIATE_TEST_SUITE_P(
    Screens, CarpetPlacement,
    ::testing::Values(PlacementCase{"BigEnough", 1280, 1024, kClient},
                      PlacementCase{"JustBigEnough", 910, 669, kClient},
                      PlacementCase{"Screen800x600", 800, 600, {199, 117, 601, 483}},
                      PlacementCase{"Screen640x480", 640, 480, {39, 0, 601, 483}},
                      PlacementCase{"NarrowerThanTheWindow", 500, 800, {0, 186, 601, 483}},
                      PlacementCase{
                          "NoRandR", 800, 600, {199, 117, 601, 483}, {"-extension", "RANDR"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetPlacement, KeepsTheWindowOnTheScreen) {
  XServer server(GetParam().screen_width, GetParam().screen_height, 24, GetParam().options);
  Client client(server.Display());
  Process program({CARPET_PROGRAM}, server.Display());
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  EXPECT_EQ(client.GetGeometry(*window), std::optional<Geometry>(GetParam().client));
  EXPECT_EQ(program.Stderr(), "");
}

// On a screen of two monitors, the window goes inside the one it overlaps most.
struct MonitorsCase {
  const char* name;
  std::vector<Geometry> monitors;
  Geometry client;
};
void PrintTo(const MonitorsCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetMonitors : public ::testing::TestWithParam<MonitorsCase> {};

// Twenty monitors: seventeen small ones in a row along the top, which the window overlaps
// none of, then the one it lands on, then two more.
std::vector<Geometry> TwentyMonitors() {
  std::vector<Geometry> monitors;
  for (int i = 0; i < 17; ++i) monitors.push_back({i * 100, 0, 100, 100});
  monitors.push_back({0, 200, 800, 600});
  monitors.push_back({1700, 0, 300, 300});
  monitors.push_back({1700, 300, 300, 300});
  return monitors;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CarpetMonitors,
    ::testing::Values(
        MonitorsCase{
            "MostlyOnTheLeftOne", {{0, 0, 800, 600}, {800, 0, 1200, 1024}}, {199, 117, 601, 483}},
        MonitorsCase{
            "MostlyOnTheRightOne", {{0, 0, 400, 1024}, {400, 0, 1600, 1024}}, {400, 186, 601, 483}},
        MonitorsCase{"TheEighteenthOfTwenty", TwentyMonitors(), {199, 200, 601, 483}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetMonitors, PlaceTheWindowOnOne) {
  XServer server(2000, 1024);
  Client client(server.Display());
  ASSERT_TRUE(client.SetMonitors(GetParam().monitors));
  Process program({CARPET_PROGRAM}, server.Display());
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  EXPECT_EQ(client.GetGeometry(*window), std::optional<Geometry>(GetParam().client));
}

// The work area that counts is the current desktop's: here the second desktop's, which keeps a
// panel of 300 pixels at the top.
TEST(CarpetWorkArea, IsTheCurrentDesktops) {
  XServer server(1280, 1024);
  Client client(server.Display());
  client.SetCardinals(client.Root(), "_NET_WORKAREA", {0, 0, 1280, 1024, 0, 300, 1280, 724});
  client.SetCardinals(client.Root(), "_NET_CURRENT_DESKTOP", {1});
  Process program({CARPET_PROGRAM}, server.Display());
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; stderr: " << program.Stderr();
  EXPECT_EQ(client.GetGeometry(*window), std::optional<Geometry>({309, 300, 601, 483}));
}

// A current desktop that _NET_WORKAREA has no entry for, as when the window manager has just
// changed the number of desktops, or a value no desktop has: no work area, and the window goes
// where it would without one. The entries both keep a panel of 300 pixels at the top, so the
// window at 186 shows that none of them was taken.
class CarpetWorkAreaDesktop : public ::testing::TestWithParam<long> {};

INSTANTIATE_TEST_SUITE_P(PastTheEntries, CarpetWorkAreaDesktop,
                         ::testing::Values(2, 5, 0xFFFFFFFF, 0x40000001),
                         [](const auto& info) { return "Desktop" + std::to_string(info.param); });

TEST_P(CarpetWorkAreaDesktop, MeansNoWorkArea) {
  XServer server(1280, 1024);
  Client client(server.Display());
  client.SetCardinals(client.Root(), "_NET_WORKAREA", {0, 300, 1280, 724, 0, 300, 1280, 724});
  client.SetCardinals(client.Root(), "_NET_CURRENT_DESKTOP", {GetParam()});
  Process program({CARPET_PROGRAM}, server.Display());
  const auto window = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(window) << "no window; exit " << program.Wait(0ms).value_or(-1)
                      << ", stderr: " << program.Stderr();
  EXPECT_EQ(client.GetGeometry(*window), std::optional<Geometry>(kClient));
  EXPECT_EQ(program.Stderr(), "");
}

TEST_F(Carpet, ARepaintWipesExactlyWhatItExposesAndAPressDrawsAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press();
  ASSERT_EQ(WaitForPaintArea(CarpetPicture()), "");
  const auto button = client().Capture(window_, kButtonRect);
  ASSERT_TRUE(button);

  // Another window over part of the picture and the button, then away again.
  const TRect covered{300, 0, 560, 200};  // client coordinates
  client()
      .MapOverlay({kClient.x + covered.Left, kClient.y + covered.Top, covered.Right - covered.Left,
                   covered.Bottom - covered.Top},
                  RGBToColor(255, 0, 0))
      ->Unmap();

  TRaster wiped = CarpetPicture();
  wiped.Fill({covered.Left - kPaintArea.Left, covered.Top - kPaintArea.Top,
              covered.Right - kPaintArea.Left, covered.Bottom - kPaintArea.Top},
             kBackground);
  EXPECT_EQ(WaitForPaintArea(wiped), "");
  EXPECT_EQ(WaitForPicture(client(), window_, kButtonRect, *button), "") << "button not repainted";

  Press();
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
}

TEST_F(Carpet, ResizingMovesAndResizesNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press();
  ASSERT_EQ(WaitForPaintArea(CarpetPicture()), "");
  auto button_is_in_place = [&] {
    const auto children = client().Children(window_);
    return children.size() == 1 && children[0].second == kButton;
  };

  // Growing keeps the picture where it is and shows the background in the new part.
  ASSERT_TRUE(client().Resize(window_, 800, 600));
  EXPECT_TRUE(button_is_in_place());
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
  EXPECT_EQ(WaitForPicture(client(), window_, {kClient.width, 0, 800, 600},
                           Plain(800 - kClient.width, 600)),
            "");
  EXPECT_EQ(WaitForPicture(client(), window_, {0, kClient.height, 800, 600},
                           Plain(800, 600 - kClient.height)),
            "");

  // Shrinking below the button and growing back: what was cut off comes back as background.
  ASSERT_TRUE(client().Resize(window_, 300, 200));
  EXPECT_TRUE(button_is_in_place());
  ASSERT_TRUE(client().Resize(window_, kClient.width, kClient.height));
  EXPECT_TRUE(button_is_in_place());
  TRaster kept = CarpetPicture();
  kept.Fill({300 - kPaintArea.Left, 0, kept.Width(), kept.Height()}, kBackground);
  kept.Fill({0, 200 - kPaintArea.Top, kept.Width(), kept.Height()}, kBackground);
  EXPECT_EQ(WaitForPaintArea(kept), "");
  Press();
  EXPECT_EQ(WaitForPaintArea(CarpetPicture()), "");
}

TEST_F(Carpet, ClosingTheWindowEndsWithExitCodeZero) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Press();
  ASSERT_EQ(WaitForPaintArea(CarpetPicture()), "");
  client().SendDeleteWindow(window_);
  EXPECT_EQ(program().Wait(5s), std::optional<int>(0));
  EXPECT_EQ(program().Stderr(), "");
}

// Without a display the program cannot start: it says which display in one line and ends
// with the start-up error code.
struct NoDisplayCase {
  const char* name;
  const char* display;  // empty: DISPLAY unset
  const char* named;
};
void PrintTo(const NoDisplayCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetNoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

INSTANTIATE_TEST_SUITE_P(Start, CarpetNoDisplay,
                         ::testing::Values(NoDisplayCase{"NoServer", ":9999", "\":9999\""},
                                           NoDisplayCase{"Unset", "", "DISPLAY"},
                                           NoDisplayCase{"ControlBytes", "\x1b]0;PWNED\a:9999",
                                                         "\"\\x1b]0;PWNED\\x07:9999\""}),
                         [](const auto& info) { return info.param.name; });

TEST_P(CarpetNoDisplay, EndsWith217AndOneLine) {
  struct stat socket_file;
  ASSERT_NE(stat("/tmp/.X11-unix/X9999", &socket_file), 0) << "display :9999 exists here";
  Process program({CARPET_PROGRAM}, GetParam().display);
  ASSERT_EQ(program.Wait(10s), std::optional<int>(kExitStartupError));
  const std::string error = program.Stderr();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find(GetParam().named), std::string::npos) << error;
  // The name is quoted with its control bytes escaped: none reaches the terminal.
  EXPECT_TRUE(std::none_of(error.begin(), error.end() - 1, [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  })) << error;
}

// CARPET_BACKEND forces a back end: an unknown one is a start-up error that lists the known
// ones, with what came from outside escaped; headless is the tests' own, unknown to the program.
TEST(CarpetBackend, AnUnknownNameIsAStartUpErrorListingTheKnownOnes) {
  XServer server;
  Process program({CARPET_PROGRAM}, server.Display(), {"CARPET_BACKEND=gdi\x1b]0;x\x07"});
  ASSERT_EQ(program.Wait(10s), std::optional<int>(217));
  const std::string error = program.Stderr();
  EXPECT_NE(error.find("unknown back end \"gdi\\x1b]0;x\\x07\" in CARPET_BACKEND"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("this program has " BACKEND_NAMES "\n"), std::string::npos) << error;
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
}

TEST(CarpetBackend, HeadlessIsUnknown) {
  Process program({CARPET_PROGRAM}, "", {"CARPET_BACKEND=headless"});
  EXPECT_EQ(program.Wait(10s), std::optional<int>(217));
  EXPECT_NE(program.Stderr().find("unknown back end \"headless\""), std::string::npos)
      << program.Stderr();
}

// A press with no drawing context to be had: the error box comes up over the window.
class CarpetErrorBox : public Carpet {
 protected:
  void PressForBox() {
    Press();
    const auto box =
        client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
    ASSERT_TRUE(box) << "no error box; stderr: " << program().Stderr();
    box_ = *box;
    ASSERT_TRUE(WaitUntil([&] { return client().FocusedWindow() == box_; }, 5s));
  }
  std::pair<WindowId, WindowId> OkAndCancel() {
    const auto children = client().Children(box_);
    EXPECT_EQ(children.size(), 2u);
    if (children.size() != 2) return {0, 0};
    return {children[0].first, children[1].first};
  }

  WindowId box_ = 0;
};

TEST_F(CarpetErrorBox, NamesTheFailureAndOkKeepsTheWindowWorking) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  ASSERT_NO_FATAL_FAILURE(PressForBox());
  client().PressKey("Ctrl+c");
  const auto text = client().ReadClipboard(5s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nError creating device context for Form1.TForm1\n"), std::string::npos)
      << *text;

  client().PressKey("Return");
  EXPECT_TRUE(WaitUntil([&] { return !client().Exists(box_); }, 5s));
  EXPECT_TRUE(program().Running());
  EXPECT_EQ(WaitForPaintArea(Plain(503, 463)), "");

  // Again, answered with the mouse this time.
  ASSERT_NO_FATAL_FAILURE(PressForBox());
  client().Click(OkAndCancel().first, 30, 12);
  EXPECT_TRUE(WaitUntil([&] { return !client().Exists(box_); }, 5s));
  EXPECT_TRUE(program().Running());
  client().SendDeleteWindow(window_);
  EXPECT_EQ(program().Wait(5s), std::optional<int>(0));
}

// The error icon at the margin, as desktop message boxes show it, and the message to its right,
// the one line centred on it.
TEST_F(CarpetErrorBox, ShowsTheErrorIconWithTheMessageBesideIt) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  ASSERT_NO_FATAL_FAILURE(PressForBox());
  constexpr TRect kIcon{24, 24, 56, 56};
  const auto icon = client().AsShown(box_, DrawErrorIcon(32, clWhite));
  ASSERT_TRUE(icon);
  EXPECT_EQ(WaitForPicture(client(), box_, kIcon, *icon, 5s), "");

  // The text: the dark pixels of the message area other than the icon's.
  const auto box = client().GetGeometry(box_);
  ASSERT_TRUE(box);
  const auto message = client().Capture(box_, {0, 0, box->width, kIcon.Bottom + 24});
  ASSERT_TRUE(message);
  int left = box->width, right = -1, top = message->Height(), bottom = -1;
  for (int y = 0; y < message->Height(); ++y) {
    for (int x = 0; x < box->width; ++x) {
      if (x >= kIcon.Left && x < kIcon.Right && y >= kIcon.Top && y < kIcon.Bottom) continue;
      if ((message->Pixel(x, y) >> 8 & 0xFF) >= 128) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "no message text";
  EXPECT_GE(left, kIcon.Right + 12);
  EXPECT_LE(right, box->width - 24);
  EXPECT_NEAR((top + bottom + 1) / 2.0, (kIcon.Top + kIcon.Bottom) / 2.0, 3.0);
}

class CarpetErrorBoxCancel : public CarpetErrorBox,
                             public ::testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(Answers, CarpetErrorBoxCancel, ::testing::Values("Escape", "CancelButton"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(CarpetErrorBoxCancel, EndsTheProgramWithExitCodeZero) {
  ASSERT_NO_FATAL_FAILURE(Start(NODC_PROGRAM));
  ASSERT_NO_FATAL_FAILURE(PressForBox());
  if (std::string_view(GetParam()) == "Escape") {
    client().PressKey("Escape");
  } else {
    client().Click(OkAndCancel().second, 30, 12);
  }
  EXPECT_EQ(program().Wait(5s), std::optional<int>(0));
}

}  // namespace
}  // namespace gui
