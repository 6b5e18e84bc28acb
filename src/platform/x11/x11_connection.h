// The connection to the X server: the visual and colours, the font, the atoms and event dispatch
// by window. Everything else of the back end is made on one Connection and
// holds a reference to it; the Display owns it and outlives them.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "paint/graphics.h"
#include "platform/atspi/accessibility.h"
#include "platform/fontconfig/font_loader.h"
#include "platform/loop/loop.h"
#include "platform/platform.h"
#include "x11_error.h"
#include "x11_scale.h"
#include "x11_text.h"

namespace platform::x11 {

// Window positions and sizes on the wire are 16-bit, and a size of zero is a BadValue error.
inline int Coordinate16(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767));
}
inline int Size16(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, 1, 32767));
}

// Receives the events of one X window. The defaults ignore them.
class EventSink {
 public:
  // The top-level window this belongs to: while a modal dialog is up, only its own windows get
  // pointer and keyboard input.
  virtual XWindow TopLevel() const = 0;

  virtual void OnExpose(const XExposeEvent&) {}
  virtual void OnButton(const XButtonEvent&) {}
  virtual void OnMotion(const XMotionEvent&) {}
  virtual void OnCrossing(const XCrossingEvent&) {}
  virtual void OnKey(const XKeyEvent&) {}
  virtual void OnFocus(const XFocusChangeEvent&) {}
  virtual void OnClientMessage(const XClientMessageEvent&) {}
  virtual void OnProperty(const XPropertyEvent&) {}
  virtual void OnDestroy(const XDestroyWindowEvent&) {}
  // The connection's scale changed: a top-level resizes itself and repaints.
  virtual void OnScaleChanged() {}

 protected:
  ~EventSink() = default;
};

struct Atoms {
  Atom wm_protocols, wm_delete_window, wm_client_leader, net_wm_ping, net_wm_name, net_wm_pid,
      net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog, net_wm_state,
      net_wm_state_modal, utf8_string, clipboard, targets, clipboard_text, net_wm_icon,
      net_workarea, net_current_desktop, net_frame_extents, net_request_frame_extents, at_spi_bus;
};

// One connection to the X server. It closes after every window, control and drawing context made
// on it is gone.
class Connection {
 public:
  // Throws std::runtime_error naming the display when it cannot be opened, or quoting
  // CARPET_SCALE when it is no scale.
  static std::unique_ptr<Connection> Open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  XDisplay* display() const { return display_; }
  int screen() const { return screen_; }
  XWindow root() const { return root_; }
  // What our windows are made with: a TrueColor visual where the screen has one, so that pixel
  // values are colours, and a colormap for it.
  Visual* visual() const { return visual_; }
  int depth() const { return depth_; }
  Colormap colormap() const { return colormap_; }
  const Atoms& atoms() const { return atoms_; }
  // Where the program's pixels lie on the screen (see x11_scale.h). Without CARPET_SCALE it
  // follows the screen's Xft.dpi, also when that changes while the program runs.
  TScale scale() const { return scale_; }
  // A window that is never mapped: the client leader of our windows and the clipboard owner.
  XWindow leader() const { return leader_; }
  // A GC for drawing controls; callers set what they need before each use.
  GC ui_gc() const { return ui_gc_; }

  // Opened on first use: by then the window is mapped, so the server maps it while the font
  // opens. It waits for the font configuration at most wait; past that, or when the
  // configuration failed, the core font serves. Throws std::runtime_error when no font opens.
  UiFont& font(std::chrono::milliseconds wait = std::chrono::seconds(10));

  unsigned long Pixel(TColor color);

  // Attributes for a top-level window in our visual: the values go into attributes, the mask
  // bits are returned.
  unsigned long VisualAttributes(XSetWindowAttributes& attributes) const;

  void Attach(XWindow window, EventSink* sink);
  void Detach(XWindow window);
  // The sinks of top-level windows, told when the scale changes.
  void AddTopLevel(EventSink* sink) { top_levels_.push_back(sink); }
  void RemoveTopLevel(EventSink* sink) { std::erase(top_levels_, sink); }

  // For a process that ends next: destroys every top-level window and sends the requests, so
  // that the windows leave the screen now rather than when the server sees the connection
  // close. Nothing is asked of the connection afterwards.
  void Abandon();

  // Waits for the next event and dispatches it to the sink of its window, then runs the
  // deferred callbacks. Meanwhile the loop runs what else is registered with it (the
  // accessibility bridge); a callback of the loop, such as a click the bridge asks for, counts as
  // the event. An exception from a callback leaves here, with the rest kept for the next call.
  void HandleNextEvent();
  // Runs a callback of the program once the event being handled is done, outside every
  // handler: a click may run a modal box's loop, which comes back here. One that answers input
  // to the top-level window from is dropped when a modal box has come up over it by then.
  void Defer(Callback callback, XWindow from);
  // The top-level window from is going: what it deferred is dropped.
  void DropDeferred(XWindow from);

  // The accessibility bridge, which the windows tell of themselves.
  atspi::Accessibility& accessibility() { return *accessibility_; }
  // A top-level window has been exposed for the first time: once the events that came with it
  // are handled, the bridge may start.
  void FrameShown() { frame_shown_ = true; }

  // Pointer and keyboard input goes only to the windows of top_level while it is set; None
  // lifts it. Returns what was set before.
  XWindow SetModal(XWindow top_level);
  bool Blocked(const EventSink& sink) const { return Blocked(sink.TopLevel()); }
  bool Blocked(XWindow top_level) const { return modal_ != None && top_level != modal_; }

  // Handles a WM_PROTOCOLS message from the window manager: answers _NET_WM_PING itself and
  // returns true for WM_DELETE_WINDOW, the request to close the window.
  bool IsCloseRequest(const XClientMessageEvent& event);

  // Offers text on the CLIPBOARD selection until someone else takes it.
  void SetClipboard(std::string text, Time time);

  // A launcher's startup notification (DESKTOP_STARTUP_ID, taken from the environment when the
  // connection opened): the main window carries its id as _NET_STARTUP_ID, and once the window
  // is mapped the launch is ended with the "remove" message. Nothing without one.
  void MarkStartup(XWindow window);
  void EndStartup();

 private:
  Connection(std::unique_ptr<fontconfig::FontLoader> font_loader,
             std::unique_ptr<XLibraries> libraries, XDisplay* display, TScale scale,
             bool scale_asked);
  // Makes what every window needs: the atoms, the visual, the leader and the GC. Throws
  // std::runtime_error when the server refuses; the destructor cleans up what was made.
  void SetUp();
  void ChooseVisual();
  void Dispatch(XEvent& event);
  // Waits for one event, or a click the bridge asks for, and handles it.
  void HandleOneEvent();
  // Flushes the requests of a handler, also when it throws, and ends the program on a request
  // that failed unexpectedly.
  template <typename Work>
  void Handling(Work&& work);
  // Waits until the server or another descriptor of the loop has something for us, and runs the
  // loop's callbacks; true when one ran.
  bool WaitAndRunLoop();
  // Where the root window's AT_SPI_BUS property says the accessibility bus is.
  std::string AtSpiBusProperty();
  // Ends the program if a request failed that no ErrorTrap expected.
  void ReportUnexpectedError();
  EventSink* Find(XWindow window) const;
  // The sink for pointer or keyboard input to window, unless a modal dialog withholds it.
  EventSink* InputSink(XWindow window) const;
  void AnswerSelectionRequest(const XSelectionRequestEvent& request);
  // The root window's resources changed: a new Xft.dpi rescales every top-level window.
  void ResourcesChanged();

  // One function per event type, so adding an event is adding a row.
  using Handler = void (*)(Connection&, XEvent&);
  static const std::array<Handler, LASTEvent> kHandlers;

  // Loads the font configuration, the slow part of opening the font, from before the X
  // libraries open until the first caption. Pure fontconfig: no Xlib calls, so the display stays
  // with this thread.
  std::unique_ptr<fontconfig::FontLoader> font_loader_;
  // First made and last gone: everything below calls into them.
  std::unique_ptr<XLibraries> libraries_;
  XDisplay* display_;
  loop::Loop loop_;
  std::unique_ptr<loop::Watch> display_watch_;  // only ends the wait: Xlib reads the events
  TScale scale_;
  bool scale_asked_;  // by CARPET_SCALE, which the resources do not change
  int screen_;
  XWindow root_;
  Visual* visual_;
  int depth_;
  Colormap colormap_;
  bool own_colormap_ = false;
  Atoms atoms_{};
  XContext context_;
  XWindow leader_ = None;
  std::string startup_id_;
  Atom startup_info_begin_ = None, startup_info_ = None;  // interned only with an id
  GC ui_gc_ = nullptr;
  bool set_up_ = false;  // SetUp made everything
  std::unique_ptr<UiFont> font_;
  std::vector<EventSink*> top_levels_;
  std::map<TColor, unsigned long> allocated_;  // colours allocated on a visual without fixed masks
  XWindow modal_ = None;
  struct Deferred {
    Callback callback;
    XWindow from;
  };
  std::vector<Deferred> deferred_;  // few: a click or two at a time
  std::string clipboard_;
  bool frame_shown_ = false;
  // Loads nothing until the first frame is out; it leaves its buses before the display closes.
  std::unique_ptr<atspi::Accessibility> accessibility_ =
      std::make_unique<atspi::Accessibility>(loop_);
};

}  // namespace platform::x11
