// The program on KWin at the fractional scales laptops run at: a headless KWin offers
// wp_fractional_scale_v1 and wp_viewporter, and the program draws a buffer of the scale's device
// pixels, shown at the window's size. The buffers are read where the compositor reads them, in the
// shared memory the wire proxy sees pass, and compared pixel for pixel with the rule.
#include <filesystem>

#include "fixture.h"
#include "kwin_session.h"
#include "paint/error_icon.h"
#include "wire_proxy.h"

namespace wl_test {
namespace {

constexpr std::uint32_t kKeySpace = 57;  // linux/input-event-codes.h

struct KwinCase {
  const char* name;
  const char* scale;
  std::int32_t n120;
};
void PrintTo(const KwinCase& c, std::ostream* out) {
  *out << c.name;
}

class KwinScale : public ::testing::TestWithParam<KwinCase> {};

INSTANTIATE_TEST_SUITE_P(Scales, KwinScale,
                         ::testing::Values(KwinCase{"Scale1_25", "1.25", 150},
                                           KwinCase{"Scale1_5", "1.5", 180},
                                           KwinCase{"Scale1_75", "1.75", 210}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KwinScale, TheBufferFollowsTheRuleAtTheFractionalScale) {
  ASSERT_TRUE(std::filesystem::exists(Kwin::kProgram))
      << Kwin::kProgram << " is not installed (kwin-wayland)";
  const TScale n = TScale::In120ths(GetParam().n120);
  Kwin kwin(GetParam().scale);
  WireProxy proxy(kwin.RuntimeDir(), kwin.Socket());
  gui::Process program({CARPET_PROGRAM}, "", proxy.Environment());

  const gui::Geometry area = gui::Scaled(gui::kClient, n);
  // The main window's surface is the program's first.
  const auto first = proxy.WaitForCommit(
      [&](const WireProxy::Commit& c) {
        return c.picture->Width() == area.width && c.picture->Height() == area.height;
      },
      10s);
  ASSERT_TRUE(first) << "no buffer of " << area.width << " x " << area.height
                     << "; stderr: " << program.Stderr();
  const auto& [surface, commit] = *first;
  EXPECT_TRUE(proxy.ObjectOf("wp_fractional_scale_v1"));
  EXPECT_TRUE(proxy.ObjectOf("wp_viewport"));
  EXPECT_EQ(commit.buffer_scale, 1);
  EXPECT_EQ(commit.destination, std::optional(std::pair{gui::kClient.width, gui::kClient.height}));
  const TRect button = gui::Scaled(gui::kButtonBox, n);
  EXPECT_EQ(gui::DifferingPixels(gui::ExpectedClientArea(n, false), *commit.picture, button), 0);
  // The button's border lies on the rule's edges: its own colour inside them, the background
  // just outside.
  const std::uint32_t border = commit.picture->Pixel(button.Left, button.Top);
  EXPECT_NE(border, gui::kBackground);
  EXPECT_EQ(commit.picture->Pixel(button.Right - 1, button.Bottom - 1), border);
  EXPECT_EQ(commit.picture->Pixel(button.Left - 1, button.Top), gui::kBackground);
  EXPECT_EQ(commit.picture->Pixel(button.Right, button.Bottom - 1), gui::kBackground);
  EXPECT_EQ(commit.picture->Pixel(button.Left, button.Bottom), gui::kBackground);

  // A headless KWin has no pointer: Space on the focused button, told to the program's keyboard
  // through the proxy.
  const auto keyboard = proxy.ObjectOf("wl_keyboard");
  ASSERT_TRUE(keyboard) << "the program has no keyboard";
  std::uint32_t serial = 900000;
  const auto press_space = [&] { TypeKey(proxy, *keyboard, surface, kKeySpace, serial); };
  press_space();
  const TRaster want = gui::ExpectedClientArea(n, true);
  std::int64_t differing = -1;
  EXPECT_TRUE(proxy.WaitForCommit(
      [&](const WireProxy::Commit& c) {
        differing = gui::DifferingPixels(want, *c.picture, button);
        return differing == 0;
      },
      10s))
      << differing << " device pixels differ from the rule; stderr: " << program.Stderr();
  RecordProperty("window", std::to_string(area.width) + " x " + std::to_string(area.height));
  RecordProperty("differing_pixels", std::to_string(differing));

  // A new preferred scale, as when the window moves to another screen: a buffer of its size,
  // the picture wiped; the next press draws at the new scale.
  const auto fractional = proxy.ObjectOf("wp_fractional_scale_v1");
  ASSERT_TRUE(fractional);
  const TScale next = TScale::In120ths(240);
  proxy.Inject(WireMessage(*fractional, 0).Uint(240));
  const int before = commit.count;
  EXPECT_TRUE(proxy.WaitForCommit(
      [&](const WireProxy::Commit& c) {
        return c.count > before &&
               gui::DifferingPixels(gui::ExpectedClientArea(next, false), *c.picture,
                                    gui::Scaled(gui::kButtonBox, next)) == 0;
      },
      10s))
      << "no wiped buffer at scale 2";
  press_space();
  EXPECT_TRUE(proxy.WaitForCommit(
      [&](const WireProxy::Commit& c) {
        return gui::DifferingPixels(gui::ExpectedClientArea(next, true), *c.picture,
                                    gui::Scaled(gui::kButtonBox, next)) == 0;
      },
      10s));
}

// The error box at a fractional scale: its buffer of the scale's device pixels behind a viewport
// of its size, its icon drawn at its size there.
TEST(KwinErrorBox, TakesTheScaleOfItsWindow) {
  ASSERT_TRUE(std::filesystem::exists(Kwin::kProgram))
      << Kwin::kProgram << " is not installed (kwin-wayland)";
  const TScale n = TScale::In120ths(180);
  Kwin kwin("1.5");
  WireProxy proxy(kwin.RuntimeDir(), kwin.Socket());
  gui::Process program({NODC_PROGRAM}, "", proxy.Environment());
  const auto first = proxy.WaitForCommit(
      [&](const WireProxy::Commit& c) { return c.picture->Width() == n.Edge(601); }, 10s);
  ASSERT_TRUE(first) << "no window; stderr: " << program.Stderr();
  const auto keyboard = proxy.ObjectOf("wl_keyboard");
  ASSERT_TRUE(keyboard) << "the program has no keyboard";
  std::uint32_t serial = 900000;
  TypeKey(proxy, *keyboard, first->first, kKeySpace, serial);

  std::optional<WireProxy::Commit> box;
  EXPECT_TRUE(gui::WaitUntil(
      [&] {
        const auto surfaces = proxy.ObjectsOf("wl_surface");
        if (surfaces.size() < 2) return false;
        box = proxy.LastCommit(surfaces[1]);
        return box.has_value();
      },
      10s))
      << "no error box; stderr: " << program.Stderr();
  ASSERT_TRUE(box);
  ASSERT_TRUE(box->destination);
  const auto [width, height] = *box->destination;
  EXPECT_EQ(box->buffer_scale, 1);
  EXPECT_EQ(box->picture->Width(), n.Edge(width));
  EXPECT_EQ(box->picture->Height(), n.Edge(height));
  const TRect icon_box = gui::Scaled(TRect{24, 24, 56, 56}, n);
  const TRaster icon = DrawErrorIcon(icon_box.Right - icon_box.Left, clWhite);
  EXPECT_EQ(gui::Diff(icon, gui::Cut(*box->picture, icon_box)), "");
}

}  // namespace
}  // namespace wl_test
