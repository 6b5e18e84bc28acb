// The Windows program under Wine, driven through the X server the way a user would: the window
// and its button, a press drawing the picture pixel for pixel as the raster does, the keyboard,
// closing, the error box, and what a repaint does to the picture. Runs inside the Wine session
// (DISPLAY and WINEPREFIX set); the programs come from the environment:
//   CARPET_EXE, CARPET_NODC_EXE (never gets a drawing context), CARPET_PROBE_EXE.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "carpet/carpet.h"
#include "driver.h"
#include "paint/raster.h"

namespace {

using namespace gui;

constexpr TRect kPaintArea{9, 9, 512, 472};
constexpr TRect kButton{520, 8, 595, 33};
constexpr std::int32_t kAreaWidth = 503, kAreaHeight = 463;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Display() {
  return Env("DISPLAY");
}

// What carpet-probe says, one fact per line: key, then the rest of the line.
using Facts = std::multimap<std::string, std::string>;

Facts Probe(const std::string& command) {
  Process probe({"wine", Env("CARPET_PROBE_EXE"), command}, Display());
  const std::optional<int> code = probe.Wait(20s);
  Facts facts;
  std::istringstream lines(probe.Stdout());
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t space = line.find(' ');
    facts.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  if (!code) facts.emplace("timeout", "");
  return facts;
}

std::string Fact(const Facts& facts, const std::string& key) {
  const auto it = facts.find(key);
  return it == facts.end() ? "<missing>" : it->second;
}

// The button-face colour as the system reports it; Wine's own theme sets it.
TColor SystemButtonFace() {
  std::istringstream rgb(Fact(Probe("btnface"), "btnface"));
  int r = -1, g = -1, b = -1;
  rgb >> r >> g >> b;
  EXPECT_GE(r, 0) << "no button-face colour from the probe";
  return RGBToColor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                    static_cast<std::uint8_t>(b));
}

TRaster Plain(TColor colour) {
  return TRaster(kAreaWidth, kAreaHeight, colour);
}

// One press as the paint area must show it.
TRaster Picture(TColor background) {
  TRaster raster(kAreaWidth, kAreaHeight, background);
  TRasterCanvas canvas(raster);
  carpet::DrawPress(canvas);
  return raster;
}

// Empty when equal; otherwise how many pixels differ and the first few.
std::string Diff(const TRaster& want, const TRaster& got, const TRect& only = {0, 0, 0, 0}) {
  if (want.Width() != got.Width() || want.Height() != got.Height()) return "size differs";
  const bool all = only == TRect{};
  int count = 0;
  std::ostringstream report;
  for (std::int32_t y = 0; y < want.Height(); ++y) {
    for (std::int32_t x = 0; x < want.Width(); ++x) {
      if (!all && (x < only.Left || x >= only.Right || y < only.Top || y >= only.Bottom)) continue;
      const std::uint32_t w = want.Pixel(x, y) & 0xFFFFFF, g = got.Pixel(x, y) & 0xFFFFFF;
      if (w == g) continue;
      if (++count <= 5) report << " (" << x << "," << y << ") " << std::hex << g << "!=" << w;
      report << std::dec;
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ:" + report.str();
}

// The program under Wine, its window up, with environment ("NAME=value") added to ours. Killed
// at the end: closing a window makes Wine wait two seconds for a window manager that is not
// there.
class WineProgram {
 public:
  explicit WineProgram(const std::string& exe, const std::vector<std::string>& environment = {})
      : client_(Display()) {
    // The previous test's program may still be on its way out.
    WaitUntil([&] { return !client_.WaitForWindow("Form1", 0ms); }, 5s);
    process_.emplace(std::vector<std::string>{"wine", exe}, Display(), environment);
    const std::optional<WindowId> found = client_.WaitForWindow("Form1", 30s);
    if (!found) {
      ADD_FAILURE() << "no window Form1; stderr: " << process_->Stderr();
      return;
    }
    window_ = *found;
  }

  bool Up() const { return window_ != 0; }
  Client& X() { return client_; }
  Process& Program() { return *process_; }
  WindowId Window() const { return window_; }

  std::optional<TRaster> PaintArea() { return client_.Capture(window_, kPaintArea); }

  // Waits until the paint area shows want (within only, when given); the last difference.
  std::string WaitForArea(const TRaster& want, const TRect& only = {}) {
    std::string diff = "no capture";
    WaitUntil(
        [&] {
          const std::optional<TRaster> got = PaintArea();
          diff = got ? Diff(want, *got, only) : "no capture";
          return diff.empty();
        },
        10s);
    return diff;
  }

  void ClickButton() { client_.Click(window_, 557, 20); }

 private:
  Client client_;
  std::optional<Process> process_;
  WindowId window_ = 0;
};

class WineGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(Display().empty()) << "run inside the Wine session";
    face_ = SystemButtonFace();
    if (face_ != kButtonFace) {
      std::printf("note: the system's button face here is %d,%d,%d\n", Red(face_), Green(face_),
                  Blue(face_));
    }
  }
  static TColor face_;
};
TColor WineGui::face_ = kButtonFace;

TEST_F(WineGui, WindowComesUpAsDesigned) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  const Facts facts = Probe("describe");
  EXPECT_EQ(Fact(facts, "client"), "601 483");
  // The designed position is the outer corner; the frame is whatever the style needs.
  EXPECT_EQ(Fact(facts, "window").substr(0, 8), "309 186 ");
  const unsigned long style = std::stoul(Fact(facts, "style"), nullptr, 16);
  constexpr unsigned long kOverlappedWindow = 0x00CF0000;  // caption, frame, system menu, boxes
  EXPECT_EQ(style & kOverlappedWindow, kOverlappedWindow);
  // Exactly one control: the button. The paint area has no window of its own.
  ASSERT_EQ(facts.count("control"), 1u);
  std::istringstream control(Fact(facts, "control"));
  std::string cls, caption;
  int left, top, width, height;
  unsigned long control_style;
  control >> cls >> left >> top >> width >> height >> std::hex >> control_style >> caption;
  EXPECT_EQ(cls, "Button");
  EXPECT_EQ(caption, "Button1");
  EXPECT_EQ((std::vector<int>{left, top, width, height}), (std::vector<int>{520, 8, 75, 25}));
  constexpr unsigned long kTabStop = 0x00010000, kTypeMask = 0x0F, kPushButton = 0;
  EXPECT_TRUE(control_style & kTabStop);
  EXPECT_EQ(control_style & kTypeMask, kPushButton);
  EXPECT_EQ(Fact(facts, "focus"), "Button Button1");

  const std::optional<Geometry> geometry = program.X().GetGeometry(program.Window());
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 601);
  EXPECT_EQ(geometry->height, 483);
  // Wine hands the class icon to the X server.
  EXPECT_FALSE(program.X().ListProperty(program.Window(), "_NET_WM_ICON").empty());

  // The paint area shows the plain background, and the button is drawn: its face has text and
  // edges in other colours.
  EXPECT_EQ(program.WaitForArea(Plain(face_)), "");
  const std::optional<TRaster> button = program.X().Capture(program.Window(), kButton);
  ASSERT_TRUE(button);
  int other = 0;
  for (std::uint32_t p : button->Pixels()) other += (p & 0xFFFFFF) != (ArgbOf(face_) & 0xFFFFFF);
  EXPECT_GT(other, 50);
}

// The native controls are accessible through the system's own proxies. Wine's are thinner than
// Windows' (its button is a plain client with no default action), so only what Wine does show
// is checked: the client "Form1", the button named "Button1", and the button in the tab order.
// The rest is printed for the record.
TEST_F(WineGui, TheSystemsProxiesNameTheWindowAndTheButton) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  const Facts facts = Probe("accessible");
  for (const auto& [key, value] : facts) std::printf("%s %s\n", key.c_str(), value.c_str());
  EXPECT_EQ(Fact(facts, "client-name"), "Form1");
  EXPECT_EQ(Fact(facts, "button-name"), "Button1");
  EXPECT_EQ(Fact(facts, "button-tabstop"), "1");
  EXPECT_EQ(Fact(facts, "tab-first"), "Button1");
}

TEST_F(WineGui, EachClickDrawsThePicture) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  ASSERT_EQ(program.WaitForArea(Plain(face_)), "");
  for (int press = 1; press <= 2; ++press) {
    program.ClickButton();
    EXPECT_EQ(program.WaitForArea(Picture(face_)), "") << "press " << press;
  }
}

// The button has the focus from the start; Space and Enter press it, Tab keeps it there.
TEST_F(WineGui, KeysPressTheButton) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  ASSERT_TRUE(program.X().Focus(program.Window()));
  const std::vector<std::vector<std::string>> presses = {{"space"}, {"Return"}, {"Tab", "space"}};
  for (const auto& keys : presses) {
    const std::string name = keys.size() == 1 ? keys[0] : keys[0] + ", " + keys[1];
    Probe("invalidate");
    ASSERT_EQ(program.WaitForArea(Plain(face_)), "") << name;
    for (const std::string& key : keys) program.X().PressKey(key);
    EXPECT_EQ(program.WaitForArea(Picture(face_)), "") << name;
  }
}

TEST_F(WineGui, ClosingTheWindowEndsWithZero) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  program.X().SendDeleteWindow(program.Window());
  EXPECT_EQ(program.Program().Wait(15s), std::optional<int>(0));
}

// The Windows build has one back end and takes no setting from the environment: a
// CARPET_BACKEND inherited from a Linux shell, which Wine passes on, changes nothing.
TEST_F(WineGui, CarpetBackendInTheEnvironmentChangesNothing) {
  WineProgram program(Env("CARPET_EXE"), {"CARPET_BACKEND=x11"});
  ASSERT_TRUE(program.Up());
  EXPECT_EQ(program.WaitForArea(Plain(face_)), "");
  program.X().SendDeleteWindow(program.Window());
  EXPECT_EQ(program.Program().Wait(15s), std::optional<int>(0));
  EXPECT_EQ(program.Program().Stderr().find("CARPET_BACKEND"), std::string::npos)
      << program.Program().Stderr();
}

// With no X display, Wine can make no window: a start-up error, said once with the call that
// failed and no made-up reason, and an exit code that no launcher takes for success, also
// when the error box cannot come up either.
TEST(WineStart, NoWindowIsAStartUpErrorEvenWithoutTheBox) {
  Process program({"wine", Env("CARPET_EXE")}, "");
  ASSERT_EQ(program.Wait(30s), std::optional<int>(217));
  const std::string error = program.Stderr();
  EXPECT_NE(error.find("Cannot create the window: CreateWindowExW failed"), std::string::npos)
      << error;
  EXPECT_EQ(error.find("Success"), std::string::npos) << error;
  EXPECT_NE(error.find("the error box could not be shown"), std::string::npos) << error;
}

// A repaint fills the repainted part with the background and draws nothing back; the next press
// draws the whole picture again, the same as the first.
TEST_F(WineGui, RepaintWipesThePictureAndAPressRedrawsIt) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  program.ClickButton();
  ASSERT_EQ(program.WaitForArea(Picture(face_)), "");

  Probe("invalidate");
  EXPECT_EQ(program.WaitForArea(Plain(face_)), "") << "after a repaint of the whole window";
  program.ClickButton();
  EXPECT_EQ(program.WaitForArea(Picture(face_)), "") << "press after the repaint";

  // Shrinking the window cuts off the right part of the paint area (client x 300 and beyond);
  // growing it back repaints that part.
  // Each size is awaited on the Windows side too: a busy Wine that sees both changes at once
  // finds the size unchanged and has nothing to repaint.
  const auto client_is = [](const char* size) {
    return WaitUntil([&] { return Fact(Probe("describe"), "client") == size; }, 10s);
  };
  ASSERT_TRUE(program.X().Resize(program.Window(), 300, 483));
  ASSERT_TRUE(client_is("300 483"));
  ASSERT_TRUE(program.X().Resize(program.Window(), 601, 483));
  ASSERT_TRUE(client_is("601 483"));
  EXPECT_EQ(program.WaitForArea(Plain(face_), {300 - 9, 0, kAreaWidth, kAreaHeight}), "")
      << "the part that was cut off";
  program.ClickButton();
  EXPECT_EQ(program.WaitForArea(Picture(face_)), "") << "press after shrinking and restoring";
}

// The program without a drawing context: a press raises an error, shown in a box with OK and
// Cancel. OK goes on (a second press brings the box again), Cancel ends with exit code 0.
TEST_F(WineGui, ErrorBoxOkGoesOnCancelEnds) {
  WineProgram program(Env("CARPET_NODC_EXE"));
  ASSERT_TRUE(program.Up());
  for (const std::string key : {"Return", "Escape"}) {
    program.ClickButton();
    Facts box;
    WaitUntil([&] { return (box = Probe("dialog")).count("caption") == 1; }, 15s);
    ASSERT_EQ(box.count("caption"), 1u) << "no error box";
    bool message = false, ok = false, cancel = false;
    for (auto [it, end] = box.equal_range("item"); it != end; ++it) {
      message |=
          it->second.find("Error creating device context for Form1.TForm1") != std::string::npos;
      ok |= it->second == "Button OK";
      cancel |= it->second == "Button Cancel";
    }
    EXPECT_TRUE(message && ok && cancel) << "the box says the error and offers OK and Cancel";

    const std::optional<WindowId> x_box = program.X().WaitForWindow(Fact(box, "caption"), 10s);
    ASSERT_TRUE(x_box);
    ASSERT_TRUE(program.X().Focus(*x_box));
    program.X().PressKey(key);
    if (key == "Return") {
      EXPECT_TRUE(WaitUntil([&] { return Probe("dialog").count("caption") == 0; }, 10s));
      EXPECT_TRUE(program.Program().Running()) << "OK keeps the program going";
    } else {
      EXPECT_EQ(program.Program().Wait(15s), std::optional<int>(0)) << "Cancel ends it";
    }
  }
}

// Two hundred presses among repaints asked for by another program: every press after a repaint
// draws the whole picture again, pixel for pixel, and the program still closes normally at the end.
TEST_F(WineGui, TwoHundredPressesAmongRepaintsStayExact) {
  WineProgram program(Env("CARPET_EXE"));
  ASSERT_TRUE(program.Up());
  const TRaster picture = Picture(face_), plain = Plain(face_);
  for (int press = 1; press <= 200; ++press) {
    // Every twentieth press comes after a repaint and is checked. The presses before it are
    // drawn first: one still on its way would draw over the repaint.
    if (press % 20 == 0) {
      ASSERT_EQ(program.WaitForArea(picture), "") << "before press " << press;
      Probe("invalidate");
      ASSERT_EQ(program.WaitForArea(plain), "") << "repaint before press " << press;
    }
    program.ClickButton();
    if (press % 20 == 0) {
      ASSERT_EQ(program.WaitForArea(picture), "") << "press " << press;
    }
  }
  program.X().SendDeleteWindow(program.Window());
  EXPECT_EQ(program.Program().Wait(15s), std::optional<int>(0));
}

}  // namespace
