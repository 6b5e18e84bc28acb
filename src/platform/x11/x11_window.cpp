// The top-level window: its properties for the window manager, its buttons and keyboard focus,
// repaints and the close request.
#include "text/escape.h"
#include "x11_internal.h"
#include "x11_toplevel.h"

namespace platform::x11 {

namespace {

class X11Window final : public platform::Window, public EventSink {
 public:
  X11Window(Connection& connection, WindowParams params)
      : params_(std::move(params)),
        // The window goes where it was designed to, its frame's top-left corner at (left, top),
        // rather than where the window manager would put it.
        top_(connection, *this,
             {.title = params_.caption,
              .window_type = connection.atoms().net_wm_window_type_normal,
              .x = Coordinate16(params_.left),
              .y = Coordinate16(params_.top),
              .width = Size16(params_.client_width),
              .height = Size16(params_.client_height),
              .hint_flags = USPosition | PPosition,
              .keep_contents = true}),
        connection_(connection) {}

  void Show() override {
    XMapWindow(connection_.display(), xwindow());
    XFlush(connection_.display());
    // The caption needs the font at the first Expose: open it while the server maps the window.
    connection_.font();
  }

  std::unique_ptr<Control> AddButton(ButtonParams params) override {
    auto button =
        std::make_unique<PushButton>(connection_, xwindow(), xwindow(), std::move(params));
    top_.focus().Add(button.get());
    return button;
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
    if (event.count == 0 && params_.on_repaint) params_.on_repaint();
  }

  void OnKey(const XKeyEvent& event) override { top_.focus().OnKey(event); }
  void OnFocus(const XFocusChangeEvent& event) override { top_.focus().OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    // While the error box is up, the box answers for the program.
    if (connection_.IsCloseRequest(event) && !connection_.Blocked(*this)) {
      if (params_.on_close_request) params_.on_close_request();
    }
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the window " + text::Quoted(params_.caption) + " was destroyed by another client");
  }

 private:
  XWindow xwindow() const { return top_.window(); }

  WindowParams params_;
  TopLevelWindow top_;
  Connection& connection_;
};

}  // namespace

std::unique_ptr<platform::Window> MakeWindow(Connection& connection, WindowParams params) {
  return std::make_unique<X11Window>(connection, std::move(params));
}

}  // namespace platform::x11
