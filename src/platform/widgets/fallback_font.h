// A small bitmap face of our own for captions and messages when no font can be had: no font is
// installed, the font configuration is refused for want of memory, or it takes too long to load.
// Printable ASCII only; anything else shows as '?'. At a scale the glyphs' pixels are enlarged by
// the scale's rule (paint/scale.h), so the text keeps its size to the eye.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "painter.h"

namespace platform::widgets::fallback_font {

// A glyph is kWidth pixels wide and kRows high: seven rows above the baseline, two below it.
inline constexpr int kWidth = 5;
inline constexpr int kRows = 9;
inline constexpr int kAboveBaseline = 7;
// From one glyph to the next, and the line's extent with a row of space above the capitals.
inline constexpr int kAdvance = 6;
inline constexpr int kAscent = 8;
inline constexpr int kDescent = 2;

// Rows top to bottom; the leftmost column is bit kWidth - 1.
using Glyph = std::array<std::uint8_t, kRows>;

// The glyph of a printable ASCII character, and that of '?' for any other code point.
const Glyph& GlyphOf(char32_t c);

// The face at a scale, in device pixels.
FontMetrics Metrics(TScale scale);
int TextWidth(std::string_view utf8, TScale scale);
// Draws UTF-8 text with its baseline at y, in device pixels, clipped to clip: a byte that is not
// UTF-8 shows as '?', as it does on an X core font.
void DrawText(Painter& painter, int x, int y, std::string_view utf8, TColor color,
              const TRect& clip);

}  // namespace platform::widgets::fallback_font
