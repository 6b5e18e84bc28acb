// The narrow interface the component layer asks of a windowing system. Each back end (x11/,
// wayland/, win32/, and the tests' headless one) implements it in its own folder and exports a
// Backend (see backends.h); the program picks one at run time. Names keep clear of the Win32
// macros (CreateWindow, FindResource, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "paint/device_context.h"
#include "paint/graphics.h"

namespace platform {

// Everything a window or control tells the component layer comes as one of these callbacks,
// called from inside Display::HandleMessage. An exception thrown by one leaves HandleMessage.
using Callback = std::function<void()>;

struct WindowParams {
  std::string caption;
  std::int32_t left = 0, top = 0;                    // outer top-left corner on the screen
  std::int32_t client_width = 0, client_height = 0;  // the frame comes on top of these
  // Part of the window was repainted: the system filled it with the background, and any drawing
  // context on the window must be obtained anew before the next figure.
  Callback on_repaint;
  // The user or the window manager asked to close the window.
  Callback on_close_request;
};

struct ButtonParams {
  std::string caption;
  std::int32_t left = 0, top = 0, width = 0, height = 0;  // in the window's client area
  // A click: the mouse, or Space (on release) or Enter while the button has the focus.
  Callback on_click;
};

enum class ErrorChoice { kOk, kCancel };

// A native control; destroying it removes it from its window.
class Control {
 public:
  virtual ~Control() = default;
};

class Window {
 public:
  virtual ~Window() = default;

  // Makes the window and its controls visible; the first control made has the keyboard focus.
  virtual void Show() = 0;

  virtual std::unique_ptr<Control> AddButton(ButtonParams params) = 0;

  // A drawing context on the window's client area with its origin at (area.Left, area.Top) and
  // its clipping limited to area, in the program's pixels (a back end that scales the window
  // scales inside the context). Every figure goes straight to the window. Returns nullptr when
  // the system gives no drawing context.
  virtual std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) = 0;

  // A modal error box over this window with OK and Cancel; the window takes no input until it
  // is answered. Throws std::runtime_error when the box cannot be shown.
  virtual ErrorChoice ShowError(std::string_view title, std::string_view message) = 0;
};

class Display {
 public:
  virtual ~Display() = default;

  virtual std::unique_ptr<Window> OpenWindow(WindowParams params) = 0;

  // Waits for the next message and dispatches it, then returns. An exception thrown by a
  // callback called from here leaves this call.
  virtual void HandleMessage() = 0;

  // The error box with no window to own it, for errors before the main window exists. Throws
  // std::runtime_error when the box cannot be shown.
  virtual ErrorChoice ShowError(std::string_view title, std::string_view message) = 0;

  // The program ends now. A back end whose system cleans up after a process that ends takes
  // every window off the screen at once, sends what is queued and returns true: the process is
  // then ended straight away, and neither the windows nor the display are destroyed, since
  // closing the connection and freeing the memory one piece at a time would only make it end
  // later. False leaves the windows to the usual teardown.
  virtual bool Abandon() { return false; }
};

// Connects to the windowing system: the back end that CARPET_BACKEND names, where the platform
// has several (Linux), or else the first of the program's back ends whose system is running.
// Throws std::runtime_error with a message naming what could not be opened.
std::unique_ptr<Display> OpenDisplay();

// A resource the program carries, by type and name (for example "RCDATA", "TFORM1"); the
// bytes live as long as the program. Empty when there is no such resource.
std::optional<std::span<const std::uint8_t>> LoadResourceData(std::string_view type,
                                                              std::string_view name);

}  // namespace platform
