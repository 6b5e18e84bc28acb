// The font of captions and messages: fontconfig finds the face, FreeType renders it anti-aliased
// at the window's scale times its pixel size, and we blend the glyphs into the buffer.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "platform/fontconfig/fontconfig_setup.h"
#include "platform/widgets/look.h"
#include "wl_internal.h"

namespace platform::wayland {

namespace {

FT_Library Library(void* p) {
  return static_cast<FT_Library>(p);
}
FT_Face Face(void* p) {
  return static_cast<FT_Face>(p);
}

// The next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t NextCodePoint(std::string_view& text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(0);
  std::size_t length = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
  if (length == 0 || length > text.size()) length = 1;
  char32_t code = length == 1 ? c : c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      length = 1;
      code = c;
      break;
    }
    code = (code << 6) | (byte(i) & 0x3F);
  }
  text.remove_prefix(length);
  return code;
}

std::uint32_t Blend(std::uint32_t under, TColor color, unsigned alpha) {
  const auto mix = [&](unsigned shift, unsigned over) {
    const unsigned u = (under >> shift) & 0xFF;
    return ((u * (255 - alpha) + over * alpha + 127) / 255) << shift;
  };
  return 0xFF000000u | mix(16, Red(color)) | mix(8, Green(color)) | mix(0, Blue(color));
}

}  // namespace

Font::Font() {
  // Without room for fontconfig there is no face, and captions are drawn without text.
  if (!fontconfig::RoomForFontconfig()) return;
  fontconfig_ = true;
  if (!fontconfig::LoadConfiguration()) return;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return;
  library_ = library;
  // The face fontconfig picks for the pattern, as Xft would for "sans-serif:pixelsize=12".
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(look::kFontPattern));
  if (!pattern) return;
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, look::kFontPixelSize);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return;
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) == 0) face_ = face;
  }
  FcPatternDestroy(match);
}

Font::~Font() {
  if (face_) FT_Done_Face(Face(face_));
  if (library_) FT_Done_FreeType(Library(library_));
  if (fontconfig_) FcFini();
}

bool Font::SetScale(int scale) {
  if (!face_) return false;
  if (scale != scale_) {
    if (FT_Set_Pixel_Sizes(Face(face_), 0, static_cast<FT_UInt>(look::kFontPixelSize * scale)) !=
        0) {
      return false;
    }
    scale_ = scale;
  }
  return true;
}

Font::Metrics Font::MetricsAt(int scale) {
  if (!SetScale(scale)) return {};
  const FT_Size_Metrics& m = Face(face_)->size->metrics;
  const int ascent = static_cast<int>((m.ascender + 63) >> 6);
  const int descent = static_cast<int>((-m.descender + 63) >> 6);
  return {ascent, ascent + descent};
}

int Font::Width(std::string_view utf8, int scale) {
  if (!SetScale(scale)) return 0;
  FT_Face face = Face(face_);
  long advance = 0;
  while (!utf8.empty()) {
    if (FT_Load_Char(face, NextCodePoint(utf8), FT_LOAD_DEFAULT) == 0) {
      advance += face->glyph->advance.x;
    }
  }
  return static_cast<int>((advance + 32) >> 6);
}

void Font::Draw(Image& image, const Box& clip, int x, int y, std::string_view utf8, TColor color,
                int scale) {
  if (!SetScale(scale)) return;
  FT_Face face = Face(face_);
  const Box box = clip.Intersect(image.Bounds());
  long pen = static_cast<long>(x) << 6;
  while (!utf8.empty()) {
    if (FT_Load_Char(face, NextCodePoint(utf8), FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap& bitmap = glyph->bitmap;
    const long left = ((pen + 32) >> 6) + glyph->bitmap_left;
    const long top = y - glyph->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const long py = top + row;
      if (py < box.top || py >= box.bottom) continue;
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const long px = left + column;
        if (px < box.left || px >= box.right) continue;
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
    pen += glyph->advance.x;
  }
}

}  // namespace platform::wayland
