// The top-level window: its properties for the window manager, its buttons and keyboard focus,
// repaints and the close request.
#include "x11_internal.h"

namespace platform::x11 {

namespace {

class X11Window final : public platform::Window, public EventSink {
 public:
  X11Window(std::shared_ptr<Connection> connection, WindowParams params)
      : connection_(std::move(connection)), params_(std::move(params)) {
    const WindowParams& p = params_;
    XDisplay* display = connection_->display();
    XSetWindowAttributes attributes{};
    // The server fills exposed parts with the background itself, and growing the window keeps
    // what is drawn in place, so only the new part is exposed.
    attributes.background_pixel = connection_->Pixel(kButtonFace);
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask =
        ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
    const int x = Coordinate16(p.left), y = Coordinate16(p.top);
    const int width = Size16(p.client_width), height = Size16(p.client_height);
    window_ = XCreateWindow(display, connection_->root(), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWBitGravity | CWEventMask, &attributes);

    // The window goes where it was designed to, its frame's top-left corner at (left, top),
    // rather than where the window manager would put it.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    hints.win_gravity = NorthWestGravity;
    connection_->SetTopLevelProperties(window_, p.caption,
                                       connection_->atoms().net_wm_window_type_normal, hints);
    connection_->Attach(window_, this);
  }

  ~X11Window() override {
    focus_.ReleaseAll();
    connection_->Detach(window_);
    XDestroyWindow(connection_->display(), window_);
    XFlush(connection_->display());
  }

  void Show() override {
    XMapWindow(connection_->display(), window_);
    XFlush(connection_->display());
    // The caption needs the font at the first Expose: open it while the server maps the window.
    connection_->font();
  }

  std::unique_ptr<Control> AddButton(ButtonParams params) override {
    auto button = std::make_unique<PushButton>(connection_, window_, window_, std::move(params));
    focus_.Add(button.get());
    return button;
  }

  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) override {
    return MakeDeviceContext(connection_, window_, area);
  }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(connection_, window_, title, message);
  }

  XWindow TopLevel() const override { return window_; }

  void OnExpose(const XExposeEvent& event) override {
    // The server has filled the exposed area with the background; the picture is not kept, so
    // only the canvas needs telling, once per batch of exposures.
    if (event.count == 0 && params_.on_repaint) params_.on_repaint();
  }

  void OnKey(const XKeyEvent& event) override { focus_.OnKey(event); }
  void OnFocus(const XFocusChangeEvent& event) override { focus_.OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    // While the error box is up, the box answers for the program.
    if (connection_->IsCloseRequest(event) && !connection_->Blocked(*this)) {
      if (params_.on_close_request) params_.on_close_request();
    }
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the window \"" + params_.caption + "\" was destroyed by another client");
  }

 private:
  std::shared_ptr<Connection> connection_;
  WindowParams params_;
  XWindow window_ = None;
  FocusGroup focus_;
};

}  // namespace

std::unique_ptr<platform::Window> MakeWindow(std::shared_ptr<Connection> connection,
                                             WindowParams params) {
  return std::make_unique<X11Window>(std::move(connection), std::move(params));
}

}  // namespace platform::x11
