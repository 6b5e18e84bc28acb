// Rectangles drawn straight onto a window, pixel for pixel as the in-memory raster draws them, at
// the connection's scale.
#include <algorithm>
#include <utility>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

// Window coordinates that can be put in a request: X positions are 16-bit signed and sizes
// 16-bit unsigned, and nothing of a window lies beyond 32767.
constexpr std::int64_t kWireMax = 32767;

class X11DeviceContext final : public TDeviceContext {
 public:
  X11DeviceContext(Connection& connection, XWindow window, const TRect& area)
      : connection_(connection),
        window_(window),
        scale_(connection.scale()),
        origin_x_(area.Left),
        origin_y_(area.Top),
        clip_left_(std::max<std::int64_t>(scale_.Edge(area.Left), 0)),
        clip_top_(std::max<std::int64_t>(scale_.Edge(area.Top), 0)),
        clip_right_(std::min<std::int64_t>(scale_.Edge(area.Right), kWireMax)),
        clip_bottom_(std::min<std::int64_t>(scale_.Edge(area.Bottom), kWireMax)) {
    XDisplay* display = connection_.display();
    // One GC for the pen and one for the brush, so that a figure changes no GC state.
    XGCValues values{};
    values.function = GXcopy;
    values.fill_style = FillSolid;
    values.graphics_exposures = False;
    const unsigned long mask = GCFunction | GCFillStyle | GCGraphicsExposures;
    ErrorTrap trap(display);
    pen_gc_ = XCreateGC(display, window_, mask, &values);
    brush_gc_ = XCreateGC(display, window_, mask, &values);
    if (trap.Failed()) {
      FreeGCs();
      trap.Check("XCreateGC for the drawing context");
    }
    SelectPen(TPen{});
    SelectBrush(TBrush{});
  }

  ~X11DeviceContext() override { FreeGCs(); }

  X11DeviceContext(const X11DeviceContext&) = delete;
  X11DeviceContext& operator=(const X11DeviceContext&) = delete;

  void SelectPen(const TPen& pen) override {
    XSetForeground(connection_.display(), pen_gc_, connection_.Pixel(pen.Color));
  }

  void SelectBrush(const TBrush& brush) override {
    XSetForeground(connection_.display(), brush_gc_, connection_.Pixel(brush.Color));
  }

  void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override {
    const auto figure = RectangleFigure(left, top, right, bottom, origin_x_, origin_y_);
    if (!figure) return;
    // The same bands as the raster's, at the same scale. The ring is
    // four filled bands: a drawn rectangle outline would cover one pixel more on the right and
    // at the bottom.
    const TFigureBands bands = FigureBands(*figure, scale_);

    XDisplay* display = connection_.display();
    XRectangle inside[1];
    if (Clip(bands.Inside, inside[0])) {
      XFillRectangle(display, window_, brush_gc_, inside[0].x, inside[0].y, inside[0].width,
                     inside[0].height);
    }
    XRectangle ring[4];
    int n = 0;
    for (const TDeviceRect& edge : bands.Ring) n += Clip(edge, ring[n]);
    if (n > 0) XFillRectangles(display, window_, pen_gc_, ring, n);
  }

 private:
  void FreeGCs() {
    // Xlib gives a GC structure even when the server refuses the GC; the structure is freed.
    if (brush_gc_) XFreeGC(connection_.display(), brush_gc_);
    if (pen_gc_) XFreeGC(connection_.display(), pen_gc_);
    brush_gc_ = pen_gc_ = nullptr;
  }

  // Cuts a band to the area in 64-bit arithmetic, before anything is narrowed to the 16 bits of
  // the request. False when nothing is left.
  bool Clip(const TDeviceRect& band, XRectangle& out) const {
    const std::int64_t x1 = std::max(band.Left, clip_left_), y1 = std::max(band.Top, clip_top_);
    const std::int64_t x2 = std::min(band.Right, clip_right_);
    const std::int64_t y2 = std::min(band.Bottom, clip_bottom_);
    if (x1 >= x2 || y1 >= y2) return false;
    out.x = static_cast<short>(x1);
    out.y = static_cast<short>(y1);
    out.width = static_cast<unsigned short>(x2 - x1);
    out.height = static_cast<unsigned short>(y2 - y1);
    return true;
  }

  Connection& connection_;
  XWindow window_;
  TScale scale_;
  std::int32_t origin_x_, origin_y_;
  std::int64_t clip_left_, clip_top_, clip_right_, clip_bottom_;
  GC pen_gc_ = nullptr;
  GC brush_gc_ = nullptr;
};

}  // namespace

std::unique_ptr<TDeviceContext> MakeDeviceContext(Connection& connection, XWindow window,
                                                  const TRect& area) {
  return std::make_unique<X11DeviceContext>(connection, window, area);
}

}  // namespace platform::x11
