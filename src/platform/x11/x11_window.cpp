// The top-level window: where it goes, its properties for the window manager, its buttons and
// keyboard focus, repaints and the close request.
#include "text/escape.h"
#include "x11_internal.h"
#include "x11_placement.h"
#include "x11_toplevel.h"

namespace platform::x11 {

namespace {

// The window's rectangle on the screen at the connection's scale, with its top-left corner where
// it was designed to go, or moved just enough to be all on the screen.
TRect Placement(Connection& connection, const WindowParams& params) {
  const TScale scale = connection.scale();
  const int x = Coordinate16(scale.Edge(params.left)), y = Coordinate16(scale.Edge(params.top));
  const int width = Size16(scale.Edge(params.client_width));
  const int height = Size16(scale.Edge(params.client_height));
  const TRect placed = PlaceOnScreen(connection, {x, y, x + width, y + height});
  const int left = Coordinate16(placed.Left), top = Coordinate16(placed.Top);
  return {left, top, left + width, top + height};
}

class X11Window final : public platform::Window, public EventSink {
 public:
  X11Window(Connection& connection, WindowParams params)
      : params_(std::move(params)),
        placed_(Placement(connection, params_)),
        // The frame's top-left corner goes at (left, top), rather than where the window manager
        // would put it.
        top_(connection, *this,
             {.title = params_.caption,
              .window_type = connection.atoms().net_wm_window_type_normal,
              .x = placed_.Left,
              .y = placed_.Top,
              .width = placed_.Right - placed_.Left,
              .height = placed_.Bottom - placed_.Top,
              .hint_flags = USPosition | PPosition,
              .keep_contents = true,
              .watch_properties = true}),
        connection_(connection) {
    // Placed by the client area alone so far; once the window manager tells its frame, the
    // window moves again if the frame would stick out.
    RequestFrameExtents(connection_, xwindow());
    connection_.MarkStartup(xwindow());
  }

  void Show() override {
    top_.Map(false);
    XFlush(connection_.display());
    // The caption needs the font at the first Expose: open it while the server maps the window.
    connection_.font();
  }

  std::unique_ptr<Control> AddButton(ButtonParams params) override {
    return top_.AddControl(std::move(params));
  }

  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) override {
    return MakeDeviceContext(connection_, xwindow(), area);
  }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(connection_, xwindow(), title, message);
  }

  XWindow TopLevel() const override { return xwindow(); }

  void OnExpose(const XExposeEvent& event) override {
    // The server has filled the exposed area with the background; the picture is not kept, so
    // only the canvas needs telling, once per batch of exposures.
    if (event.count != 0) return;
    top_.Exposed();
    // Exposed means mapped: the launch is over.
    connection_.EndStartup();
    if (params_.on_repaint) params_.on_repaint();
  }

  void OnKey(const XKeyEvent& event) override { top_.OnKey(event); }
  void OnFocus(const XFocusChangeEvent& event) override { top_.OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    // While the error box is up, the box answers for the program.
    if (connection_.IsCloseRequest(event) && !connection_.Blocked(*this)) {
      if (params_.on_close_request) params_.on_close_request();
    }
  }

  void OnProperty(const XPropertyEvent& event) override {
    if (frame_placed_ || event.atom != connection_.atoms().net_frame_extents ||
        event.state != PropertyNewValue) {
      return;
    }
    const auto extents = FrameExtents(connection_, xwindow());
    if (!extents) return;
    // Once, when the frame is first known: after that, where the window is is the user's.
    frame_placed_ = true;
    const auto [left, right, top, bottom] = *extents;
    const TRect outer{placed_.Left, placed_.Top, placed_.Right + left + right,
                      placed_.Bottom + top + bottom};
    const TRect moved = PlaceOnScreen(connection_, outer);
    if (moved.Left == outer.Left && moved.Top == outer.Top) return;
    // With north-west gravity the position is the frame's, mapped or not.
    XMoveWindow(connection_.display(), xwindow(), moved.Left, moved.Top);
  }

  void OnScaleChanged() override {
    // The window keeps its place; the picture is lost, as with any repaint.
    const TScale scale = connection_.scale();
    top_.Rescale(Size16(scale.Edge(params_.client_width)),
                 Size16(scale.Edge(params_.client_height)));
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the window " + text::Quoted(params_.caption) + " was destroyed by another client");
  }

 private:
  XWindow xwindow() const { return top_.window(); }

  WindowParams params_;
  TRect placed_;  // the frame's top-left corner as asked for, and the client area's size
  TopLevelWindow top_;
  Connection& connection_;
  bool frame_placed_ = false;
};

}  // namespace

std::unique_ptr<platform::Window> MakeWindow(Connection& connection, WindowParams params) {
  return std::make_unique<X11Window>(connection, std::move(params));
}

}  // namespace platform::x11
