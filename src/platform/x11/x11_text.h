// The font of captions and messages, and what text is drawn onto.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "paint/graphics.h"
#include "paint/scale.h"
#include "platform/fontconfig/font_loader.h"
#include "x11_error.h"

namespace platform::x11 {

// UTF-8 text as Latin-1, which STRING properties and the core fonts take: a character beyond it,
// or a byte that is not UTF-8, becomes '?'.
std::string Latin1(std::string_view utf8);

// The pixel size of captions and messages at scale, in hundredths of a pixel.
std::int64_t FontPixelHundredths(TScale scale);

// One window that text is drawn onto. Its Xft drawable is made on the first draw and kept.
class TextTarget {
 public:
  TextTarget(XDisplay* display, Visual* visual, Colormap colormap, XWindow window)
      : display_(display), visual_(visual), colormap_(colormap), window_(window) {}
  ~TextTarget();
  TextTarget(const TextTarget&) = delete;
  TextTarget& operator=(const TextTarget&) = delete;

  XWindow window() const { return window_; }
  // Throws std::runtime_error when Xft cannot draw on the window.
  XftDraw* Xft();

 private:
  XDisplay* display_;
  Visual* visual_;
  Colormap colormap_;
  XWindow window_;
  XftDraw* draw_ = nullptr;
};

// The font of captions and messages: anti-aliased through Xft when the font configuration loaded
// and a font opens, otherwise the core font "fixed". Text is drawn in the visual and colormap of
// our windows. At a scale above 1 the Xft font is the pixel size times the scale.
//
// Opening it is split in two so that the round trips that need no font configuration run on
// the main thread while the configuration loads: Warm, then the constructor with the font's
// pattern as the loader prepared it.
class UiFont {
 public:
  // Xft's state for the display: the RENDER extension, its formats and the X resources, all
  // round trips that need no font configuration.
  static void Warm(XDisplay* display);

  // Opens the Xft font from prepared (the font's name at scale rewritten by the configuration's
  // pattern rules) or by name without it when use_xft, else or failing that the core font.
  // Throws std::runtime_error when neither font opens.
  UiFont(XDisplay* display, int screen, Visual* visual, Colormap colormap, bool use_xft,
         TScale scale, fontconfig::Pattern prepared);
  ~UiFont();
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  int Ascent() const { return ascent_; }
  int Height() const { return ascent_ + descent_; }
  // At most INT_MAX.
  int Width(std::string_view utf8) const;
  // Draws what of text, with its baseline at y, falls inside clip, in requests of a size the
  // server takes. The core font draws with gc, whose foreground the caller has set to color.
  // Throws std::runtime_error when Xft cannot draw there or in that colour.
  void Draw(TextTarget& target, GC gc, std::int64_t x, int y, std::string_view utf8, TColor color,
            const TRect& clip);

 private:
  // The advance of a piece of text short enough for its advance to fit 16 bits.
  int PieceWidth(std::string_view utf8) const;
  // The colour for Xft, allocated once.
  const XftColor& XftColorOf(TColor color);

  XDisplay* display_;
  Visual* visual_;
  Colormap colormap_;
  XftFont* xft_ = nullptr;
  XFontStruct* core_ = nullptr;
  int ascent_ = 0, descent_ = 0;
  std::map<TColor, XftColor> colors_;
};

}  // namespace platform::x11
