// The font of captions and messages: the face the font configuration picks, rendered by FreeType;
// or our own bitmap face when there is none.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "paint/graphics.h"
#include "platform/fontconfig/font_loader.h"
#include "platform/widgets/painter.h"
#include "wl_buffer.h"

namespace platform::wayland {

// The same face and pixel size as the X11 back end, anti-aliased; at a scale it is rendered at
// the size times the scale (18 pixels at 1.5). Without a face (no font installed, no room for
// fontconfig, or its configuration too slow to load) the built-in bitmap face serves, enlarged by
// the scale.
class Font {
 public:
  // The face the loader matched, waiting at most wait for it; else the bitmap face.
  static std::unique_ptr<Font> Open(fontconfig::FontLoader& loader, std::chrono::milliseconds wait);

  // Takes library and face (FT_Library, FT_Face; both null for the bitmap face).
  Font(void* library, void* face);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The bitmap face serves: text is drawn with fills, through the painter.
  bool bitmap() const { return face_ == nullptr; }
  // In device pixels at the scale.
  widgets::FontMetrics MetricsAt(TScale scale);
  int Width(std::string_view utf8, TScale scale);
  // Draws with the loaded face, the baseline at y, clipped to clip, all in device pixels.
  void Draw(PixelView& image, const TDeviceRect& clip, int x, int y, std::string_view utf8,
            TColor color, TScale scale);

 private:
  bool SetScale(TScale scale);
  // A character's advance at the current scale, in 26.6 pixels; 0 when the face has no glyph.
  long Advance(char32_t c);
  void* library_;           // FT_Library
  void* face_;              // FT_Face
  std::int32_t scale_ = 0;  // in 120ths, once set
  // Advances looked up already at the current scale, a few thousand characters at most: a
  // caption of many thousands is measured without loading each glyph again.
  std::unordered_map<char32_t, long> advances_;
};

}  // namespace platform::wayland
