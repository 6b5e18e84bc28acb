// The main window: its background, its buttons, the drawing context over its picture, repaints
// and the close request.
#include "wl_window.h"

#include "paint/raster.h"
#include "wl_connection.h"
#include "wl_error_box.h"
#include "wl_toplevel.h"

namespace platform::wayland {

namespace {

// Rectangles drawn straight into the window's picture at its scale, pixel for pixel as the raster
// draws them. They reach the screen at the end of the event being
// handled.
class WaylandDeviceContext final : public TDeviceContext {
 public:
  WaylandDeviceContext(TopLevel& window, const TRect& area)
      : window_(window), origin_x_(area.Left), origin_y_(area.Top), clip_(area) {}

  void SelectPen(const TPen& pen) override { pen_ = ArgbOf(pen.Color); }
  void SelectBrush(const TBrush& brush) override { brush_ = ArgbOf(brush.Color); }

  void Rectangle(std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override {
    const auto figure = RectangleFigure(left, top, right, bottom, origin_x_, origin_y_);
    if (!figure) return;
    PixelView* image = window_.Writable();
    if (!image) return;
    const TScale scale = window_.scale();
    const TDeviceRect clip = TDeviceRect{scale.Edge(clip_.Left), scale.Edge(clip_.Top),
                                         scale.Edge(clip_.Right), scale.Edge(clip_.Bottom)}
                                 .Intersect(image->Bounds());
    const TFigureBands bands = FigureBands(*figure, scale);
    TDeviceRect touched;
    auto fill = [&](const TDeviceRect& band, std::uint32_t argb) {
      const TDeviceRect b = band.Intersect(clip);
      if (b.Empty()) return;
      image->Fill(b, argb);
      touched = touched.Union(b);
    };
    fill(bands.Inside, brush_);
    for (const TDeviceRect& band : bands.Ring) fill(band, pen_);
    if (!touched.Empty()) window_.Damage(touched);
  }

 private:
  TopLevel& window_;
  std::int32_t origin_x_, origin_y_;
  TRect clip_;  // program pixels
  std::uint32_t pen_ = ArgbOf(clBlack);
  std::uint32_t brush_ = ArgbOf(clWhite);
};

class WaylandWindow final : public platform::Window, public TopLevel {
 public:
  WaylandWindow(Connection& connection, WindowParams params)
      : TopLevel(connection, {.title = params.caption,
                              .width = params.client_width,
                              .height = params.client_height}),
        params_(std::move(params)) {}

  void Show() override { Map(); }

  std::unique_ptr<Control> AddButton(ButtonParams params) override {
    return AddControl(std::move(params));
  }

  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) override {
    return std::make_unique<WaylandDeviceContext>(*this, area);
  }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(connection(), this, title, message);
  }

  void OnCloseRequest() override {
    // While the error box is up, the box answers for the program.
    if (!connection().Blocked(this)) connection().Defer(params_.on_close_request, this);
  }

 protected:
  void PaintBackground(widgets::Painter& painter, const TRect& whole) override {
    painter.Fill(whole, kButtonFace);
  }
  // The compositor keeps the last buffer while the window is covered; only a new buffer (a new
  // size or scale) loses the picture, and the canvas must then start again.
  void OnNewBuffer() override { connection().Defer(params_.on_repaint); }

 private:
  WindowParams params_;
};

}  // namespace

std::unique_ptr<platform::Window> MakeWindow(Connection& connection, WindowParams params) {
  return std::make_unique<WaylandWindow>(connection, std::move(params));
}

}  // namespace platform::wayland
