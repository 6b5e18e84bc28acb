// The narrow interface the component layer asks of a windowing system. Each back end (x11/,
// win32/, headless/) implements it in its own folder; CMake links exactly one into a program.
// Names keep clear of the Win32 macros (CreateWindow, FindResource, ...).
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

struct WindowParams {
  std::string caption;
  std::int32_t left = 0, top = 0;                    // outer top-left corner on the screen
  std::int32_t client_width = 0, client_height = 0;  // the frame comes on top of these
};

struct ButtonParams {
  std::string caption;
  std::int32_t left = 0, top = 0, width = 0, height = 0;  // in the window's client area
};

// What a window tells the component layer.
class WindowListener {
 public:
  // Part of the window was repainted: the system filled it with the background, and any drawing
  // context on the window must be obtained anew before the next figure.
  virtual void OnRepaint() = 0;
  // The user or the window manager asked to close the window.
  virtual void OnCloseRequest() = 0;

 protected:
  ~WindowListener() = default;
};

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

  // A push button; each click (mouse, or Space/Enter while it has the focus) calls on_click from
  // inside Display::HandleMessage.
  virtual std::unique_ptr<Control> AddButton(const ButtonParams& params,
                                             std::function<void()> on_click) = 0;

  // A drawing context on the window's client area with its origin at (area.Left, area.Top) and
  // its clipping limited to area. Every figure goes straight to the window. Returns nullptr when
  // the system gives no drawing context.
  virtual std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) = 0;
};

enum class ErrorChoice { kOk, kCancel };

class Display {
 public:
  virtual ~Display() = default;

  virtual std::unique_ptr<Window> OpenWindow(const WindowParams& params,
                                             WindowListener& listener) = 0;

  // Waits for the next message and dispatches it, then returns. An exception thrown by a handler
  // called from here leaves this call.
  virtual void HandleMessage() = 0;

  // A modal error box over owner (may be null) with OK and Cancel.
  virtual ErrorChoice ShowError(Window* owner, std::string_view title,
                                std::string_view message) = 0;
};

// Connects to the windowing system. Throws std::runtime_error with a message naming what could
// not be opened.
std::unique_ptr<Display> OpenDisplay();

// A resource the program carries, by type and name (for example "RCDATA", "TFORM1"); the
// bytes live as long as the program. Empty when there is no such resource.
std::optional<std::span<const std::uint8_t>> LoadResourceData(std::string_view type,
                                                              std::string_view name);

}  // namespace platform
