// The window at a scale, whole or fractional, as on a high-density screen: the scale from the
// screen's Xft.dpi resource in quarter steps or from CARPET_SCALE, every device pixel the colour of
// the program pixel it lies in, the captions drawn at the size times the scale, the error box to
// match, and a dpi changed while the program runs followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "fixture.h"
#include "forms/exit_codes.h"
#include "paint/error_icon.h"

namespace gui {
namespace {

// A server of its own with the given resources, then the program on it.
class CarpetScale : public ::testing::Test {
 protected:
  void Start(const std::string& resources, const std::vector<std::string>& environment = {},
             const char* program = CARPET_PROGRAM) {
    server_ = std::make_unique<XServer>(2880, 2048);
    client_ = std::make_unique<Client>(server_->Display());
    if (!resources.empty()) client_->SetResources(resources);
    program_ = std::make_unique<Process>(std::vector<std::string>{program}, server_->Display(),
                                         environment);
    const auto found = client().WaitForWindow("Form1", 10s);
    ASSERT_TRUE(found) << "no window; stderr: " << program_->Stderr();
    window_ = *found;
  }
  void TearDown() override {
    program_.reset();
    client_.reset();
    server_.reset();
  }

  Client& client() { return *client_; }
  void Press(TScale n) {
    const TRect box = Scaled(kButtonBox, n);
    client().Click(window_, (box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
  }
  // After a press, the whole client area against the rule, the button's box left out: how many
  // device pixels differ.
  std::int64_t DifferingPixels(TScale n) {
    const Geometry area = Scaled(kClient, n);
    const auto got = client().Capture(window_, {0, 0, area.width, area.height});
    if (!got) return -1;
    return gui::DifferingPixels(ExpectedClientArea(n, true), *got, Scaled(kButtonBox, n));
  }
  // The button's pixels once it shows the focus mark.
  std::optional<TRaster> FocusedButton(int n) {
    EXPECT_TRUE(client().Focus(window_));
    std::optional<TRaster> button;
    const auto children = client().Children(window_);
    if (children.size() != 1) return std::nullopt;
    WaitUntil(
        [&] {
          button = client().Capture(children[0].first);
          return button && button->Pixel(3 * n, 3 * n) == ArgbOf(clBlack);
        },
        5s);
    return button;
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Process> program_;
  WindowId window_ = 0;
};

// At each scale a desktop uses: the client area, the button's box, and after a press every device
// pixel of the window against the rule.
struct ScaleCase {
  const char* name;
  const char* resources;
  const char* environment;
  std::int32_t n120;
};
void PrintTo(const ScaleCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetAtScale : public CarpetScale, public ::testing::WithParamInterface<ScaleCase> {};

INSTANTIATE_TEST_SUITE_P(Scales, CarpetAtScale,
                         ::testing::Values(ScaleCase{"Dpi120", "Xft.dpi: 120\n", nullptr, 150},
                                           ScaleCase{"Dpi144", "Xft.dpi: 144\n", nullptr, 180},
                                           ScaleCase{"Dpi168", "Xft.dpi: 168\n", nullptr, 210},
                                           ScaleCase{"Dpi192", "Xft.dpi:\t192\n", nullptr, 240},
                                           ScaleCase{"CarpetScale1_5", "", "CARPET_SCALE=1.5",
                                                     180}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetAtScale, EveryDevicePixelFollowsTheRule) {
  const TScale n = TScale::In120ths(GetParam().n120);
  std::vector<std::string> environment;
  if (GetParam().environment) environment.emplace_back(GetParam().environment);
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().resources, environment));
  const Geometry area = Scaled(kClient, n);
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(area));
  const auto children = client().Children(window_);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].second, ScaledChild(kButton, n));

  Press(n);
  EXPECT_EQ(WaitForPicture(client(), window_, Scaled(kPaintArea, n),
                           Scaled(CarpetPicture(), n, kPaintArea.Left, kPaintArea.Top)),
            "");
  const std::int64_t differing = DifferingPixels(n);
  EXPECT_EQ(differing, 0);
  RecordProperty("window", std::to_string(area.width) + " x " + std::to_string(area.height));
  RecordProperty("differing_pixels", std::to_string(differing));

  // The caption's ink lies inside the button's border, about its middle.
  const auto button = client().Capture(children[0].first);
  ASSERT_TRUE(button);
  const TRect inside = Scaled(TRect{1, 1, kButton.width - 1, kButton.height - 1}, n);
  int left = button->Width(), right = -1, top = button->Height(), bottom = -1;
  for (int y = 0; y < button->Height(); ++y) {
    for (int x = 0; x < button->Width(); ++x) {
      if ((button->Pixel(x, y) >> 8 & 0xFF) >= 160) continue;
      if (x < inside.Left || x >= inside.Right || y < inside.Top || y >= inside.Bottom) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, 0) << "no caption";
  EXPECT_GT(left, inside.Left);
  EXPECT_LT(right, inside.Right - 1);
  EXPECT_GT(top, inside.Top);
  EXPECT_LT(bottom, inside.Bottom - 1);
  EXPECT_NEAR(left + right, button->Width() - 1, 4 * n.Factor());
  // Its height at the scale: "Button1" is about 9 program pixels high.
  EXPECT_NEAR(bottom - top + 1, 9 * n.Factor(), 2 * n.Factor());
}

// The scale is dpi / 96 to the nearest quarter, at least 1; without the resource, or with no
// number in it, 1.
struct DpiCase {
  const char* name;
  const char* resources;
  std::int32_t n120;
};
void PrintTo(const DpiCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetDpi : public CarpetScale, public ::testing::WithParamInterface<DpiCase> {};

INSTANTIATE_TEST_SUITE_P(
    Resources, CarpetDpi,
    ::testing::Values(DpiCase{"None", "", 120}, DpiCase{"OtherResources", "Xft.hinting: 1\n", 120},
                      DpiCase{"Dpi96", "Xft.dpi: 96\n", 120},
                      DpiCase{"Dpi107RoundsDown", "Xft.dpi: 107\n", 120},
                      DpiCase{"Dpi108RoundsUp", "Xft.dpi: 108\n", 150},
                      DpiCase{"Dpi132HalfRoundsUp", "Xft.dpi: 132.0\n", 180},
                      DpiCase{"Dpi288", "Xft.antialias: 1\nXft.dpi: 288\n", 360},
                      DpiCase{"Dpi40", "Xft.dpi: 40\n", 120},
                      DpiCase{"Dpi10000", "Xft.dpi: 10000\n", 960},
                      DpiCase{"NoNumber", "Xft.dpi: x\n", 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetDpi, SetsTheScale) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().resources));
  // The size alone: a window larger than the screen is moved onto it.
  const Geometry want = Scaled(kClient, TScale::In120ths(GetParam().n120));
  const auto got = client().GetGeometry(window_);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, want.width);
  EXPECT_EQ(got->height, want.height);
}

// CARPET_SCALE wins over the resource.
struct OverrideCase {
  const char* name;
  const char* value;
  std::int32_t n120;
};
void PrintTo(const OverrideCase& c, std::ostream* out) {
  *out << c.value;
}

class CarpetScaleOverride : public CarpetScale,
                            public ::testing::WithParamInterface<OverrideCase> {};

INSTANTIATE_TEST_SUITE_P(Environment, CarpetScaleOverride,
                         ::testing::Values(OverrideCase{"Scale3", "3", 360},
                                           OverrideCase{"Scale1", "1", 120},
                                           OverrideCase{"Scale1_75", "1.75", 210},
                                           OverrideCase{"Scale1_50", "1.50", 180}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetScaleOverride, WinsOverXftDpi) {
  const TScale n = TScale::In120ths(GetParam().n120);
  ASSERT_NO_FATAL_FAILURE(
      Start("Xft.dpi: 192\n", {std::string("CARPET_SCALE=") + GetParam().value}));
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(Scaled(kClient, n)));
  Press(n);
  EXPECT_EQ(WaitForPicture(client(), window_, Scaled(kPaintArea, n),
                           Scaled(CarpetPicture(), n, kPaintArea.Left, kPaintArea.Top)),
            "");
  // The scale asked for stays when the desktop's dpi changes.
  client().SetResources("Xft.dpi: 96\n");
  Press(n);
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(Scaled(kClient, n)));
}

// A dpi changed while the program runs resizes the window and its button by the new scale, and
// wipes the picture; the next press draws at the new scale. Back at 96 the window is as designed.
TEST_F(CarpetScale, FollowsADpiChangedWhileRunning) {
  ASSERT_NO_FATAL_FAILURE(Start("Xft.dpi: 96\n"));
  Press(1);
  EXPECT_EQ(WaitForPicture(client(), window_, Scaled(kPaintArea, 1), CarpetPicture()), "");
  const TScale n = TScale::In120ths(180);
  client().SetResources("Xft.antialias: 1\nXft.dpi: 144\n");
  // It keeps its place on the screen.
  const auto sized = [&](const Geometry& want) {
    return WaitUntil(
        [&] {
          const auto g = client().GetGeometry(window_);
          return g && g->width == want.width && g->height == want.height;
        },
        5s);
  };
  EXPECT_TRUE(sized(Scaled(kClient, n)))
      << "the window did not grow to " << ::testing::PrintToString(Scaled(kClient, n));
  const auto children = client().Children(window_);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].second, ScaledChild(kButton, n));
  const Geometry area = Scaled(kClient, n);
  EXPECT_EQ(WaitForPicture(client(), window_, {0, 0, area.width, children[0].second.y},
                           Plain(area.width, children[0].second.y), 5s),
            "")
      << "the picture was not wiped";
  Press(n);
  EXPECT_EQ(WaitForPicture(client(), window_, Scaled(kPaintArea, n),
                           Scaled(CarpetPicture(), n, kPaintArea.Left, kPaintArea.Top)),
            "");
  // Other resources changing leave the window as it is.
  client().SetResources("Xft.dpi: 144\nXft.hinting: 1\n");
  client().SetResources("Xft.dpi: 96\n");
  EXPECT_TRUE(sized(kClient));
  Press(1);
  EXPECT_EQ(WaitForPicture(client(), window_, Scaled(kPaintArea, 1), CarpetPicture()), "");
}

// The button's borders and focus mark are blocks of the scale-1 button; its caption is drawn at
// twice the size, not enlarged: its anti-aliased edges are finer than 2 x 2 blocks.
TEST_F(CarpetScale, TheButtonScalesItsBordersAndDrawsItsCaptionLarger) {
  ASSERT_NO_FATAL_FAILURE(Start("", {"CARPET_SCALE=1"}));
  const auto one = FocusedButton(1);
  ASSERT_TRUE(one);
  TearDown();
  ASSERT_NO_FATAL_FAILURE(Start("", {"CARPET_SCALE=2"}));
  const auto two = FocusedButton(2);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->Width(), kButton.width * 2);
  ASSERT_EQ(two->Height(), kButton.height * 2);

  // The outer five pixels all round hold the border, the accent and the mark.
  const TRaster want = Scaled(*one, 2);
  TRaster ring = *two;
  ring.Fill(Scaled(TRect{5, 5, kButton.width - 5, kButton.height - 5}, 2), 0);
  TRaster want_ring = want;
  want_ring.Fill(Scaled(TRect{5, 5, kButton.width - 5, kButton.height - 5}, 2), 0);
  EXPECT_EQ(Diff(want_ring, ring), "");

  // The caption: what is darker than the face, inside the mark.
  struct Ink {
    int top = 1 << 20, bottom = -1;
  };
  const auto ink_of = [](const TRaster& r, int n) {
    Ink ink;
    for (int y = 5 * n; y < r.Height() - 5 * n; ++y) {
      for (int x = 5 * n; x < r.Width() - 5 * n; ++x) {
        if ((r.Pixel(x, y) >> 8 & 0xFF) < 160) ink.top = std::min(ink.top, y), ink.bottom = y;
      }
    }
    return ink;
  };
  const Ink ink1 = ink_of(*one, 1), ink2 = ink_of(*two, 2);
  ASSERT_GE(ink1.bottom, 0) << "no caption at scale 1";
  ASSERT_GE(ink2.bottom, 0) << "no caption at scale 2";
  EXPECT_NEAR(ink2.bottom - ink2.top + 1, 2 * (ink1.bottom - ink1.top + 1), 3);
  int uneven_blocks = 0;
  for (int y = 10; y + 1 < two->Height() - 10; y += 2) {
    for (int x = 10; x + 1 < two->Width() - 10; x += 2) {
      const std::uint32_t p = two->Pixel(x, y);
      uneven_blocks +=
          p != two->Pixel(x + 1, y) || p != two->Pixel(x, y + 1) || p != two->Pixel(x + 1, y + 1);
    }
  }
  EXPECT_GT(uneven_blocks, 10) << "the caption looks like an enlarged bitmap";
}

// Anything but a number from 1 to 8 in quarter steps is a start-up error that quotes the value.
struct BadScaleCase {
  const char* name;
  const char* value;
  const char* quoted;
};
void PrintTo(const BadScaleCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetBadScale : public ::testing::TestWithParam<BadScaleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Environment, CarpetBadScale,
    ::testing::Values(
        BadScaleCase{"Zero", "0", "\"0\""}, BadScaleCase{"Letters", "abc", "\"abc\""},
        BadScaleCase{"TooLarge", "9", "\"9\""},
        BadScaleCase{"Huge", "99999999999", "\"99999999999\""},
        BadScaleCase{"Negative", "-2", "\"-2\""}, BadScaleCase{"NoQuarter", "1.3", "\"1.3\""},
        BadScaleCase{"ThreeDecimals", "1.125", "\"1.125\""},
        BadScaleCase{"NoWholePart", ".5", "\".5\""}, BadScaleCase{"NoFraction", "2.", "\"2.\""},
        BadScaleCase{"PastTheLargest", "8.25", "\"8.25\""}, BadScaleCase{"Spaces", " 2", "\" 2\""},
        BadScaleCase{"EscapeBytes", "2\x1b]0;x\x07", "\"2\\x1b]0;x\\x07\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetBadScale, EndsWith217QuotingTheValue) {
  XServer server;
  Process program({CARPET_PROGRAM}, server.Display(),
                  {std::string("CARPET_SCALE=") + GetParam().value});
  ASSERT_EQ(program.Wait(10s), std::optional<int>(kExitStartupError));
  const std::string error = program.Stderr();
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find(std::string("CARPET_SCALE ") + GetParam().quoted), std::string::npos)
      << error;
  EXPECT_TRUE(std::none_of(error.begin(), error.end() - 1, [](char c) {
    return static_cast<unsigned char>(c) < 0x20;
  })) << error;
}

// The error box at a scale: its buttons' boxes and its icon by the rule, the icon drawn at its
// size there (64 pixels at 2, 48 at 1.5), not enlarged.
class CarpetErrorBoxScale : public CarpetScale,
                            public ::testing::WithParamInterface<std::pair<const char*, int>> {};

INSTANTIATE_TEST_SUITE_P(Resources, CarpetErrorBoxScale,
                         ::testing::Values(std::pair{"Xft.dpi: 192\n", 240},
                                           std::pair{"Xft.dpi: 144\n", 180}),
                         [](const auto& info) {
                           return "N120_" + std::to_string(info.param.second);
                         });

// The box's buttons and icon where the rule puts them at n, the icon drawn at its size there.
void ExpectBoxAt(Client& client, WindowId box, TScale n) {
  const auto children = client.Children(box);
  ASSERT_EQ(children.size(), 2u);
  for (const auto& [child, g] : children) {
    // Each edge where the rule puts it: the sides differ by no more than one device pixel from
    // the scaled size.
    EXPECT_EQ(g.x, n.Edge(n.ProgramPixel(g.x))) << ::testing::PrintToString(g);
    EXPECT_EQ(g.y, n.Edge(n.ProgramPixel(g.y))) << ::testing::PrintToString(g);
    EXPECT_LE(std::abs(g.width - 75 * n.Factor()), 1) << ::testing::PrintToString(g);
    EXPECT_LE(std::abs(g.height - 25 * n.Factor()), 1) << ::testing::PrintToString(g);
  }
  const TRect icon_box = Scaled(TRect{24, 24, 56, 56}, n);
  const auto icon = client.AsShown(box, DrawErrorIcon(icon_box.Right - icon_box.Left, clWhite));
  ASSERT_TRUE(icon);
  EXPECT_EQ(WaitForPicture(client, box, icon_box, *icon, 5s), "");
}

TEST_P(CarpetErrorBoxScale, ScalesItsButtonsAndItsIcon) {
  const TScale n = TScale::In120ths(GetParam().second);
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().first, {}, NODC_PROGRAM));
  Press(n);
  const auto box =
      client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  ExpectBoxAt(client(), *box, n);
}

// A box that is up when the dpi changes follows it, as the main window does.
TEST_F(CarpetScale, TheErrorBoxFollowsADpiChange) {
  ASSERT_NO_FATAL_FAILURE(Start("Xft.dpi: 96\n", {}, NODC_PROGRAM));
  Press(1);
  const auto box =
      client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  const auto before = client().GetGeometry(*box);
  ASSERT_TRUE(before);
  const TScale n = TScale::In120ths(180);
  client().SetResources("Xft.dpi: 144\n");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto g = client().GetGeometry(*box);
        return g && g->width == n.Edge(before->width) && g->height == n.Edge(before->height);
      },
      5s))
      << "the box did not grow from " << ::testing::PrintToString(*before);
  ExpectBoxAt(client(), *box, n);
}

}  // namespace
}  // namespace gui
