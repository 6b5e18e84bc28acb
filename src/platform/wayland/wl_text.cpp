/*
 * Measures and draws UTF-8 text through one FreeType face, or hands measuring to the built-in
 * bitmap font when there is none. Open yields a Font in either case, and the Font owns the library
 * and face from then on. Measuring and drawing both go through SetScale first, since the face
 * holds a single size at a time and the cached advances belong to that size.
 */
#include "wl_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "platform/widgets/fallback_font.h"
#include "platform/widgets/look.h"
#include "text/utf8.h"

namespace platform::wayland {

namespace {

FT_Library Library(void* p) {
  return static_cast<FT_Library>(p);
}
FT_Face Face(void* p) {
  return static_cast<FT_Face>(p);
}

// The next code point of UTF-8 text; a byte that is not UTF-8 is '?', as on X11's core font.
char32_t NextCodePoint(std::string_view& text) {
  return text::PopCodePoint(text).value_or(U'?');
}

// Each channel is a rounded weighted mean: 0 under 255 at alpha 128 gives (32640 + 127) / 255 =
// 128. Alpha 0 keeps the old channel, 255 replaces it, and the result is opaque whatever was
// there.
std::uint32_t Blend(std::uint32_t under, TColor color, unsigned alpha) {
  const auto mix = [&](unsigned shift, unsigned over) {
    const unsigned u = (under >> shift) & 0xFF;
    return ((u * (255 - alpha) + over * alpha + 127) / 255) << shift;
  };
  return 0xFF000000u | mix(16, Red(color)) | mix(8, Green(color)) | mix(0, Blue(color));
}

}  // namespace

Font::Font(void* library, void* face) : library_(library), face_(face) {}

Font::~Font() {
  // The face goes first: closing the library frees its faces too, and the face pointer would then
  // dangle.
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Library(library_));
}

bool Font::SetScale(TScale scale) {
  if (!face_) return false;
  if (scale.N120() != scale_) {
    // In 26.6 points at 72 dpi, which are pixels: a fractional size stays fractional.
    const FT_F26Dot6 size =
        (FT_F26Dot6{look::kFontPixelSize} * 64 * scale.N120() + TScale::kDenominator / 2) /
        TScale::kDenominator;
    // The new scale is recorded only once FreeType accepts it, so a refused size is tried again on
    // the next call. Advances measured at the old size are dropped with it.
    if (FT_Set_Char_Size(Face(face_), 0, size, 72, 72) != 0) return false;
    scale_ = scale.N120();
    advances_.clear();
  }
  return true;
}

// In 26.6 units at the size last set, so SetScale must have succeeded before. A character that
// fails to load counts as 0, and that is cached too; once the cache is full, further characters
// are measured each time.
long Font::Advance(char32_t c) {
  if (const auto it = advances_.find(c); it != advances_.end()) return it->second;
  FT_Face face = Face(face_);
  const long advance = FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 ? face->glyph->advance.x : 0;
  constexpr std::size_t kMaxAdvances = 4096;
  if (advances_.size() < kMaxAdvances) advances_.emplace(c, advance);
  return advance;
}

widgets::FontMetrics Font::MetricsAt(TScale scale) {
  if (bitmap()) return widgets::fallback_font::Metrics(scale);
  if (!SetScale(scale)) return {};
  const FT_Size_Metrics& m = Face(face_)->size->metrics;
  // Both round up to whole pixels so that no part of a line is cut: 784 (12.25 px) becomes 13.
  // FreeType's descender is negative below the baseline, hence the sign change.
  const int ascent = static_cast<int>((m.ascender + 63) >> 6);
  const int descent = static_cast<int>((-m.descender + 63) >> 6);
  return {ascent, ascent + descent};
}

int Font::Width(std::string_view utf8, TScale scale) {
  if (bitmap()) return widgets::fallback_font::TextWidth(utf8, scale);
  if (!SetScale(scale)) return 0;
  std::int64_t advance = 0;
  // Stopping at INT_MAX pixels keeps the sum from overflowing and ends the work early on huge
  // text.
  while (!utf8.empty() && advance < (std::int64_t{INT_MAX} << 6))
    advance += Advance(NextCodePoint(utf8));
  return static_cast<int>(std::min<std::int64_t>((advance + 32) >> 6, INT_MAX));
}

void Font::Draw(PixelView& image, const TDeviceRect& clip, int x, int y, std::string_view utf8,
                TColor color, TScale scale) {
  // There is no bitmap route here: without a face nothing is drawn, so the caller has to choose,
  // as ImagePainter::Text does.
  if (!SetScale(scale)) return;
  FT_Face face = Face(face_);
  const TDeviceRect box = clip.Intersect(image.Bounds());
  if (box.Empty()) return;
  // Only the glyphs that can reach into the clip are rendered: one reaches past its advance by
  // less than its size.
  const std::int64_t reach = std::int64_t{Face(face_)->size->metrics.x_ppem} * 2;
  std::int64_t pen = std::int64_t{x} << 6;
  while (!utf8.empty()) {
    const char32_t c = NextCodePoint(utf8);
    const std::int64_t at = (pen + 32) >> 6;
    // The pen is taken to move rightwards, so nothing later can come back into the box. With a
    // reach of 32 and a box from 100 to 200, drawing stops at 232 and glyphs before 68 only move
    // the pen.
    if (at >= box.Right + reach) break;
    if (at + reach < box.Left) {
      pen += Advance(c);
      continue;
    }
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    const long left = ((pen + 32) >> 6) + glyph->bitmap_left;
    // y is the baseline, and bitmap_top counts upwards from it.
    const long top = y - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const long py = top + row;
      if (py < box.Top || py >= box.Bottom) continue;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const long px = left + column;
        if (px < box.Left || px >= box.Right) continue;
        // Gray bitmaps hold a byte of coverage per pixel, mono ones a bit, highest first: column
        // 10 is mask 0x20 in byte 1. Other pixel modes stay at 0 and draw nothing.
        unsigned alpha = 0;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
          alpha = bitmap.buffer[row * bitmap.pitch + column];
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          alpha =
              (bitmap.buffer[row * bitmap.pitch + column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
        }
        if (alpha == 0) continue;
        std::uint32_t& pixel = image.pixels[py * image.width + px];
        pixel = Blend(pixel, color, alpha);
      }
    }
    // The pen keeps its fraction and each glyph rounds only its own position, so rounding errors
    // do not add up along the line.
    pen += glyph->advance.x;
  }
}

std::unique_ptr<Font> Font::Open(fontconfig::FontLoader& loader, std::chrono::milliseconds wait) {
  // FreeType starts while the configuration may still be loading; without room for fontconfig
  // there is nothing to start it for.
  FT_Library library = nullptr;
  if (loader.waiting() && FT_Init_FreeType(&library) != 0) library = nullptr;
  const std::optional<fontconfig::LoadedFont> loaded = loader.Finish(wait);
  FT_Face face = nullptr;
  if (library && loaded && !loaded->file.empty() &&
      FT_New_Face(library, loaded->file.c_str(), loaded->index, &face) != 0) {
    face = nullptr;
  }
  // Without a face the library is of no use and is closed at once; the exchange leaves null
  // behind, so the Font does not close it a second time.
  if (!face && library) FT_Done_FreeType(std::exchange(library, nullptr));
  return std::make_unique<Font>(library, face);
}

}  // namespace platform::wayland
