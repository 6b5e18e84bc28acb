/*
 * Draws the widgets' fills, text and error icon onto an X window. Callers give positions in the
 * top-level's client area, and each drawing call subtracts the window's origin first. The
 * connection's one GC is shared, so fills and text set its foreground just before they draw. The
 * icon's pixels are converted once, when its image is made, and then only sent.
 */
#include "x11_painter.h"

#include <algorithm>

#include "paint/raster.h"

namespace platform::x11 {

void WindowPainter::Fill(const TRect& box, TColor color) {
  // The window clips; what is handed to the wire must fit its 16 bits.
  const int left = Coordinate16(std::int64_t{box.Left} - origin_x_);
  const int top = Coordinate16(std::int64_t{box.Top} - origin_y_);
  const int right = Coordinate16(std::int64_t{box.Right} - origin_x_);
  const int bottom = Coordinate16(std::int64_t{box.Bottom} - origin_y_);
  // The size goes out unsigned: a box from 8 to 5 would be 4294967293 wide instead of empty.
  if (right <= left || bottom <= top) return;
  XDisplay* display = connection_.display();
  XSetForeground(display, connection_.ui_gc(), connection_.Pixel(color));
  XFillRectangle(display, target_.window(), connection_.ui_gc(), left, top,
                 static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
}

void WindowPainter::Text(int x, int y, std::string_view utf8, TColor color, const TRect& clip) {
  // The core font draws with the GC's foreground.
  XSetForeground(connection_.display(), connection_.ui_gc(), connection_.Pixel(color));
  const TRect own{Coordinate16(std::int64_t{clip.Left} - origin_x_),
                  Coordinate16(std::int64_t{clip.Top} - origin_y_),
                  Coordinate16(std::int64_t{clip.Right} - origin_x_),
                  Coordinate16(std::int64_t{clip.Bottom} - origin_y_)};
  font_.Draw(target_, connection_.ui_gc(), std::int64_t{x} - origin_x_, y - origin_y_, utf8, color,
             own);
}

// The size is ignored: the picture keeps the size it was made with, so the caller makes a new one
// when the scale changes.
void WindowPainter::ErrorIcon(int x, int y, int) {
  if (icon_) icon_->Put(target_.window(), connection_.ui_gc(), x - origin_x_, y - origin_y_);
}

ClientImage::ClientImage(Connection& connection, const TRaster& raster) : connection_(connection) {
  ErrorTrap trap(connection_.display());
  image_ = XCreateImage(connection_.display(), connection_.visual(),
                        static_cast<unsigned>(connection_.depth()), ZPixmap, 0, nullptr,
                        static_cast<unsigned>(raster.Width()),
                        static_cast<unsigned>(raster.Height()), 32, 0);
  trap.Check("XCreateImage for the error icon", image_ == nullptr);
  // A constructor that throws gets no destructor call, so the image is destroyed here; its data is
  // still null.
  try {
    image_->data =
        static_cast<char*>(::operator new(static_cast<std::size_t>(image_->bytes_per_line) *
                                          static_cast<std::size_t>(raster.Height())));
  } catch (...) {
    XDestroyImage(image_);
    throw;
  }
  std::uint32_t last_argb = 0;
  unsigned long last_pixel = 0;
  for (std::int32_t y = 0; y < raster.Height(); ++y) {
    for (std::int32_t x = 0; x < raster.Width(); ++x) {
      const std::uint32_t argb = raster.Pixel(x, y);
      // A colour is converted only when it differs from the pixel before. The first pixel is
      // always converted, or an argb of 0 would match the starting value and keep pixel 0.
      if (argb != last_argb || (x == 0 && y == 0)) {
        last_argb = argb;
        last_pixel =
            connection_.Pixel(RGBToColor(argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF));
      }
      XPutPixel(image_, x, y, last_pixel);
    }
  }
}

ClientImage::~ClientImage() {
  // The pixels are ours to free, not Xlib's.
  ::operator delete(image_->data);
  // Were the pointer left set, XDestroyImage would free the pixels a second time.
  image_->data = nullptr;
  XDestroyImage(image_);
}

void ClientImage::Put(XWindow window, GC gc, int x, int y) {
  XPutImage(connection_.display(), window, gc, image_, 0, 0, x, y,
            static_cast<unsigned>(image_->width), static_cast<unsigned>(image_->height));
}

}  // namespace platform::x11
