// The widgets' painter on an X window: fills with the connection's GC, text through the UI font,
// the error icon from an image held by the caller.
#pragma once

#include "paint/raster.h"
#include "platform/widgets/painter.h"
#include "x11_connection.h"
#include "x11_text.h"

namespace platform::x11 {

class ClientImage;

// The font as the widgets measure it, in screen pixels.
class FontMeasure final : public widgets::TextMeasure {
 public:
  explicit FontMeasure(const UiFont& font) : font_(font) {}
  widgets::FontMetrics Metrics() const override { return {font_.Ascent(), font_.Height()}; }
  int TextWidth(std::string_view utf8) const override { return font_.Width(utf8); }

 private:
  const UiFont& font_;
};

// Paints onto window, whose top-left corner lies at (origin_x, origin_y) screen pixels of the
// top-level's client area (a button's own child window). The window's edges clip.
class WindowPainter final : public widgets::Painter {
 public:
  WindowPainter(Connection& connection, TextTarget& target, int origin_x = 0, int origin_y = 0,
                ClientImage* icon = nullptr)
      : connection_(connection),
        font_(connection.font()),
        target_(target),
        origin_x_(origin_x),
        origin_y_(origin_y),
        icon_(icon) {}

  widgets::FontMetrics Metrics() const override { return {font_.Ascent(), font_.Height()}; }
  int TextWidth(std::string_view utf8) const override { return font_.Width(utf8); }
  TScale Scale() const override { return connection_.scale(); }
  void Fill(const TRect& box, TColor color) override;
  void Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) override;
  void ErrorIcon(int x, int y, int size) override;

 private:
  Connection& connection_;
  UiFont& font_;
  TextTarget& target_;
  int origin_x_, origin_y_;
  ClientImage* icon_;
};

// A picture in our windows' visual, held on the client side and put onto a window when it is
// exposed.
class ClientImage {
 public:
  // Throws std::runtime_error when Xlib cannot make the image, std::bad_alloc without memory for
  // its pixels.
  ClientImage(Connection& connection, const TRaster& raster);
  ~ClientImage();
  ClientImage(const ClientImage&) = delete;
  ClientImage& operator=(const ClientImage&) = delete;

  void Put(XWindow window, GC gc, int x, int y);

 private:
  Connection& connection_;
  XImage* image_ = nullptr;
};

}  // namespace platform::x11
