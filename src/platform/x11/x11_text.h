// The font of captions and messages, and what text is drawn onto.
#pragma once

#include <X11/Xft/Xft.h>

#include <map>
#include <string_view>

#include "paint/graphics.h"
#include "x11_error.h"

namespace platform::x11 {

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
// our windows. At a scale above 1 the Xft font is that many times the pixel size.
class UiFont {
 public:
  // Throws std::runtime_error when neither font opens.
  UiFont(XDisplay* display, int screen, Visual* visual, Colormap colormap, bool use_xft,
         int scale = 1);
  ~UiFont();
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  int Ascent() const { return ascent_; }
  int Height() const { return ascent_ + descent_; }
  int Width(std::string_view utf8) const;
  // Draws text with its baseline at y. The core font draws with gc, whose foreground the caller
  // has set to color. Throws std::runtime_error when Xft cannot draw there or in that colour.
  void Draw(TextTarget& target, GC gc, int x, int y, std::string_view utf8, TColor color);

 private:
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
