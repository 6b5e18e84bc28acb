// The font of captions and messages: the face fontconfig picks, rendered by FreeType, loaded on a
// thread of its own while the connection is set up; or our own bitmap face when there is none.
#pragma once

#include <pthread.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "paint/graphics.h"
#include "platform/widgets/painter.h"
#include "wl_buffer.h"

namespace platform::wayland {

// The same face and pixel size as the X11 back end, anti-aliased; at a scale it is rendered at
// the size times the scale (18 pixels at 1.5). Without a face (no font installed, no room for
// fontconfig, or its configuration too slow to load) the built-in bitmap face serves, enlarged by
// the scale.
class Font {
 public:
  // Takes library and face (FT_Library, FT_Face; both null for the bitmap face). fontconfig
  // tells whether fontconfig was set up for it and is to be finished with it.
  Font(void* library, void* face, bool fontconfig);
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
  // fontconfig has another user that may outlive the font (libdecor's plugin draws its titles
  // through it): the font leaves it running.
  void ShareFontconfig() { fontconfig_ = false; }

 private:
  bool SetScale(TScale scale);
  // A character's advance at the current scale, in 26.6 pixels; 0 when the face has no glyph.
  long Advance(char32_t c);
  void* library_;  // FT_Library
  void* face_;     // FT_Face
  bool fontconfig_;
  std::int32_t scale_ = 0;  // in 120ths, once set
  // Advances looked up already at the current scale, a few thousand characters at most: a
  // caption of many thousands is measured without loading each glyph again.
  std::unordered_map<char32_t, long> advances_;
};

// Loads the font configuration and opens the face on a thread, started when the connection
// opens so that the load overlaps the round trips and the first configure.
class FontLoader {
 public:
  // Starts the thread, unless the address space has no room for fontconfig or no thread can be
  // had: the bitmap face serves then.
  FontLoader();
  // Waits for the thread a short while if it still runs, and leaves it running past that.
  ~FontLoader();
  FontLoader(const FontLoader&) = delete;
  FontLoader& operator=(const FontLoader&) = delete;

  // The font, once: the loaded face if the thread is done within wait, else the bitmap face. A
  // thread that took too long is left running, and fontconfig is never finished under it.
  std::unique_ptr<Font> Finish(std::chrono::milliseconds wait);

 private:
  struct Share;
  Share* share_ = nullptr;  // while the thread is there to be joined
  pthread_t thread_{};
};

}  // namespace platform::wayland
