// The connection to the X server: opening it, the visual and colours, the font loaded on a thread,
// and event dispatch by window and event type.
#include "x11_connection.h"

#include <X11/Xatom.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "text/escape.h"

namespace platform::x11 {

namespace {

// A key as a screen reader is told of it: the symbol the modifiers give (Shift+Tab is
// ISO_Left_Tab, Shift+a is A), the key code, the modifier mask and the server's time.
atspi::KeyEvent AccessibleKeyOf(const XKeyEvent& event) {
  XKeyEvent copy = event;
  const KeySym symbol = XLookupKeysym(&copy, (event.state & ShiftMask) ? 1 : 0);
  const KeySym plain = symbol != NoSymbol ? symbol : XLookupKeysym(&copy, 0);
  return {event.type == KeyPress, static_cast<std::uint32_t>(plain), event.keycode,
          event.state & 0xffff, static_cast<std::uint32_t>(event.time)};
}

}  // namespace

std::unique_ptr<Connection> Connection::Open() {
  // Taken before any thread starts, and not passed on to the programs this one might start.
  std::string startup_id;
  if (const char* id = getenv("DESKTOP_STARTUP_ID")) startup_id = id;
  unsetenv("DESKTOP_STARTUP_ID");
  // A scale asked for by the environment: one that is refused ends the start before any thread
  // is made.
  const std::optional<TScale> asked_scale = ScaleFromEnvironment();
  // Then the font configuration: it is the longest way to the first caption, and needs nothing
  // of the server. The pixel size follows once the display tells the scale.
  auto font_loader = std::make_unique<fontconfig::FontLoader>(0, false);
  // The X libraries open while the font configuration loads.
  std::unique_ptr<XLibraries> libraries;
  std::string failure;
  try {
    libraries = std::make_unique<XLibraries>();
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  XDisplay* display = nullptr;
  if (libraries) {
    InstallErrorHandlers();
    display = XOpenDisplay(nullptr);
    if (!display) {
      const std::string name = XDisplayName(nullptr);
      failure = name.empty() ? "cannot open display: DISPLAY is not set"
                             : "cannot open display " + text::Quoted(name);
    }
  }
  if (!display) throw std::runtime_error(failure);
  // The resources as Xlib read them when the display was opened: no round trip.
  const TScale display_scale =
      asked_scale.value_or(ScaleFromResources(XResourceManagerString(display)));
  font_loader->SetPixelSize(FontPixelHundredths(display_scale));
  std::unique_ptr<Connection> connection(new Connection(std::move(font_loader),
                                                        std::move(libraries), display,
                                                        display_scale, asked_scale.has_value()));
  connection->startup_id_ = std::move(startup_id);
  connection->SetUp();
  return connection;
}

Connection::Connection(std::unique_ptr<fontconfig::FontLoader> font_loader,
                       std::unique_ptr<XLibraries> libraries, XDisplay* display, TScale scale,
                       bool scale_asked)
    : font_loader_(std::move(font_loader)),
      libraries_(std::move(libraries)),
      display_(display),
      display_watch_(loop_.Add(ConnectionNumber(display), POLLIN, nullptr)),
      scale_(scale),
      scale_asked_(scale_asked),
      screen_(DefaultScreen(display)),
      root_(RootWindow(display, screen_)),
      visual_(DefaultVisual(display, screen_)),
      depth_(DefaultDepth(display, screen_)),
      colormap_(DefaultColormap(display, screen_)),
      context_(XUniqueContext()) {}

void Connection::SetUp() {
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
                         "_NET_WM_ICON",
                         "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP",
                         "_NET_FRAME_EXTENTS",
                         "_NET_REQUEST_FRAME_EXTENTS",
                         "AT_SPI_BUS"};
  static_assert(sizeof names / sizeof names[0] == sizeof(Atoms) / sizeof(Atom));
  XInternAtoms(display_, const_cast<char**>(names), sizeof names / sizeof names[0], False,
               reinterpret_cast<Atom*>(&atoms_));

  // Without this, a held key repeats as release-press pairs and a held Space would click over
  // and over; with it, the release comes once, when the key is let go.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);

  ErrorTrap trap(display_);
  ChooseVisual();
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  leader_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  // The GC is made on a drawable of our windows' depth, which may not be the root's.
  const Pixmap pixmap = XCreatePixmap(display_, root_, 1, 1, static_cast<unsigned>(depth_));
  ui_gc_ = XCreateGC(display_, pixmap, 0, nullptr);
  XFreePixmap(display_, pixmap);
  trap.Check("setting up the connection", ui_gc_ == nullptr);
  // The resource database lives on the root window; a desktop's settings change Xft.dpi there.
  if (!scale_asked_) XSelectInput(display_, root_, PropertyChangeMask);
  set_up_ = true;
}

void Connection::ChooseVisual() {
  if (visual_->c_class == TrueColor) return;
  // Where the default visual maps pixels through a colormap, a TrueColor visual of the same or
  // full depth shows the colours without allocating any.
  XVisualInfo info{};
  for (const int depth : {depth_, 24}) {
    if (depth < 15 || !XMatchVisualInfo(display_, screen_, depth, TrueColor, &info)) continue;
    visual_ = info.visual;
    depth_ = info.depth;
    colormap_ = XCreateColormap(display_, root_, visual_, AllocNone);
    own_colormap_ = true;
    return;
  }
}

Connection::~Connection() {
  accessibility_.reset();
  if (font_) {
    // Xft keeps a closed font for reuse until the display closes and frees it in its close
    // hook, whose requests make XCloseDisplay wait for the server once more. Keeping none, the
    // font goes now, ahead of the close's own round trip.
    if (FcPattern* defaults = FcPatternCreate()) {
      FcPatternAddInteger(defaults, XFT_MAX_UNREF_FONTS, 0);
      XftDefaultSet(display_, defaults);
    }
  }
  font_.reset();
  // After a failed set-up, some of these were refused by the server: freeing them fails too,
  // which is no news.
  std::optional<ErrorTrap> trap;
  if (!set_up_) trap.emplace(display_);
  if (ui_gc_) XFreeGC(display_, ui_gc_);
  if (leader_ != None) XDestroyWindow(display_, leader_);
  for (const auto& [color, pixel] : allocated_) {
    unsigned long p = pixel;
    XFreeColors(display_, colormap_, &p, 1, 0);
  }
  if (own_colormap_) XFreeColormap(display_, colormap_);
  trap.reset();
  XCloseDisplay(display_);
  // fontconfig is left set up: the process's end frees it.
}

void Connection::Abandon() {
  // The server destroys a window's children with it.
  for (EventSink* sink : top_levels_) XDestroyWindow(display_, sink->TopLevel());
  XFlush(display_);
}

UiFont& Connection::font(std::chrono::milliseconds wait) {
  if (!font_) {
    fontconfig::Pattern prepared;
    if (font_loader_->waiting()) {
      // The loader is the longer of the two paths to the first caption: meanwhile, what Xft
      // needs of the server.
      UiFont::Warm(display_);
      if (auto loaded = font_loader_->Finish(wait)) prepared = std::move(loaded->prepared);
    }
    // A font made again for a new scale is Xft's too when the configuration loaded.
    font_ = std::make_unique<UiFont>(display_, screen_, visual_, colormap_, font_loader_->loaded(),
                                     scale_, std::move(prepared));
  }
  return *font_;
}

unsigned long Connection::VisualAttributes(XSetWindowAttributes& attributes) const {
  if (!own_colormap_) return 0;
  // A window of another visual than its parent's needs its own colormap and border pixel.
  attributes.colormap = colormap_;
  attributes.border_pixel = 0;
  return CWColormap | CWBorderPixel;
}

unsigned long Connection::Pixel(TColor color) {
  if (visual_->c_class == TrueColor) {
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

template <typename Work>
void Connection::Handling(Work&& work) {
  // A click handler's figures leave for the server now, not at the next wait, also when the
  // handler fails halfway.
  try {
    work();
  } catch (...) {
    XFlush(display_);
    throw;
  }
  XFlush(display_);
  ReportUnexpectedError();
}

void Connection::HandleNextEvent() {
  if (deferred_.empty()) HandleOneEvent();
  while (!deferred_.empty()) {
    Deferred next = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    if (Blocked(next.from)) continue;
    Handling(next.callback);
  }
}

void Connection::HandleOneEvent() {
  // Events that Xlib has already read (a reply it waited for brings those before it) are in
  // its queue, not on the socket: the queue is looked at before every wait.
  while (XPending(display_) == 0) {
    bool ran = false;
    Handling([&] { ran = WaitAndRunLoop(); });
    if (ran) return;
  }
  XEvent event;
  XNextEvent(display_, &event);
  Handling([&] { Dispatch(event); });
}

void Connection::Defer(Callback callback, XWindow from) {
  if (callback) deferred_.push_back({std::move(callback), from});
}

void Connection::DropDeferred(XWindow from) {
  std::erase_if(deferred_, [from](const Deferred& d) { return d.from == from; });
}

bool Connection::WaitAndRunLoop() {
  atspi::Accessibility& bridge = *accessibility_;
  if (frame_shown_ && !bridge.started()) {
    // The first frame is out and its events are handled: only now is any bus asked.
    bridge.Start([this] { return AtSpiBusProperty(); });
    return false;
  }
  // Interrupted or not, the caller looks at Xlib's queue again before the next wait: a
  // callback's requests may have read events into it.
  const int ran = loop_.Wait();
  // A wait that fails (not one interrupted by a signal) would fail again at once, for ever.
  if (ran < 0) Fatal(std::string("cannot wait for the X server: ") + std::strerror(errno));
  return ran > 0;
}

std::string Connection::AtSpiBusProperty() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string address;
  if (XGetWindowProperty(display_, root_, atoms_.at_spi_bus, 0, 1024, False, XA_STRING, &type,
                         &format, &count, &after, &data) == Success &&
      data && type == XA_STRING && format == 8) {
    address.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return address;
}

void Connection::ReportUnexpectedError() {
  if (UnexpectedError().empty()) return;
  // When another client destroys our window, drawing into it fails before we have seen its
  // DestroyNotify, which is already queued and tells what really happened.
  XEvent event;
  while (XCheckTypedEvent(display_, DestroyNotify, &event)) Dispatch(event);
  Fatal(UnexpectedError());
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
  h[Expose] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.Find(e.xany.window)) s->OnExpose(e.xexpose);
  };
  h[ButtonPress] = h[ButtonRelease] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.InputSink(e.xany.window)) s->OnButton(e.xbutton);
  };
  h[MotionNotify] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.InputSink(e.xany.window)) s->OnMotion(e.xmotion);
  };
  h[KeyPress] = h[KeyRelease] = [](Connection& connection, XEvent& e) {
    // A screen reader hears the key first, and may take it.
    EventSink* s = connection.InputSink(e.xany.window);
    if (s && !connection.accessibility().OfferKey(AccessibleKeyOf(e.xkey))) s->OnKey(e.xkey);
  };
  h[EnterNotify] = h[LeaveNotify] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.Find(e.xany.window)) s->OnCrossing(e.xcrossing);
  };
  h[FocusIn] = h[FocusOut] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.Find(e.xany.window)) s->OnFocus(e.xfocus);
  };
  h[ClientMessage] = [](Connection& connection, XEvent& e) {
    if (EventSink* s = connection.Find(e.xany.window)) s->OnClientMessage(e.xclient);
  };
  h[PropertyNotify] = [](Connection& connection, XEvent& e) {
    if (e.xproperty.window == connection.root_) {
      if (e.xproperty.atom == XA_RESOURCE_MANAGER) connection.ResourcesChanged();
      return;
    }
    if (EventSink* s = connection.Find(e.xany.window)) s->OnProperty(e.xproperty);
  };
  h[DestroyNotify] = [](Connection& connection, XEvent& e) {
    // Only windows still attached report here: ours are detached before we destroy them.
    if (EventSink* s = connection.Find(e.xdestroywindow.window)) s->OnDestroy(e.xdestroywindow);
  };
  h[MappingNotify] = [](Connection&, XEvent& e) {
    if (e.xmapping.request != MappingPointer) XRefreshKeyboardMapping(&e.xmapping);
  };
  h[SelectionRequest] = [](Connection& connection, XEvent& e) {
    connection.AnswerSelectionRequest(e.xselectionrequest);
  };
  h[SelectionClear] = [](Connection& connection, XEvent& e) {
    if (e.xselectionclear.selection == connection.atoms_.clipboard) connection.clipboard_.clear();
  };
  return h;
}();

void Connection::ResourcesChanged() {
  if (scale_asked_) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string resources;
  // The database is read whole, up to 100 MB, far beyond any real one; a deleted one has no dpi.
  if (XGetWindowProperty(display_, root_, XA_RESOURCE_MANAGER, 0, 100'000'000 / 4, False, XA_STRING,
                         &type, &format, &count, &after, &data) == Success &&
      data && type == XA_STRING && format == 8) {
    resources.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  const TScale scale = ScaleFromResources(resources.c_str());
  if (scale == scale_) return;
  scale_ = scale;
  // The captions are drawn at the new size; the font opens again when they are next painted.
  font_.reset();
  for (EventSink* sink : std::vector(top_levels_)) sink->OnScaleChanged();
}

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

}  // namespace platform::x11
