// What assistive technologies are shown of a top-level window that a back end draws itself: the
// window, its buttons (the shared widgets) and, for the error box, its message. A back end
// implements it for each of its top-level windows and tells the bridge (bridge.h) when one is
// shown, hidden or changes; neither side sees the other's system.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/widgets/button.h"
#include "platform/widgets/error_box.h"

namespace platform::atspi {

// A point in the window system's pixels.
struct Point {
  std::int32_t x = 0, y = 0;
};

// A key pressed or let go in one of the program's windows, as the window system tells it: a
// screen reader hears every key before the program acts on it, and may take it.
struct KeyEvent {
  bool pressed = true;
  std::uint32_t keysym = 0;     // X keysym, with the modifiers applied (Shift+Tab: ISO_Left_Tab)
  std::uint32_t keycode = 0;    // X keycode (an evdev code + 8)
  std::uint32_t modifiers = 0;  // X modifier mask: Shift 1, Lock 2, Control 4, Mod1 8, ...
  std::uint32_t time = 0;       // milliseconds
};

// The client area as the window system has it.
struct WindowGeometry {
  // Window system pixels for each program pixel, across and down.
  TScale scale = 1;
  // The size in window system pixels.
  std::int32_t width = 0, height = 0;
  // Its top-left corner on the screen, where the window system tells a client (X11 does,
  // Wayland does not).
  std::optional<Point> screen_origin;
};

class AccessibleWindow {
 public:
  virtual std::string_view Title() const = 0;
  // The buttons in tab order, with the keyboard focus. A button's click is Click().
  virtual widgets::ButtonGroup& Buttons() = 0;
  virtual bool Resizable() const = 0;
  // Asked when a client wants extents; it may ask the window system.
  virtual WindowGeometry Geometry() const = 0;
  // The error box's content when the window is one: it is then shown as a modal alert with its
  // message as a label.
  virtual const widgets::ErrorBox* ErrorBoxContent() const { return nullptr; }
  // A modal box elsewhere takes the input: clients cannot click the buttons meanwhile, as the
  // pointer and the keys cannot.
  virtual bool InputBlocked() const { return false; }

 protected:
  ~AccessibleWindow() = default;
};

}  // namespace platform::atspi
