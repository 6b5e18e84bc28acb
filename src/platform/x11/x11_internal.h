// Shared pieces of the X11 back end: the connection with its atoms, colours, font and event
// dispatch, the one error path, and the push button that the main window and the error box use.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "paint/graphics.h"
#include "platform/platform.h"

namespace platform::x11 {

// Xlib's names, spelled so they cannot be mistaken for platform::Window and platform::Display.
using XWindow = ::Window;
using XDisplay = ::Display;

// Window positions and sizes on the wire are 16-bit, and a size of zero is a BadValue error.
inline int Coordinate16(std::int32_t v) {
  return std::clamp<std::int32_t>(v, -32768, 32767);
}
inline int Size16(std::int32_t v) {
  return std::clamp<std::int32_t>(v, 1, 32767);
}

// Writes "<program>: <message>" to stderr and ends the process with exit code 1. Used when the
// connection to the server is gone, so nothing may touch Xlib any more.
[[noreturn]] void Fatal(std::string_view message);

// Collects the X protocol errors of the requests made while it lives, instead of ending the
// program. The destructor syncs, so every request made in its scope has been answered.
class ErrorTrap {
 public:
  explicit ErrorTrap(XDisplay* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Syncs and tells whether any request so far failed.
  bool Failed();

 private:
  friend int HandleXError(XDisplay*, XErrorEvent*);
  XDisplay* display_;
  ErrorTrap* outer_;
  unsigned char error_code_ = 0;
};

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
  virtual void OnDestroy(const XDestroyWindowEvent&) {}

 protected:
  ~EventSink() = default;
};

struct Atoms {
  Atom wm_protocols, wm_delete_window, wm_client_leader, net_wm_ping, net_wm_name, net_wm_pid,
      net_wm_window_type, net_wm_window_type_normal, net_wm_window_type_dialog, net_wm_state,
      net_wm_state_modal, utf8_string, clipboard, targets, clipboard_text, net_wm_icon;
};

// The font of captions and messages: anti-aliased through Xft when a font opens, otherwise the
// core font "fixed".
class UiFont {
 public:
  UiFont(XDisplay* display, int screen);
  ~UiFont();
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;

  int Ascent() const { return ascent_; }
  int Height() const { return ascent_ + descent_; }
  int Width(std::string_view utf8) const;
  // Draws text with its baseline at y. The core font draws with gc, whose foreground the caller
  // has set to color.
  void Draw(Drawable drawable, GC gc, int x, int y, std::string_view utf8, TColor color) const;

 private:
  XDisplay* display_;
  int screen_;
  XftFont* xft_ = nullptr;
  XFontStruct* core_ = nullptr;
  int ascent_ = 0, descent_ = 0;
};

// One connection to the X server, shared by everything made on it so that it closes only after
// the last window, control and drawing context is gone.
class Connection {
 public:
  // Throws std::runtime_error naming the display when it cannot be opened.
  static std::shared_ptr<Connection> Open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  XDisplay* display() const { return display_; }
  int screen() const { return screen_; }
  XWindow root() const { return root_; }
  const Atoms& atoms() const { return atoms_; }
  // A window that is never mapped: the client leader of our windows and the clipboard owner.
  XWindow leader() const { return leader_; }
  // A GC for drawing controls; callers set what they need before each use.
  GC ui_gc() const { return ui_gc_; }
  // Opened on first use: by then the window is mapped, so the server maps it while the font
  // opens.
  const UiFont& font();

  unsigned long Pixel(TColor color);

  void Attach(XWindow window, EventSink* sink);
  void Detach(XWindow window);

  // Waits for the next event and dispatches it to the sink of its window.
  void HandleNextEvent();

  // Pointer and keyboard input goes only to the windows of top_level while it is set; None
  // lifts it. Returns what was set before.
  XWindow SetModal(XWindow top_level);
  bool Blocked(const EventSink& sink) const;

  // Handles a WM_PROTOCOLS message from the window manager: answers _NET_WM_PING itself and
  // returns true for WM_DELETE_WINDOW, the request to close the window.
  bool IsCloseRequest(const XClientMessageEvent& event);
  // Sets the standard properties of a top-level window of this program: its title, class,
  // protocols, process, type, size hints and icon.
  void SetTopLevelProperties(XWindow window, std::string_view title, Atom window_type,
                             XSizeHints& size_hints);

  // Offers text on the CLIPBOARD selection until someone else takes it.
  void SetClipboard(std::string text, Time time);

 private:
  Connection(XDisplay* display, std::thread fontconfig);
  void Dispatch(XEvent& event);
  // Ends the program if a request failed that no ErrorTrap expected.
  void ReportUnexpectedError();
  EventSink* Find(XWindow window) const;
  // The sink for pointer or keyboard input to window, unless a modal dialog withholds it.
  EventSink* InputSink(XWindow window) const;
  void AnswerSelectionRequest(const XSelectionRequestEvent& request);
  void SetIcon(XWindow window);

  // One function per event type, so adding an event is adding a row.
  using Handler = void (*)(Connection&, XEvent&);
  static const std::array<Handler, LASTEvent> kHandlers;

  XDisplay* display_;
  int screen_;
  XWindow root_;
  Visual* visual_;
  Colormap colormap_;
  Atoms atoms_{};
  XContext context_;
  XWindow leader_ = None;
  GC ui_gc_ = nullptr;
  // Loads fontconfig's configuration and caches, the slow part of opening the font, while the
  // connection is set up and the first window is made. Pure fontconfig: no Xlib calls, so the
  // display stays with this thread. Joined before the font opens and before FcFini.
  std::thread fontconfig_;
  std::unique_ptr<UiFont> font_;
  std::map<TColor, unsigned long> allocated_;  // colours allocated on a visual without fixed masks
  XWindow modal_ = None;
  std::string clipboard_;
};

class FocusGroup;

// A push button drawn by us in a child window: flat face, one-pixel border, a hover, a pressed
// and a focused look. It clicks like desktop buttons do: left press and release over it, or
// Space (on release) and Enter while it has the focus.
class PushButton final : public Control, public EventSink {
 public:
  PushButton(std::shared_ptr<Connection> connection, XWindow parent, XWindow top_level,
             ButtonParams params);
  ~PushButton() override;

  XWindow TopLevel() const override { return top_level_; }
  void OnExpose(const XExposeEvent& event) override;
  void OnButton(const XButtonEvent& event) override;
  void OnMotion(const XMotionEvent& event) override;
  void OnCrossing(const XCrossingEvent& event) override;

  // Called by the window that holds the button while the button has the focus.
  void KeyDown(KeySym key);
  void KeyUp(KeySym key);
  // Shows or hides the focus mark; losing the focus lets go of a held Space without a click.
  void SetFocused(bool focused);

 private:
  friend class FocusGroup;
  // Destroys the X window; the button takes no more events.
  void Release();
  void Paint();
  void Click();
  bool Contains(int x, int y) const;

  std::shared_ptr<Connection> connection_;
  XWindow window_ = None;
  XWindow top_level_;
  std::string caption_;
  int width_, height_;
  Callback on_click_;
  FocusGroup* group_ = nullptr;
  bool hover_ = false;       // the pointer is over the button
  bool mouse_down_ = false;  // the left button went down on it and is still held
  bool key_down_ = false;    // Space went down while it had the focus
  bool focused_ = false;
};

// The buttons of one top-level window in tab order, with the one that has the focus (the first
// one to begin with). The mark shows while the window has the keyboard focus.
class FocusGroup {
 public:
  FocusGroup() = default;
  FocusGroup(const FocusGroup&) = delete;
  FocusGroup& operator=(const FocusGroup&) = delete;
  ~FocusGroup() { ReleaseAll(); }

  // The window is going: its buttons are destroyed before it and take no more events.
  void ReleaseAll();

  void Add(PushButton* button);
  void Remove(PushButton* button);
  // Keys that reach the window: Tab moves the focus, the rest goes to the focused button.
  void OnKey(const XKeyEvent& event);
  void OnFocus(const XFocusChangeEvent& event);
  void SetFocus(PushButton* button);
  PushButton* Focused() const;

 private:
  void ShowFocus();
  std::vector<PushButton*> buttons_;
  std::size_t focus_ = 0;
  bool window_focused_ = false;
};

// Drawing straight onto a window, clipped to an area of it.
std::unique_ptr<TDeviceContext> MakeDeviceContext(std::shared_ptr<Connection> connection,
                                                  XWindow window, const TRect& area);

std::unique_ptr<platform::Window> MakeWindow(std::shared_ptr<Connection> connection,
                                             WindowParams params);

// Shows the error box over owner (None for none) and runs its own event loop until the user
// answers.
ErrorChoice RunErrorBox(const std::shared_ptr<Connection>& connection, XWindow owner,
                        std::string_view title, std::string_view message);

}  // namespace platform::x11
