// The connection to the compositor: its globals and outputs, the descriptor loop the display is
// the first of, and the one error path. The Display owns it; every
// window, control and drawing context made on it holds a reference and is gone before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atspi/accessibility.h"
#include "platform/loop/loop.h"
#include "platform/platform.h"
#include "wl_library.h"
#include "wl_text.h"

namespace platform::wayland {

// The loop's clock, CLOCK_MONOTONIC.
using Clock = loop::Clock;

// libdecor makes surfaces and binds outputs of its own on our connection, and their events come
// to our listeners as well: our own proxies carry a tag that tells them apart.
void TagAsOurs(wl_surface* surface);
void TagAsOurs(wl_output* output);
bool IsOurs(wl_surface* surface);
bool IsOurs(wl_output* output);

// What the connection asks of each window it keeps; TopLevel answers. The connection needs no
// more of a window than this.
class ConnectedWindow {
 public:
  // The output is gone, maybe with the surface on it.
  virtual void OnSurfaceLeave(wl_output* output) = 0;
  // An output's scale changed.
  virtual void OutputsChanged() = 0;
  // Sends the pending drawing.
  virtual void Commit() = 0;
  // Takes the window off the screen.
  virtual void Withdraw() = 0;

 protected:
  ~ConnectedWindow() = default;
};

// The user's seat as the connection and its windows see it; Seat answers.
class ConnectedSeat {
 public:
  virtual ~ConnectedSeat() = default;
  // The window is going: input goes to it no more.
  virtual void Forget(ConnectedWindow* window) = 0;
  // The window's scale changed: the arrow over it follows.
  virtual void ScaleChanged(ConnectedWindow* window) = 0;
  // Offers text on the clipboard, in answer to the input event with serial.
  virtual void SetClipboard(std::string text, std::uint32_t serial) = 0;
};

class Connection;
// The seat bound from the registry; defined in wl_seat.cpp, so that the connection owns its seat
// without knowing it.
std::unique_ptr<ConnectedSeat> MakeSeat(Connection& connection, wl_seat* seat);

class Connection {
 public:
  // Connects and reads the globals. Throws std::runtime_error naming the compositor and what
  // went wrong when it cannot be reached, fails or does not answer in time.
  static std::unique_ptr<Connection> Open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* display() const { return display_; }
  const std::string& name() const { return name_; }
  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  xdg_wm_base* wm_base() const { return wm_base_; }
  zxdg_decoration_manager_v1* decoration_manager() const { return decoration_manager_; }
  wl_data_device_manager* data_device_manager() const { return data_device_manager_; }
  // The window was mapped: the first to be hands the launcher's activation token
  // (XDG_ACTIVATION_TOKEN, taken from the environment when the connection opened) to the
  // compositor, which may then give it the focus. Nothing without one.
  void Activate(wl_surface* surface);
  // The user's seat; null while the compositor offers none.
  ConnectedSeat* seat() const { return seat_.get(); }
  // libdecor, made at first use, for compositors that draw no frames themselves; null when it
  // cannot be loaded (one line on stderr says why, and windows go without a frame). Throws
  // std::runtime_error when it is loaded but cannot start.
  libdecor* Decorations();
  // Waits for the font configuration at most wait; past that, or without one, the bitmap face
  // serves.
  Font& font(std::chrono::milliseconds wait = std::chrono::seconds(10));

  // The highest scale of the outputs given, or of all outputs when none is given.
  int ScaleOf(const std::vector<wl_output*>& outputs) const;
  // Both or neither: a surface's preferred scale in 120ths is only of use with a viewport that
  // shows a buffer of that many pixels at the window's size.
  wp_fractional_scale_manager_v1* fractional_scale_manager() const {
    return viewporter_ ? fractional_scale_manager_ : nullptr;
  }
  wp_viewporter* viewporter() const { return fractional_scale_manager_ ? viewporter_ : nullptr; }

  void Add(ConnectedWindow* top_level);
  void Remove(ConnectedWindow* top_level);
  // Pointer and keyboard input goes only to top_level while it is set; nullptr lifts it. Returns
  // what was set before.
  ConnectedWindow* SetModal(ConnectedWindow* top_level);
  bool Blocked(const ConnectedWindow* top_level) const;
  // The top-level's scale changed: the pointer's arrow over it follows.
  void ScaleChanged(ConnectedWindow* top_level);

  // Runs a callback of the program after the events being dispatched are done: an exception
  // must not cross libwayland's C frames, and a handler may run a nested event loop. One that
  // answers input to a top-level (from) is dropped when a modal box has come up over it by then:
  // a box is answered only by input that came to it.
  void Defer(Callback callback, const ConnectedWindow* from = nullptr);

  // Waits for events and dispatches them, runs the deferred callbacks, then sends every
  // window's pending drawing. An exception from a callback leaves here, with the rest kept for
  // the next call. Once the first frame is on the screen, the accessibility bridge starts here.
  void HandleNextEvent();
  // Waits until the display or another descriptor of the loop has something, or until deadline
  // or a deadline of the loop's, and handles it. False when the deadline passed with nothing to
  // handle.
  bool Dispatch(Clock::time_point deadline = Clock::time_point::max());
  // Sends every window's pending drawing to the compositor.
  void CommitAll();
  // For a process that ends next: takes every window off the screen and sends the requests, so
  // that the windows go now rather than when the compositor sees the connection close. Nothing
  // is asked of the connection afterwards.
  void Abandon();
  void Flush();
  // Ends the program with the reason the connection failed (while opening: throws it): a call
  // of ours that failed with error, or else what libwayland tells.
  [[noreturn]] void ConnectionFailed(int error = 0);

  // The accessibility bridge, which the windows tell of themselves.
  atspi::Accessibility& accessibility() { return *accessibility_; }
  // A window's first frame is on the screen: the bridge may start.
  void FrameShown() { frame_shown_ = true; }
  bool frame_shown() const { return frame_shown_; }

  // The loop that everything waiting on this connection registers with: the key repeat, the
  // clipboard's transfers, the accessibility bridge. Run by Dispatch.
  loop::Loop& loop() { return loop_; }

  // From the listeners.
  void OnGlobal(wl_registry* registry, std::uint32_t name, std::string_view interface,
                std::uint32_t version);
  void OnGlobalRemove(std::uint32_t name);
  void OnOutputScale(wl_output* output, std::int32_t scale);
  void OnOutputDone(wl_output* output);

#if CARPET_CURSOR_SHAPE
  // The compositor's own cursors by name; null where it offers none.
  wp_cursor_shape_manager_v1* cursor_shape_manager() const {
    return cursor_shape_manager_;
  }
#endif

 private:
  Connection(std::unique_ptr<WaylandLibrary> library,
             std::unique_ptr<fontconfig::FontLoader> font_loader, wl_display* display,
             std::string name);
  // Round trip bounded by deadline; false when it passed.
  bool Roundtrip(Clock::time_point deadline);
  // Writes what is queued. A compositor that has gone is no failure here: what it sent before,
  // maybe the protocol error it went for, is read first.
  enum class Flushed { kAll, kLate, kGone };
  Flushed Flush(Clock::time_point deadline);
  // Registers libdecor's descriptor with the loop while it differs from the display's.
  void WatchDecorations();
  std::string FailureReason() const;

  struct Output {
    std::uint32_t name;
    wl_output* output;
    int scale = 1, pending_scale = 1;
  };
  // First made and last gone: everything below calls into it.
  std::unique_ptr<WaylandLibrary> library_;
  wl_display* display_;
  // Its first descriptor is the display's, read by Dispatch between the wait and the callbacks.
  loop::Loop loop_;
  std::unique_ptr<loop::Watch> display_watch_;
  std::string name_;  // for messages
  bool opening_ = true;
  std::unique_ptr<fontconfig::FontLoader> font_loader_;
  std::unique_ptr<Font> font_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wm_base_ = nullptr;
  zxdg_decoration_manager_v1* decoration_manager_ = nullptr;
  wp_fractional_scale_manager_v1* fractional_scale_manager_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  wl_data_device_manager* data_device_manager_ = nullptr;
  std::uint32_t activation_name_ = 0;  // the global's, 0 while none is offered
  xdg_activation_v1* activation_ = nullptr;
#if CARPET_CURSOR_SHAPE
  wp_cursor_shape_manager_v1* cursor_shape_manager_ = nullptr;
#endif
  std::string activation_token_;
  std::unique_ptr<ConnectedSeat> seat_;
  std::vector<Output> outputs_;
  std::unique_ptr<DecorLibrary> decor_library_;
  bool decor_missing_ = false;
  libdecor* decor_ = nullptr;
  // libdecor's descriptor, where its plugin has one apart from the display's.
  int decor_fd_ = -1;
  std::unique_ptr<loop::Watch> decor_watch_;
  std::vector<ConnectedWindow*> top_levels_;
  ConnectedWindow* modal_ = nullptr;
  struct Deferred {
    Callback callback;
    const ConnectedWindow* from;
  };
  std::deque<Deferred> deferred_;
  bool frame_shown_ = false;
  // Loads nothing until the first frame is out; it leaves its buses before the display closes.
  std::unique_ptr<atspi::Accessibility> accessibility_ =
      std::make_unique<atspi::Accessibility>(loop_);
};

}  // namespace platform::wayland
