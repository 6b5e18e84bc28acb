// The font of captions and messages, and what text is drawn onto.
#pragma once

#include <string_view>

#include "x11_connection.h"

namespace platform::x11 {

// One window that text is drawn onto. Its Xft drawable is made on the first draw and kept.
class TextTarget {
 public:
  TextTarget(Connection& connection, XWindow window) : connection_(connection), window_(window) {}
  ~TextTarget();
  TextTarget(const TextTarget&) = delete;
  TextTarget& operator=(const TextTarget&) = delete;

  XWindow window() const { return window_; }
  // Throws std::runtime_error when Xft cannot draw on the window.
  XftDraw* Xft();

 private:
  Connection& connection_;
  XWindow window_;
  XftDraw* draw_ = nullptr;
};

// The font of captions and messages: anti-aliased through Xft when the font configuration loaded
// and a font opens, otherwise the core font "fixed".
class UiFont {
 public:
  // Throws std::runtime_error when neither font opens.
  UiFont(Connection& connection, bool use_xft);
  ~UiFont();
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  int Ascent() const { return ascent_; }
  int Height() const { return ascent_ + descent_; }
  int Width(std::string_view utf8) const;
  // Draws text with its baseline at y. The core font draws with the connection's GC.
  void Draw(TextTarget& target, int x, int y, std::string_view utf8, TColor color) const;

 private:
  Connection& connection_;
  XftFont* xft_ = nullptr;
  XFontStruct* core_ = nullptr;
  int ascent_ = 0, descent_ = 0;
};

}  // namespace platform::x11
