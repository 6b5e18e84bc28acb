// The error box: a modal dialog with a message and OK and Cancel, running its own event loop
// until the user answers.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <optional>

#include "x11_internal.h"

namespace platform::x11 {

namespace {

constexpr int kMargin = 24;       // around the message
constexpr int kButtonWidth = 75;  // the buttons are the size of the main window's
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kStripPadding = 11;  // above and below the buttons
constexpr int kStripMargin = 12;   // right of the buttons
constexpr int kMinWidth = 240;
constexpr TColor kMessageBackground = clWhite;
constexpr TColor kText = clBlack;

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (;;) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

class ErrorBox final : public EventSink {
 public:
  ErrorBox(std::shared_ptr<Connection> connection, XWindow owner, std::string_view title,
           std::string_view message)
      : connection_(std::move(connection)),
        owner_(owner),
        title_(title),
        message_(message),
        lines_(Lines(message)) {
    XDisplay* display = connection_->display();
    const UiFont& font = connection_->font();
    line_height_ = font.Height() + 2;
    int text_width = 0;
    for (const std::string& line : lines_) text_width = std::max(text_width, font.Width(line));
    const int screen_width = DisplayWidth(display, connection_->screen());
    const int screen_height = DisplayHeight(display, connection_->screen());
    width_ = std::clamp(text_width + 2 * kMargin, kMinWidth, std::max(kMinWidth, screen_width));
    message_height_ = static_cast<int>(lines_.size()) * line_height_ + 2 * kMargin;
    height_ = message_height_ + kButtonHeight + 2 * kStripPadding;

    // Centred over the owner, or over the screen when there is none.
    int x = (screen_width - width_) / 2, y = (screen_height - height_) / 2;
    if (owner_ != None) {
      XWindow root, child;
      int owner_x, owner_y;
      unsigned owner_width, owner_height, border, depth;
      if (XGetGeometry(display, owner_, &root, &owner_x, &owner_y, &owner_width, &owner_height,
                       &border, &depth) &&
          XTranslateCoordinates(display, owner_, root, 0, 0, &owner_x, &owner_y, &child)) {
        x = owner_x + (static_cast<int>(owner_width) - width_) / 2;
        y = owner_y + (static_cast<int>(owner_height) - height_) / 2;
      }
    }
    x = std::max(0, std::min(x, screen_width - width_));
    y = std::max(0, std::min(y, screen_height - height_));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = connection_->Pixel(kButtonFace);
    attributes.event_mask =
        ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | FocusChangeMask;
    window_ = XCreateWindow(display, connection_->root(), Coordinate16(x), Coordinate16(y),
                            static_cast<unsigned>(Size16(width_)),
                            static_cast<unsigned>(Size16(height_)), 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.width = hints.min_width = hints.max_width = width_;
    hints.height = hints.min_height = hints.max_height = height_;
    hints.win_gravity = NorthWestGravity;
    const Atoms& atoms = connection_->atoms();
    connection_->SetTopLevelProperties(window_, title_, atoms.net_wm_window_type_dialog, hints);
    if (owner_ != None) XSetTransientForHint(display, window_, owner_);
    XChangeProperty(display, window_, atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms.net_wm_state_modal), 1);
    connection_->Attach(window_, this);

    const int button_y = message_height_ + kStripPadding;
    const int cancel_x = width_ - kStripMargin - kButtonWidth;
    const int ok_x = cancel_x - kButtonGap - kButtonWidth;
    ok_ =
        std::make_unique<PushButton>(connection_, window_, window_,
                                     ButtonParams{"OK", ok_x, button_y, kButtonWidth, kButtonHeight,
                                                  [this] { choice_ = ErrorChoice::kOk; }});
    cancel_ = std::make_unique<PushButton>(
        connection_, window_, window_,
        ButtonParams{"Cancel", cancel_x, button_y, kButtonWidth, kButtonHeight,
                     [this] { choice_ = ErrorChoice::kCancel; }});
    focus_.Add(ok_.get());
    focus_.Add(cancel_.get());
  }

  ~ErrorBox() {
    focus_.ReleaseAll();
    connection_->Detach(window_);
    XDestroyWindow(connection_->display(), window_);
    XFlush(connection_->display());
  }

  ErrorBox(const ErrorBox&) = delete;
  ErrorBox& operator=(const ErrorBox&) = delete;

  ErrorChoice Run() {
    // Only this box takes input until it is answered; the owner still repaints.
    struct Modal {
      Connection& connection;
      XWindow outer;
      ~Modal() { connection.SetModal(outer); }
    } modal{*connection_, connection_->SetModal(window_)};
    XMapRaised(connection_->display(), window_);
    while (!choice_) connection_->HandleNextEvent();
    if (took_focus_ && owner_ != None) Focus(owner_);
    return *choice_;
  }

  XWindow TopLevel() const override { return window_; }

  void OnExpose(const XExposeEvent& event) override {
    if (event.count != 0) return;
    // The first exposure means the box is viewable: it takes the keyboard, as a modal box does.
    if (!took_focus_) took_focus_ = Focus(window_);
    Paint();
  }

  void OnKey(const XKeyEvent& event) override {
    XKeyEvent copy = event;
    const KeySym key = XLookupKeysym(&copy, 0);
    if (event.type == KeyPress && key == XK_Escape) {
      choice_ = ErrorChoice::kCancel;
    } else if (event.type == KeyPress && (event.state & ControlMask) &&
               (key == XK_c || key == XK_Insert)) {
      connection_->SetClipboard(ClipboardText(), event.time);
    } else {
      focus_.OnKey(event);
    }
  }

  void OnFocus(const XFocusChangeEvent& event) override { focus_.OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    if (connection_->IsCloseRequest(event)) choice_ = ErrorChoice::kCancel;
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the error box was destroyed by another client");
  }

 private:
  // Gives window the keyboard focus; false when the server refuses (it is not viewable).
  bool Focus(XWindow window) {
    ErrorTrap trap(connection_->display());
    XSetInputFocus(connection_->display(), window, RevertToParent, CurrentTime);
    return !trap.Failed();
  }

  void Paint() {
    XDisplay* display = connection_->display();
    GC gc = connection_->ui_gc();
    XSetForeground(display, gc, connection_->Pixel(kMessageBackground));
    XFillRectangle(display, window_, gc, 0, 0, static_cast<unsigned>(width_),
                   static_cast<unsigned>(message_height_));
    const UiFont& font = connection_->font();
    XSetForeground(display, gc, connection_->Pixel(kText));
    int y = kMargin + font.Ascent();
    for (const std::string& line : lines_) {
      font.Draw(window_, gc, kMargin, y, line, kText);
      y += line_height_;
    }
  }

  // What Ctrl+C copies, laid out as desktop message boxes do.
  std::string ClipboardText() const {
    const std::string rule = "---------------------------\n";
    return rule + title_ + "\n" + rule + message_ + "\n" + rule + "OK   Cancel   \n" + rule;
  }

  std::shared_ptr<Connection> connection_;
  XWindow owner_;
  std::string title_, message_;
  std::vector<std::string> lines_;
  int line_height_ = 0, width_ = 0, height_ = 0, message_height_ = 0;
  XWindow window_ = None;
  FocusGroup focus_;
  std::unique_ptr<PushButton> ok_, cancel_;
  std::optional<ErrorChoice> choice_;
  bool took_focus_ = false;
};

}  // namespace

ErrorChoice RunErrorBox(const std::shared_ptr<Connection>& connection, XWindow owner,
                        std::string_view title, std::string_view message) {
  ErrorBox box(connection, owner, title, message);
  return box.Run();
}

}  // namespace platform::x11
