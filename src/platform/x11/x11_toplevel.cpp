// The top-level windows of this program: made, described to the window manager, destroyed.
#include "x11_toplevel.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>

#include "platform/widgets/keys.h"
#include "text/escape.h"
#include "x11_button.h"
#include "x11_icon.h"

namespace platform::x11 {

namespace {

// The standard properties of a top-level window of this program: its title, class, protocols,
// process, type, size hints and icon.
void SetProperties(Connection& connection, XWindow window, std::string_view title, Atom window_type,
                   XSizeHints& size_hints) {
  XDisplay* display = connection.display();
  const Atoms& atoms = connection.atoms();
  const XWindow leader = connection.leader();
  auto set = [&](Atom property, Atom type, int format, const void* data, std::size_t count) {
    XChangeProperty(display, window, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
  };
  const std::string latin1 = Latin1(title);
  set(XA_WM_NAME, XA_STRING, 8, latin1.data(), latin1.size());
  set(XA_WM_ICON_NAME, XA_STRING, 8, latin1.data(), latin1.size());
  set(atoms.net_wm_name, atoms.utf8_string, 8, title.data(), title.size());
  // The host, which _NET_WM_PID needs to be meaningful.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    set(XA_WM_CLIENT_MACHINE, XA_STRING, 8, host, std::char_traits<char>::length(host));
  }
  XSetWMNormalHints(display, window, &size_hints);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint | WindowGroupHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  wm_hints.window_group = leader;
  XSetWMHints(display, window, &wm_hints);
  char res_name[] = "carpet";
  char res_class[] = "Carpet";
  XClassHint class_hint{res_name, res_class};
  XSetClassHint(display, window, &class_hint);

  const Atom protocols[] = {atoms.wm_delete_window, atoms.net_wm_ping};
  set(atoms.wm_protocols, XA_ATOM, 32, protocols, 2);
  const long pid = getpid();  // format 32 properties are arrays of long in Xlib
  set(atoms.net_wm_pid, XA_CARDINAL, 32, &pid, 1);
  set(atoms.net_wm_window_type, XA_ATOM, 32, &window_type, 1);
  set(atoms.wm_client_leader, XA_WINDOW, 32, &leader, 1);
  // Before the window is mapped: sent later, the icon would reach the server together with the
  // first press and delay the picture.
  SetIcon(connection, window);
}

}  // namespace

TopLevelWindow::TopLevelWindow(Connection& connection, EventSink& sink, const TopLevelParams& p)
    : connection_(connection),
      sink_(sink),
      title_(p.title),
      resizable_(!p.fixed_size),
      error_box_(p.error_box) {
  XDisplay* display = connection_.display();
  XSetWindowAttributes attributes{};
  // The server fills exposed parts with the background itself.
  attributes.background_pixel = connection_.Pixel(kButtonFace);
  attributes.bit_gravity = p.keep_contents ? NorthWestGravity : ForgetGravity;
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                          FocusChangeMask | (p.watch_properties ? PropertyChangeMask : 0);
  const unsigned long mask =
      CWBackPixel | CWBitGravity | CWEventMask | connection_.VisualAttributes(attributes);
  ErrorTrap trap(display);
  const XWindow window =
      XCreateWindow(display, connection_.root(), p.x, p.y, static_cast<unsigned>(p.width),
                    static_cast<unsigned>(p.height), 0, connection_.depth(), InputOutput,
                    connection_.visual(), mask, &attributes);
  trap.Check("XCreateWindow for the window " + text::Quoted(p.title));
  window_ = window;
  text_ = std::make_unique<TextTarget>(connection_.display(), connection_.visual(),
                                       connection_.colormap(), window_);

  XSizeHints hints{};
  hints.flags = p.hint_flags | PSize | PWinGravity;
  hints.x = p.x;
  hints.y = p.y;
  hints.width = p.width;
  hints.height = p.height;
  if (p.fixed_size) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = p.width;
    hints.min_height = hints.max_height = p.height;
  }
  hints.win_gravity = NorthWestGravity;
  SetProperties(connection_, window_, p.title, p.window_type, hints);
  connection_.Attach(window_, &sink);
  connection_.AddTopLevel(&sink);
}

TopLevelWindow::~TopLevelWindow() {
  if (mapped_) connection_.accessibility().WindowHidden(*this);
  // The buttons' windows go before it, and no click of its own runs after it.
  button_windows_.clear();
  connection_.DropDeferred(window_);
  text_.reset();
  connection_.RemoveTopLevel(&sink_);
  connection_.Detach(window_);
  XDestroyWindow(connection_.display(), window_);
  XFlush(connection_.display());
}

void TopLevelWindow::ButtonAdded(widgets::Button& button) {
  button_windows_.push_back(std::make_unique<ButtonWindow>(connection_, window_, *this, button));
}

void TopLevelWindow::ButtonRemoving(widgets::Button& button) {
  std::erase_if(button_windows_,
                [&](const std::unique_ptr<ButtonWindow>& w) { return &w->button() == &button; });
}

void TopLevelWindow::Repaint(widgets::Button& button) {
  // Before its window is made, the button is painted at its first exposure.
  for (const auto& w : button_windows_) {
    if (&w->button() == &button) w->Paint();
  }
}

void TopLevelWindow::Defer(const Callback& callback) {
  connection_.Defer(callback, window_);
}

void TopLevelWindow::StateChanged() {
  connection_.accessibility().WindowChanged(*this);
}

void TopLevelWindow::Rescale(int width, int height) {
  XDisplay* display = connection_.display();
  if (!resizable_) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, window_, &hints, &supplied);
    hints.min_width = hints.max_width = hints.width = width;
    hints.min_height = hints.max_height = hints.height = height;
    XSetWMNormalHints(display, window_, &hints);
  }
  XResizeWindow(display, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  for (const auto& w : button_windows_) w->Rescale();
  // What was drawn at the old scale goes: the background, then an exposure of all of it.
  XClearArea(display, window_, 0, 0, 0, 0, True);
  connection_.accessibility().WindowChanged(*this);
}

void TopLevelWindow::Map(bool raise) {
  if (raise) {
    XMapRaised(connection_.display(), window_);
  } else {
    XMapWindow(connection_.display(), window_);
  }
  mapped_ = true;
  connection_.accessibility().WindowShown(*this);
}

void TopLevelWindow::OnFocus(const XFocusChangeEvent& event) {
  // Focus moving between our window and its children, and the focus lent out to a keyboard grab
  // and given back, leave the window focused.
  if (event.detail == NotifyInferior || event.mode == NotifyGrab || event.mode == NotifyUngrab) {
    return;
  }
  SetWindowFocused(event.type == FocusIn);
}

atspi::WindowGeometry TopLevelWindow::Geometry() const {
  atspi::WindowGeometry geometry;
  geometry.scale = connection_.scale();
  XDisplay* display = connection_.display();
  XWindow root = None, child = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, window_, &root, &x, &y, &width, &height, &border, &depth)) {
    geometry.width = static_cast<std::int32_t>(width);
    geometry.height = static_cast<std::int32_t>(height);
    if (XTranslateCoordinates(display, window_, root, 0, 0, &x, &y, &child)) {
      geometry.screen_origin = atspi::Point{x, y};
    }
  }
  return geometry;
}

namespace {

// The letter of a shortcut on the key, matched by the key rather than by the group in use: its
// first-level symbol in each group of the keyboard, then its evdev code (X key codes under the
// evdev rules are 8 higher).
widgets::Key ShortcutOfKey(XKeyEvent& event) {
  const auto keycode = static_cast<KeyCode>(event.keycode);
  std::uint32_t symbols[XkbNumKbdGroups] = {};
  std::size_t groups = 0;
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    const KeySym symbol = XkbKeycodeToKeysym(event.display, keycode, group, 0);
    symbols[group] = static_cast<std::uint32_t>(symbol);
    if (symbol != NoSymbol) groups = static_cast<std::size_t>(group) + 1;
  }
  // A server without XKB has the core mapping only.
  if (groups == 0) {
    symbols[0] = static_cast<std::uint32_t>(XLookupKeysym(&event, 0));
    groups = 1;
  }
  return widgets::ShortcutLetter({symbols, groups}, event.keycode >= 8 ? event.keycode - 8 : 0);
}

}  // namespace

widgets::KeyInput KeyOf(const XKeyEvent& event) {
  XKeyEvent copy = event;
  // The key's own symbol, without the modifiers: Shift+Tab is Tab with Shift.
  const KeySym symbol = XLookupKeysym(&copy, 0);
  widgets::KeyInput input =
      widgets::KeyOfSymbol(static_cast<std::uint32_t>(symbol), event.type == KeyPress,
                           (event.state & ShiftMask) != 0, (event.state & ControlMask) != 0);
  if (input.key == widgets::Key::kOther) input.key = ShortcutOfKey(copy);
  return input;
}

}  // namespace platform::x11
