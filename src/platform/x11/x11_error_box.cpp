// The error box: a modal dialog with the error icon, a message and OK and Cancel, running its own
// event loop until the user answers.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <new>
#include <optional>

#include "paint/error_icon.h"
#include "platform/widget_look.h"
#include "x11_internal.h"
#include "x11_placement.h"
#include "x11_toplevel.h"

namespace platform::x11 {

namespace {

constexpr auto kFontWait = std::chrono::seconds(2);

// Where the box goes and how big it is, in screen pixels (the look's measures times the scale):
// the icon with the text beside it, centred on each other while the text is shorter than the
// icon, then the strip of buttons. The box is centred over the owner, or over the screen when
// there is none, and kept inside the work area of its monitor.
struct Layout {
  int scale, line_height, icon_size, icon_x, icon_y, text_x, text_y;
  int width, message_height, height, x, y;
};

Layout Arrange(Connection& connection, const UiFont& font, XWindow owner,
               const std::vector<std::string>& lines) {
  XDisplay* display = connection.display();
  Layout l{};
  const int n = l.scale = connection.scale();
  l.line_height = font.Height() + look::kBoxLineSpacing * n;
  l.icon_size = look::kBoxIconSize * n;
  int text_width = 0;
  for (const std::string& line : lines) text_width = std::max(text_width, font.Width(line));
  const int text_height = static_cast<int>(lines.size()) * l.line_height;
  const int content_height = std::max(l.icon_size, text_height);
  l.icon_x = look::kBoxMargin * n;
  l.icon_y = look::kBoxMargin * n + (content_height - l.icon_size) / 2;
  l.text_x = l.icon_x + l.icon_size + look::kBoxIconGap * n;
  l.text_y = look::kBoxMargin * n + (content_height - text_height) / 2;
  const int screen_width = DisplayWidth(display, connection.screen());
  const int screen_height = DisplayHeight(display, connection.screen());
  const int min_width = look::kBoxMinWidth * n;
  l.width = std::clamp(l.text_x + text_width + look::kBoxMargin * n, min_width,
                       std::max(min_width, screen_width));
  l.message_height = content_height + 2 * look::kBoxMargin * n;
  l.height = l.message_height + (look::kBoxButtonHeight + 2 * look::kBoxStripPadding) * n;

  int x = (screen_width - l.width) / 2, y = (screen_height - l.height) / 2;
  if (owner != None) {
    XWindow root, child;
    int owner_x, owner_y;
    unsigned owner_width, owner_height, border, depth;
    if (XGetGeometry(display, owner, &root, &owner_x, &owner_y, &owner_width, &owner_height,
                     &border, &depth) &&
        XTranslateCoordinates(display, owner, root, 0, 0, &owner_x, &owner_y, &child)) {
      x = owner_x + (static_cast<int>(owner_width) - l.width) / 2;
      y = owner_y + (static_cast<int>(owner_height) - l.height) / 2;
    }
  }
  const TRect placed = PlaceOnScreen(connection, {x, y, x + l.width, y + l.height});
  l.x = placed.Left;
  l.y = placed.Top;
  return l;
}

// A picture in our windows' visual, held on the client side and put onto a window when it is
// exposed.
class Image {
 public:
  // Throws std::runtime_error when Xlib cannot make the image, std::bad_alloc without memory for
  // its pixels.
  Image(Connection& connection, const TRaster& raster) : connection_(connection) {
    ErrorTrap trap(connection_.display());
    image_ = XCreateImage(connection_.display(), connection_.visual(),
                          static_cast<unsigned>(connection_.depth()), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(raster.Width()),
                          static_cast<unsigned>(raster.Height()), 32, 0);
    trap.Check("XCreateImage for the error icon", image_ == nullptr);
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
        if (argb != last_argb || (x == 0 && y == 0)) {
          last_argb = argb;
          last_pixel =
              connection_.Pixel(RGBToColor(argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF));
        }
        XPutPixel(image_, x, y, last_pixel);
      }
    }
  }
  ~Image() {
    // The pixels are ours to free, not Xlib's.
    ::operator delete(image_->data);
    image_->data = nullptr;
    XDestroyImage(image_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  void Put(XWindow window, GC gc, int x, int y) {
    XPutImage(connection_.display(), window, gc, image_, 0, 0, x, y,
              static_cast<unsigned>(image_->width), static_cast<unsigned>(image_->height));
  }

 private:
  Connection& connection_;
  XImage* image_ = nullptr;
};

class ErrorBox final : public EventSink {
 public:
  // Throws std::runtime_error when the box or its buttons cannot be made.
  ErrorBox(Connection& connection, XWindow owner, std::string_view title, std::string_view message)
      : connection_(connection),
        owner_(owner),
        title_(title),
        message_(message),
        lines_(look::MessageLines(message)),
        // The box must not wait long for the font configuration: it may be up because the
        // program is short of memory.
        font_(connection_.font(kFontWait)),
        layout_(Arrange(connection_, font_, owner_, lines_)),
        top_(connection_, *this,
             {.title = title_,
              .window_type = connection_.atoms().net_wm_window_type_dialog,
              .x = Coordinate16(layout_.x),
              .y = Coordinate16(layout_.y),
              .width = Size16(layout_.width),
              .height = Size16(layout_.height),
              .hint_flags = PPosition,
              .fixed_size = true}),
        icon_(connection_, DrawErrorIcon(layout_.icon_size, look::kBoxMessageBackground)) {
    XDisplay* display = connection_.display();
    const Atoms& atoms = connection_.atoms();
    if (owner_ != None) XSetTransientForHint(display, window(), owner_);
    XChangeProperty(display, window(), atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms.net_wm_state_modal), 1);

    // The buttons scale themselves: their places are in the program's pixels.
    const int n = layout_.scale;
    const int button_y = layout_.message_height / n + look::kBoxStripPadding;
    const int cancel_x = layout_.width / n - look::kBoxStripMargin - look::kBoxButtonWidth;
    const int ok_x = cancel_x - look::kBoxButtonGap - look::kBoxButtonWidth;
    ok_ = std::make_unique<PushButton>(
        connection_, window(), window(),
        ButtonParams{"OK", ok_x, button_y, look::kBoxButtonWidth, look::kBoxButtonHeight,
                     [this] { choice_ = ErrorChoice::kOk; }});
    cancel_ = std::make_unique<PushButton>(
        connection_, window(), window(),
        ButtonParams{"Cancel", cancel_x, button_y, look::kBoxButtonWidth, look::kBoxButtonHeight,
                     [this] { choice_ = ErrorChoice::kCancel; }});
    top_.focus().Add(ok_.get());
    top_.focus().Add(cancel_.get());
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
    XMapRaised(connection_.display(), window());
    while (!choice_) connection_.HandleNextEvent();
    if (took_focus_ && owner_ != None) Focus(owner_);
    return *choice_;
  }

  XWindow TopLevel() const override { return window(); }

  void OnExpose(const XExposeEvent& event) override {
    if (event.count != 0) return;
    // The first exposure means the box is viewable: it takes the keyboard, as a modal box does.
    if (!took_focus_) took_focus_ = Focus(window());
    Paint();
  }

  void OnKey(const XKeyEvent& event) override {
    XKeyEvent copy = event;
    const KeySym key = XLookupKeysym(&copy, 0);
    if (event.type == KeyPress && key == XK_Escape) {
      choice_ = ErrorChoice::kCancel;
    } else if (event.type == KeyPress && (event.state & ControlMask) &&
               (key == XK_c || key == XK_Insert)) {
      connection_.SetClipboard(ClipboardText(), event.time);
    } else {
      top_.focus().OnKey(event);
    }
  }

  void OnFocus(const XFocusChangeEvent& event) override { top_.focus().OnFocus(event); }

  void OnClientMessage(const XClientMessageEvent& event) override {
    if (connection_.IsCloseRequest(event)) choice_ = ErrorChoice::kCancel;
  }

  void OnDestroy(const XDestroyWindowEvent&) override {
    Fatal("the error box was destroyed by another client");
  }

 private:
  // Gives window the keyboard focus; false when the server refuses (it is not viewable).
  bool Focus(XWindow window) {
    ErrorTrap trap(connection_.display());
    XSetInputFocus(connection_.display(), window, RevertToParent, CurrentTime);
    return !trap.Failed();
  }

  void Paint() {
    XDisplay* display = connection_.display();
    GC gc = connection_.ui_gc();
    XSetForeground(display, gc, connection_.Pixel(look::kBoxMessageBackground));
    XFillRectangle(display, window(), gc, 0, 0, static_cast<unsigned>(layout_.width),
                   static_cast<unsigned>(layout_.message_height));
    icon_.Put(window(), gc, layout_.icon_x, layout_.icon_y);
    XSetForeground(display, gc, connection_.Pixel(look::kText));
    int y = layout_.text_y + font_.Ascent();
    for (const std::string& line : lines_) {
      font_.Draw(top_.text(), gc, layout_.text_x, y, line, look::kText);
      y += layout_.line_height;
    }
  }

  // What Ctrl+C copies, laid out as desktop message boxes do.
  std::string ClipboardText() const {
    const std::string rule = "---------------------------\n";
    return rule + title_ + "\n" + rule + message_ + "\n" + rule + "OK   Cancel   \n" + rule;
  }

  XWindow window() const { return top_.window(); }

  Connection& connection_;
  XWindow owner_;
  std::string title_, message_;
  std::vector<std::string> lines_;
  UiFont& font_;
  Layout layout_;
  TopLevelWindow top_;
  Image icon_;
  std::unique_ptr<PushButton> ok_, cancel_;
  std::optional<ErrorChoice> choice_;
  bool took_focus_ = false;
};

}  // namespace

ErrorChoice RunErrorBox(Connection& connection, XWindow owner, std::string_view title,
                        std::string_view message) {
  ErrorBox box(connection, owner, title, message);
  return box.Run();
}

}  // namespace platform::x11
