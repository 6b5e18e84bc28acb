// The connection to the X server: opening it, the error path, colours, the font, event dispatch
// by window and event type, and the clipboard. Also the Display of the platform interface.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "platform/backends.h"
#include "x11_internal.h"

namespace platform::x11 {

namespace {

ErrorTrap* active_trap = nullptr;
int open_connections = 0;
// The first protocol error that no trap expected, reported once the current event is handled.
std::string unexpected_error;

std::string RequestName(XDisplay* display, int major_code) {
  char text[128] = {};
  const std::string code = std::to_string(major_code);
  XGetErrorDatabaseText(display, "XRequest", code.c_str(), code.c_str(), text, sizeof text);
  return text;
}

int HandleIOError(XDisplay* display) {
  Fatal(std::string("lost the connection to the X server on display \"") + DisplayString(display) +
        "\"");
}

}  // namespace

void Fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name,
               static_cast<int>(message.size()), message.data());
  // No destructors: they would talk to a server that is gone or in an unknown state.
  std::_Exit(1);
}

// Every X protocol error comes here. An error inside an ErrorTrap is expected and recorded; any
// other one ends the program, in the server's words, after the event being handled (see
// Connection::ReportUnexpectedError).
int HandleXError(XDisplay* display, XErrorEvent* error) {
  if (active_trap) {
    if (active_trap->error_code_ == 0) active_trap->error_code_ = error->error_code;
    return 0;
  }
  if (unexpected_error.empty()) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    unexpected_error = std::string("X error: ") + text + " in request " +
                       RequestName(display, error->request_code);
  }
  return 0;
}

ErrorTrap::ErrorTrap(XDisplay* display) : display_(display), outer_(active_trap) {
  // Errors of earlier requests belong to the normal path, not to this trap.
  XSync(display_, False);
  active_trap = this;
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  active_trap = outer_;
}

bool ErrorTrap::Failed() {
  XSync(display_, False);
  return error_code_ != 0;
}

std::shared_ptr<Connection> Connection::Open() {
  // Counted from here, so that no other connection closing meanwhile runs FcFini under the
  // loader's feet.
  ++open_connections;
  std::thread fontconfig([] { FcInit(); });
  XSetErrorHandler(HandleXError);
  XSetIOErrorHandler(HandleIOError);
  XDisplay* display = XOpenDisplay(nullptr);
  if (!display) {
    fontconfig.join();
    if (--open_connections == 0) FcFini();
    const std::string name = XDisplayName(nullptr);
    if (name.empty()) throw std::runtime_error("cannot open display: DISPLAY is not set");
    throw std::runtime_error("cannot open display \"" + name + "\"");
  }
  return std::shared_ptr<Connection>(new Connection(display, std::move(fontconfig)));
}

Connection::Connection(XDisplay* display, std::thread fontconfig)
    : display_(display),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      visual_(DefaultVisual(display, screen_)),
      colormap_(DefaultColormap(display, screen_)),
      context_(XUniqueContext()),
      fontconfig_(std::move(fontconfig)) {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_CLIENT_LEADER",
                         "_NET_WM_PING",
                         "_NET_WM_NAME",
                         "_NET_WM_PID",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_MODAL",
                         "UTF8_STRING",
                         "CLIPBOARD",
                         "TARGETS",
                         "TEXT",
                         "_NET_WM_ICON"};
  static_assert(sizeof names / sizeof names[0] == sizeof(Atoms) / sizeof(Atom));
  XInternAtoms(display_, const_cast<char**>(names), sizeof names / sizeof names[0], False,
               reinterpret_cast<Atom*>(&atoms_));

  // Without this, a held key repeats as release-press pairs and a held Space would click over
  // and over; with it, the release comes once, when the key is let go.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);

  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  leader_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  ui_gc_ = XCreateGC(display_, root_, 0, nullptr);
}

Connection::~Connection() {
  font_.reset();
  if (fontconfig_.joinable()) fontconfig_.join();
  XFreeGC(display_, ui_gc_);
  XDestroyWindow(display_, leader_);
  for (const auto& [color, pixel] : allocated_) {
    unsigned long p = pixel;
    XFreeColors(display_, colormap_, &p, 1, 0);
  }
  XCloseDisplay(display_);
  // Xft let go of its fonts when the display closed. Once no connection is left, this frees
  // fontconfig's configuration and caches, which would otherwise stay until the process ends;
  // earlier, another connection's fonts may still point into them.
  if (--open_connections == 0) FcFini();
}

const UiFont& Connection::font() {
  if (!font_) {
    if (fontconfig_.joinable()) fontconfig_.join();
    font_ = std::make_unique<UiFont>(display_, screen_);
  }
  return *font_;
}

unsigned long Connection::Pixel(TColor color) {
  if (visual_->c_class == TrueColor || visual_->c_class == DirectColor) {
    auto channel = [](std::uint8_t value, unsigned long mask) {
      const int shift = std::countr_zero(mask);
      const unsigned long max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    return channel(Red(color), visual_->red_mask) | channel(Green(color), visual_->green_mask) |
           channel(Blue(color), visual_->blue_mask);
  }
  if (auto it = allocated_.find(color); it != allocated_.end()) return it->second;
  XColor xcolor{};
  xcolor.red = static_cast<unsigned short>(Red(color) * 257);
  xcolor.green = static_cast<unsigned short>(Green(color) * 257);
  xcolor.blue = static_cast<unsigned short>(Blue(color) * 257);
  xcolor.flags = DoRed | DoGreen | DoBlue;
  // A full colormap gives the nearest of black and white rather than failing the drawing.
  if (!XAllocColor(display_, colormap_, &xcolor)) {
    return Red(color) + Green(color) + Blue(color) >= 384 ? WhitePixel(display_, screen_)
                                                          : BlackPixel(display_, screen_);
  }
  allocated_.emplace(color, xcolor.pixel);
  return xcolor.pixel;
}

void Connection::Attach(XWindow window, EventSink* sink) {
  XSaveContext(display_, window, context_, reinterpret_cast<XPointer>(sink));
}

void Connection::Detach(XWindow window) {
  XDeleteContext(display_, window, context_);
}

EventSink* Connection::Find(XWindow window) const {
  XPointer sink = nullptr;
  if (XFindContext(display_, window, context_, &sink) != 0) return nullptr;
  return reinterpret_cast<EventSink*>(sink);
}

XWindow Connection::SetModal(XWindow top_level) {
  const XWindow before = modal_;
  modal_ = top_level;
  return before;
}

bool Connection::Blocked(const EventSink& sink) const {
  return modal_ != None && sink.TopLevel() != modal_;
}

void Connection::HandleNextEvent() {
  XEvent event;
  XNextEvent(display_, &event);
  // A click handler's figures leave for the server now, not at the next wait, also when the
  // handler fails halfway.
  try {
    Dispatch(event);
  } catch (...) {
    XFlush(display_);
    throw;
  }
  XFlush(display_);
  ReportUnexpectedError();
}

void Connection::ReportUnexpectedError() {
  if (unexpected_error.empty()) return;
  // When another client destroys our window, drawing into it fails before we have seen its
  // DestroyNotify, which is already queued and tells what really happened.
  XEvent event;
  while (XCheckTypedEvent(display_, DestroyNotify, &event)) Dispatch(event);
  Fatal(unexpected_error);
}

void Connection::Dispatch(XEvent& event) {
  if (event.type >= 0 && event.type < LASTEvent && kHandlers[event.type]) {
    kHandlers[event.type](*this, event);
  }
}

EventSink* Connection::InputSink(XWindow window) const {
  EventSink* sink = Find(window);
  return sink && !Blocked(*sink) ? sink : nullptr;
}

const std::array<Connection::Handler, LASTEvent> Connection::kHandlers = [] {
  std::array<Handler, LASTEvent> h{};
  h[Expose] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.Find(e.xany.window)) s->OnExpose(e.xexpose);
  };
  h[ButtonPress] = h[ButtonRelease] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.InputSink(e.xany.window)) s->OnButton(e.xbutton);
  };
  h[MotionNotify] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.InputSink(e.xany.window)) s->OnMotion(e.xmotion);
  };
  h[KeyPress] = h[KeyRelease] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.InputSink(e.xany.window)) s->OnKey(e.xkey);
  };
  h[EnterNotify] = h[LeaveNotify] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.Find(e.xany.window)) s->OnCrossing(e.xcrossing);
  };
  h[FocusIn] = h[FocusOut] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.Find(e.xany.window)) s->OnFocus(e.xfocus);
  };
  h[ClientMessage] = [](Connection& c, XEvent& e) {
    if (EventSink* s = c.Find(e.xany.window)) s->OnClientMessage(e.xclient);
  };
  h[DestroyNotify] = [](Connection& c, XEvent& e) {
    // Only windows still attached report here: ours are detached before we destroy them.
    if (EventSink* s = c.Find(e.xdestroywindow.window)) s->OnDestroy(e.xdestroywindow);
  };
  h[MappingNotify] = [](Connection&, XEvent& e) {
    if (e.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&e.xmapping);
  };
  h[SelectionRequest] = [](Connection& c, XEvent& e) {
    c.AnswerSelectionRequest(e.xselectionrequest);
  };
  h[SelectionClear] = [](Connection& c, XEvent& e) {
    if (e.xselectionclear.selection == c.atoms_.clipboard) c.clipboard_.clear();
  };
  return h;
}();

bool Connection::IsCloseRequest(const XClientMessageEvent& event) {
  if (event.message_type != atoms_.wm_protocols || event.format != 32) return false;
  const Atom protocol = static_cast<Atom>(event.data.l[0]);
  if (protocol == atoms_.net_wm_ping) {
    // The answer goes to the root window, where the window manager listens.
    XClientMessageEvent reply = event;
    reply.window = root_;
    XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask,
               reinterpret_cast<XEvent*>(&reply));
    return false;
  }
  return protocol == atoms_.wm_delete_window;
}

namespace {

// The program's icon as _NET_WM_ICON wants it: for each size its width and height, then its
// pixels as 0xAARRGGBB row by row, one long each (Xlib's format 32). It is read once from the
// embedded "ICON" "MAINICON", which holds the same numbers, 32-bit little-endian, with the
// pixels as runs of (count, pixel). A resource that does not hold whole images exactly gives no
// icon rather than a garbled one.
const std::vector<long>& IconProperty() {
  static const std::vector<long> property = [] {
    std::vector<long> values;
    const auto data = platform::LoadResourceData("ICON", "MAINICON");
    if (!data || data->size() % 4 != 0) return values;
    std::size_t at = 0;
    const auto next = [&] {
      const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>((*data)[at + k]); };
      const std::uint32_t value = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
      at += 4;
      return value;
    };
    const auto left = [&] { return (data->size() - at) / 4; };
    while (left() > 0) {
      if (left() < 2) return std::vector<long>{};
      const std::uint32_t width = next(), height = next();
      if (width == 0 || height == 0 || width > 4096 || height > 4096) return std::vector<long>{};
      values.push_back(width);
      values.push_back(height);
      for (std::size_t pixels = std::size_t{width} * height; pixels > 0;) {
        if (left() < 2) return std::vector<long>{};
        const std::uint32_t count = next(), pixel = next();
        if (count == 0 || count > pixels) return std::vector<long>{};
        values.insert(values.end(), count, static_cast<long>(pixel));
        pixels -= count;
      }
    }
    return values;
  }();
  return property;
}

}  // namespace

namespace {

// WM_NAME as STRING, which is Latin-1; a character beyond it becomes '?'. The whole title goes
// in _NET_WM_NAME, which window managers prefer. Encoding it here spares loading the X locale
// database, which converting to compound text would need.
std::string Latin1(std::string_view utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      continue;
    }
    const bool continued = i < utf8.size() && (byte(i) & 0xC0) == 0x80;
    if ((lead == 0xC2 || lead == 0xC3) && continued) {
      text += static_cast<char>((lead & 0x1F) << 6 | (byte(i++) & 0x3F));
      continue;
    }
    while (i < utf8.size() && (byte(i) & 0xC0) == 0x80) ++i;
    text += '?';
  }
  return text;
}

}  // namespace

void Connection::SetTopLevelProperties(XWindow window, std::string_view title, Atom window_type,
                                       XSizeHints& size_hints) {
  auto set = [&](Atom property, Atom type, int format, const void* data, std::size_t count) {
    XChangeProperty(display_, window, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
  };
  const std::string latin1 = Latin1(title);
  set(XA_WM_NAME, XA_STRING, 8, latin1.data(), latin1.size());
  set(XA_WM_ICON_NAME, XA_STRING, 8, latin1.data(), latin1.size());
  set(atoms_.net_wm_name, atoms_.utf8_string, 8, title.data(), title.size());
  // The host, which _NET_WM_PID needs to be meaningful.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    set(XA_WM_CLIENT_MACHINE, XA_STRING, 8, host, std::char_traits<char>::length(host));
  }
  XSetWMNormalHints(display_, window, &size_hints);
  XWMHints wm_hints{};
  wm_hints.flags = InputHint | StateHint | WindowGroupHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  wm_hints.window_group = leader_;
  XSetWMHints(display_, window, &wm_hints);
  char res_name[] = "carpet";
  char res_class[] = "Carpet";
  XClassHint class_hint{res_name, res_class};
  XSetClassHint(display_, window, &class_hint);

  const Atom protocols[] = {atoms_.wm_delete_window, atoms_.net_wm_ping};
  set(atoms_.wm_protocols, XA_ATOM, 32, protocols, 2);
  const long pid = getpid();  // format 32 properties are arrays of long in Xlib
  set(atoms_.net_wm_pid, XA_CARDINAL, 32, &pid, 1);
  set(atoms_.net_wm_window_type, XA_ATOM, 32, &window_type, 1);
  set(atoms_.wm_client_leader, XA_WINDOW, 32, &leader_, 1);
  // Before the window is mapped: sent later, its few hundred kilobytes would land on the
  // server together with the first press and delay the picture (measured with carpet-e2e).
  SetIcon(window);
}

void Connection::SetIcon(XWindow window) {
  if (const std::vector<long>& icon = IconProperty(); !icon.empty()) {
    XChangeProperty(display_, window, atoms_.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
  }
}

void Connection::SetClipboard(std::string text, Time time) {
  clipboard_ = std::move(text);
  XSetSelectionOwner(display_, atoms_.clipboard, leader_, time);
}

void Connection::AnswerSelectionRequest(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = display_;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  // Clients from before ICCCM 2 ask with no property: the target names it then.
  const Atom property = request.property != None ? request.property : request.target;
  // The requestor may be gone by now; that is its business, not an error of ours.
  ErrorTrap trap(display_);
  if (request.selection == atoms_.clipboard && request.owner == leader_ && !clipboard_.empty()) {
    if (request.target == atoms_.targets) {
      const Atom targets[] = {atoms_.targets, atoms_.utf8_string, atoms_.clipboard_text, XA_STRING};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 4);
      reply.property = property;
    } else if (request.target == atoms_.utf8_string || request.target == XA_STRING ||
               request.target == atoms_.clipboard_text) {
      const Atom type =
          request.target == atoms_.clipboard_text ? atoms_.utf8_string : request.target;
      XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(clipboard_.data()),
                      static_cast<int>(clipboard_.size()));
      reply.property = property;
    }
  }
  XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

namespace {

class X11Display final : public platform::Display {
 public:
  X11Display() : connection_(Connection::Open()) {}

  std::unique_ptr<platform::Window> OpenWindow(WindowParams params) override {
    return MakeWindow(connection_, std::move(params));
  }

  void HandleMessage() override { connection_->HandleNextEvent(); }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(connection_, None, title, message);
  }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace

// Chosen where DISPLAY names a server.
extern const Backend kBackend{
    "x11",
    [] {
      const char* name = std::getenv("DISPLAY");
      return name != nullptr && *name != '\0';
    },
    []() -> std::unique_ptr<platform::Display> { return std::make_unique<X11Display>(); }};

}  // namespace platform::x11
