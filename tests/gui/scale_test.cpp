// The window at an integer scale, as on a high-density screen: the scale from the screen's Xft.dpi
// resource or from CARPET_SCALE, every pixel of the window an n x n block, the captions drawn at
// n times the size, and the error box to match.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fixture.h"
#include "forms/exit_codes.h"
#include "paint/error_icon.h"

namespace gui {
namespace {

constexpr Geometry At(const Geometry& g, int n) {
  return {g.x * n, g.y * n, g.width * n, g.height * n};
}
constexpr TRect At(const TRect& r, int n) {
  return {r.Left * n, r.Top * n, r.Right * n, r.Bottom * n};
}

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
  void Press(int n) {
    client().Click(window_, (kButton.x + kButton.width / 2) * n,
                   (kButton.y + kButton.height / 2) * n);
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

TEST_F(CarpetScale, At192DpiEveryPixelIsATwoByTwoBlock) {
  ASSERT_NO_FATAL_FAILURE(Start("Xft.dpi:\t192\n"));
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(At(kClient, 2)));
  const auto children = client().Children(window_);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].second, At(kButton, 2));

  Press(2);
  EXPECT_EQ(WaitForPicture(client(), window_, At(kPaintArea, 2), Scaled(CarpetPicture(), 2)), "");
  // Nothing drawn outside the paint area.
  auto got = client().Capture(window_, {0, 0, kClient.width * 2, kClient.height * 2});
  ASSERT_TRUE(got);
  got->Fill(
      At(TRect{kButton.x, kButton.y, kButton.x + kButton.width, kButton.y + kButton.height}, 2),
      kBackground);
  got->Fill(At(kPaintArea, 2), kBackground);
  EXPECT_EQ(Diff(Plain(kClient.width * 2, kClient.height * 2), *got), "");
}

// The scale is round(dpi / 96), at least 1; without the resource, or with no number in it, 1.
struct DpiCase {
  const char* name;
  const char* resources;
  int scale;
};
void PrintTo(const DpiCase& c, std::ostream* out) {
  *out << c.name;
}

class CarpetDpi : public CarpetScale, public ::testing::WithParamInterface<DpiCase> {};

INSTANTIATE_TEST_SUITE_P(
    Resources, CarpetDpi,
    ::testing::Values(DpiCase{"None", "", 1}, DpiCase{"OtherResources", "Xft.hinting: 1\n", 1},
                      DpiCase{"Dpi96", "Xft.dpi: 96\n", 1}, DpiCase{"Dpi120", "Xft.dpi: 120\n", 1},
                      DpiCase{"Dpi144RoundsUp", "Xft.dpi: 144\n", 2},
                      DpiCase{"Dpi288", "Xft.antialias: 1\nXft.dpi: 288\n", 3},
                      DpiCase{"Dpi40", "Xft.dpi: 40\n", 1}, DpiCase{"NoNumber", "Xft.dpi: x\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(CarpetDpi, SetsTheScale) {
  ASSERT_NO_FATAL_FAILURE(Start(GetParam().resources));
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(At(kClient, GetParam().scale)));
}

// CARPET_SCALE wins over the resource.
struct OverrideCase {
  const char* value;
  int scale;
};
void PrintTo(const OverrideCase& c, std::ostream* out) {
  *out << c.value;
}

class CarpetScaleOverride : public CarpetScale,
                            public ::testing::WithParamInterface<OverrideCase> {};

INSTANTIATE_TEST_SUITE_P(Environment, CarpetScaleOverride,
                         ::testing::Values(OverrideCase{"3", 3}, OverrideCase{"1", 1}),
                         [](const auto& info) { return std::string("Scale") + info.param.value; });

TEST_P(CarpetScaleOverride, WinsOverXftDpi) {
  const int n = GetParam().scale;
  ASSERT_NO_FATAL_FAILURE(
      Start("Xft.dpi: 192\n", {std::string("CARPET_SCALE=") + GetParam().value}));
  EXPECT_EQ(client().GetGeometry(window_), std::optional<Geometry>(At(kClient, n)));
  Press(n);
  EXPECT_EQ(WaitForPicture(client(), window_, At(kPaintArea, n), Scaled(CarpetPicture(), n)), "");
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
  ring.Fill(At(TRect{5, 5, kButton.width - 5, kButton.height - 5}, 2), 0);
  TRaster want_ring = want;
  want_ring.Fill(At(TRect{5, 5, kButton.width - 5, kButton.height - 5}, 2), 0);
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

// Anything but a whole number from 1 to 8 is a start-up error that quotes the value.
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
    ::testing::Values(BadScaleCase{"Zero", "0", "\"0\""}, BadScaleCase{"Letters", "abc", "\"abc\""},
                      BadScaleCase{"TooLarge", "9", "\"9\""},
                      BadScaleCase{"Huge", "99999999999", "\"99999999999\""},
                      BadScaleCase{"Negative", "-2", "\"-2\""},
                      BadScaleCase{"Fraction", "1.5", "\"1.5\""},
                      BadScaleCase{"Spaces", " 2", "\" 2\""},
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

// The error box at scale 2: twice the measures, the icon drawn at 64 pixels.
TEST_F(CarpetScale, TheErrorBoxScalesWithItsIcon) {
  ASSERT_NO_FATAL_FAILURE(Start("Xft.dpi: 192\n", {}, NODC_PROGRAM));
  Press(2);
  const auto box =
      client().WaitForWindow([&](WindowId w) { return client().TransientFor(w) == window_; }, 5s);
  ASSERT_TRUE(box) << "no error box; stderr: " << program_->Stderr();
  const auto children = client().Children(*box);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].second.width, 150);
  EXPECT_EQ(children[0].second.height, 50);
  const auto icon = client().AsShown(*box, DrawErrorIcon(64, clWhite));
  ASSERT_TRUE(icon);
  EXPECT_EQ(WaitForPicture(client(), *box, {48, 48, 112, 112}, *icon, 5s), "");
}

}  // namespace
}  // namespace gui
