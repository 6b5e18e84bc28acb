// The error box: a modal dialog with the shared widgets' content, running its own event loop
// until the user answers.
#include <X11/Xatom.h>

#include <optional>

#include "paint/error_icon.h"
#include "platform/widgets/error_box.h"
#include "platform/widgets/look.h"
#include "x11_internal.h"
#include "x11_painter.h"
#include "x11_placement.h"
#include "x11_toplevel.h"

namespace platform::x11 {

namespace {

// The box must not wait long for the font configuration: it may be up because the program is
// short of memory.
constexpr auto kFontWait = std::chrono::seconds(2);

widgets::ErrorBox Content(Connection& connection, std::string_view title,
                          std::string_view message) {
  const TScale scale = connection.scale();
  const int screen_width = DisplayWidth(connection.display(), connection.screen());
  return widgets::ErrorBox(title, message, FontMeasure(connection.font(kFontWait)), scale,
                           static_cast<std::int32_t>(scale.ProgramPixel(screen_width)));
}

// Where the box goes, in screen pixels: centred over the owner, or over the screen when there is
// none, and kept inside the work area of its monitor.
TRect Placement(Connection& connection, XWindow owner, int width, int height) {
  XDisplay* display = connection.display();
  int x = (DisplayWidth(display, connection.screen()) - width) / 2;
  int y = (DisplayHeight(display, connection.screen()) - height) / 2;
  if (owner != None) {
    XWindow root, child;
    int owner_x, owner_y;
    unsigned owner_width, owner_height, border, depth;
    if (XGetGeometry(display, owner, &root, &owner_x, &owner_y, &owner_width, &owner_height,
                     &border, &depth) &&
        XTranslateCoordinates(display, owner, root, 0, 0, &owner_x, &owner_y, &child)) {
      x = owner_x + (static_cast<int>(owner_width) - width) / 2;
      y = owner_y + (static_cast<int>(owner_height) - height) / 2;
    }
  }
  return PlaceOnScreen(connection, {x, y, x + width, y + height});
}

class ErrorBox final : public EventSink {
 public:
  // Throws std::runtime_error when the box or its buttons cannot be made.
  ErrorBox(Connection& connection, XWindow owner, std::string_view title, std::string_view message)
      : connection_(connection),
        owner_(owner),
        content_(Content(connection_, title, message)),
        placed_(Placement(connection_, owner_, Size16(connection_.scale().Edge(content_.width())),
                          Size16(connection_.scale().Edge(content_.height())))),
        top_(connection_, *this,
             {.title = content_.title(),
              .window_type = connection_.atoms().net_wm_window_type_dialog,
              .x = Coordinate16(placed_.Left),
              .y = Coordinate16(placed_.Top),
              .width = Size16(std::int64_t{placed_.Right} - placed_.Left),
              .height = Size16(std::int64_t{placed_.Bottom} - placed_.Top),
              .hint_flags = PPosition,
              .fixed_size = true,
              .error_box = &content_}),
        icon_(MakeIcon(connection_)) {
    // OK first in the tab order; the window owns them, and they go with it.
    top_.AddButton(content_.OkButton());
    top_.AddButton(content_.CancelButton());
    XDisplay* display = connection_.display();
    const Atoms& atoms = connection_.atoms();
    if (owner_ != None) XSetTransientForHint(display, window(), owner_);
    XChangeProperty(display, window(), atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms.net_wm_state_modal), 1);
  }

  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;

  ErrorChoice Run() {
    // Only this box takes input until it is answered; the owner still repaints.
    struct Modal {
      Connection& connection;
      XWindow outer;
      ~Modal() { connection.SetModal(outer); }
    } modal{connection_, connection_.SetModal(window())};
    top_.Map(true);
    while (!content_.choice()) connection_.HandleNextEvent();
    if (took_focus_ && owner_ != None) Focus(owner_);
    return *content_.choice();
  }

  XWindow TopLevel() const override { return window(); }

  void OnExpose(const XExposeEvent& event) override {
    if (event.count != 0) return;
    top_.Exposed();
    // The first exposure means the box is viewable: it takes the keyboard, as a modal box does.
    if (!took_focus_) took_focus_ = Focus(window());
    WindowPainter painter(connection_, top_.text(), 0, 0, icon_.get());
    content_.Paint(painter);
  }

  void OnScaleChanged() override {
    icon_ = MakeIcon(connection_);
    const TScale scale = connection_.scale();
    top_.Rescale(Size16(scale.Edge(content_.width())), Size16(scale.Edge(content_.height())));
  }

  void OnKey(const XKeyEvent& event) override {
    const widgets::KeyInput key = KeyOf(event);
    switch (content_.OnKey(key)) {
      case widgets::ErrorBox::KeyAction::kCopy:
        connection_.SetClipboard(content_.ClipboardText(), event.time);
        break;
      case widgets::ErrorBox::KeyAction::kButtons:
        top_.Key(key);
        break;
      case widgets::ErrorBox::KeyAction::kDone:
        break;
    }
  }

  void OnFocus(const XFocusChangeEvent& event) override { top_.OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    if (connection_.IsCloseRequest(event)) content_.OnCloseRequest();
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the error box was destroyed by another client");
  }

 private:
  // The icon at the connection's scale, as wide as the program pixels it covers.
  static std::unique_ptr<ClientImage> MakeIcon(Connection& connection) {
    const TScale scale = connection.scale();
    const auto size = static_cast<std::int32_t>(scale.Edge(look::kBoxMargin + look::kBoxIconSize) -
                                                scale.Edge(look::kBoxMargin));
    return std::make_unique<ClientImage>(connection,
                                         DrawErrorIcon(size, look::kBoxMessageBackground));
  }

  // Gives window the keyboard focus; false when the server refuses (it is not viewable).
  bool Focus(XWindow window) {
    ErrorTrap trap(connection_.display());
    XSetInputFocus(connection_.display(), window, RevertToParent, CurrentTime);
    return !trap.Failed();
  }

  XWindow window() const { return top_.window(); }

  Connection& connection_;
  XWindow owner_;
  widgets::ErrorBox content_;
  TRect placed_;
  TopLevelWindow top_;
  std::unique_ptr<ClientImage> icon_;
  bool took_focus_ = false;
};

}  // namespace

ErrorChoice RunErrorBox(Connection& connection, XWindow owner, std::string_view title,
                        std::string_view message) {
  ErrorBox box(connection, owner, title, message);
  return box.Run();
}

}  // namespace platform::x11
