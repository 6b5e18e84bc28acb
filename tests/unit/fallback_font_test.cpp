// The bitmap face the widgets fall back on: every printable character has a glyph of its own,
// anything else reads as '?', and drawing stays inside its clip at any scale.
#include "platform/widgets/fallback_font.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

namespace font = platform::widgets::fallback_font;

TEST(FallbackFont, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  std::set<font::Glyph> seen;
  for (char32_t c = U'!'; c <= U'~'; ++c) {
    const font::Glyph& glyph = font::GlyphOf(c);
    bool ink = false;
    for (const std::uint8_t row : glyph) ink = ink || row != 0;
    EXPECT_TRUE(ink) << "blank glyph for '" << static_cast<char>(c) << "'";
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << static_cast<char>(c) << "' looks like another";
  }
  for (const std::uint8_t row : font::GlyphOf(U' ')) EXPECT_EQ(row, 0);
}

TEST(FallbackFont, AnythingElseReadsAsAQuestionMark) {
  for (const char32_t c : {U'\0', U'\t', U'\x7F', U'\xE9', U'\x20AC', U'\x1F600'}) {
    EXPECT_EQ(font::GlyphOf(c), font::GlyphOf(U'?')) << static_cast<std::uint32_t>(c);
  }
  // Three characters: 'a', a byte that is not UTF-8, and U+00E9.
  EXPECT_EQ(font::TextWidth("a\xFF\xC3\xA9", 2), 3 * font::kAdvance * 2);
}

// Records what is filled.
class Recorder final : public platform::widgets::Painter {
 public:
  explicit Recorder(TScale scale) : scale_(scale) {}
  platform::widgets::FontMetrics Metrics() const override { return font::Metrics(scale_); }
  int TextWidth(std::string_view utf8) const override { return font::TextWidth(utf8, scale_); }
  TScale Scale() const override { return scale_; }
  void Fill(const TRect& box, TColor) override { fills.push_back(box); }
  void Text(int, int, std::string_view, TColor, const TRect&) override {}
  void ErrorIcon(int, int, int) override {}
  std::vector<TRect> fills;

 private:
  TScale scale_;
};

TEST(FallbackFont, DrawsInScaledBlocksInsideTheClip) {
  for (const int scale : {1, 2, 3}) {
    Recorder painter(scale);
    // The clip cuts the second of the two characters in half.
    const int x = 10, baseline = 40;
    const TRect clip{0, 0, x + font::kAdvance * scale + 3 * scale, 100};
    font::DrawText(painter, x, baseline, "Hg", clBlack, clip);
    ASSERT_FALSE(painter.fills.empty());
    for (const TRect& r : painter.fills) {
      EXPECT_TRUE(r.Left >= clip.Left && r.Right <= clip.Right && r.Left < r.Right) << scale;
      EXPECT_EQ((r.Bottom - r.Top), scale);
      EXPECT_GE(r.Top, baseline - font::kAboveBaseline * scale);
      EXPECT_LE(r.Bottom, baseline + (font::kRows - font::kAboveBaseline) * scale);
    }
  }
}

// At a fractional scale the glyphs' pixels follow the rule from the text's origin: every edge of
// a fill is the edge of a program pixel, so rows and columns are one or two device pixels at 1.5.
TEST(FallbackFont, FollowsTheRuleAtAFractionalScale) {
  for (const std::int32_t n120 : {150, 180, 210}) {
    const TScale n = TScale::In120ths(n120);
    Recorder painter(n);
    const int x = 10, baseline = 40;
    const auto top = baseline - n.Edge(font::kAboveBaseline);
    font::DrawText(painter, x, baseline, "Hg", clBlack, {0, 0, 1000, 1000});
    ASSERT_FALSE(painter.fills.empty());
    const auto is_edge = [&](std::int64_t d) { return n.Edge(n.ProgramPixel(d)) == d; };
    for (const TRect& r : painter.fills) {
      EXPECT_TRUE(is_edge(r.Left - x) && is_edge(r.Right - x)) << n120 << ": " << r.Left;
      EXPECT_TRUE(is_edge(r.Top - top) && is_edge(r.Bottom - top)) << n120 << ": " << r.Top;
      // One glyph row high.
      EXPECT_EQ(n.ProgramPixel(r.Bottom - top) - n.ProgramPixel(r.Top - top), 1) << n120;
    }
    EXPECT_EQ(font::TextWidth("Hg", n), n.Edge(2 * font::kAdvance));
  }
}

}  // namespace
