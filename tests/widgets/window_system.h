// A private window system with one program on it, driven the way a user would: X11 (Xvfb with no
// window manager, input through XTest) or Wayland (a headless sway, input through virtual
// devices). Tests written against this run unchanged on both. Positions are in the program's
// pixels, relative to a window's client area.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"

namespace gui {

class WindowSystem {
 public:
  enum class Kind { kX11, kWayland };
  // Starts the window system and argv on it, the way the program finds it on a desktop: only
  // DISPLAY, or only WAYLAND_DISPLAY and XDG_RUNTIME_DIR, set. Throws std::runtime_error when
  // the window system does not come up.
  static std::unique_ptr<WindowSystem> Start(Kind kind, const std::vector<std::string>& argv);
  virtual ~WindowSystem() = default;

  virtual Process& program() = 0;

  // What the pointer is aimed at: the main window's client area, its one button, or the error
  // box's OK and Cancel.
  enum class Target { kWindow, kButton, kOk, kCancel };

  // The main window "Form1" is up, its button painted, and it has the keyboard.
  virtual bool WaitForWindow(Milliseconds timeout) = 0;
  // A second window, the error box, is up and has the keyboard.
  virtual bool WaitForBox(Milliseconds timeout) = 0;
  virtual bool BoxShown() = 0;

  virtual void Move(Target target, int x, int y) = 0;
  // The left button is 1, the right one 3.
  virtual void Button(bool down, int button = 1) = 0;
  // Keys by their X names, with modifiers: "space", "Return", "KP_Enter", "Escape", "Tab",
  // "Shift+Tab", "a".
  virtual void Key(std::string_view keys, bool down) = 0;
  // Asks the error box to close, as its frame's close button does.
  virtual void CloseBox() = 0;

  void PressKey(std::string_view keys) {
    Key(keys, true);
    Key(keys, false);
  }
  void Click(Target target, int x, int y, int button = 1) {
    Move(target, x, y);
    Button(true, button);
    Button(false, button);
  }
};

// Where the error box's OK or Cancel lies in a box of this size.
Geometry ErrorBoxButton(WindowSystem::Target target, int box_width, int box_height);

// The evdev codes (linux/input-event-codes.h) of keys named as WindowSystem::Key has them, the
// modifiers first. Throws std::runtime_error for a key it does not know.
std::vector<unsigned> EvdevCodes(std::string_view keys);

// The window systems the program is built for, X11 first.
std::vector<WindowSystem::Kind> BuiltKinds();
const char* NameOf(WindowSystem::Kind kind);
inline void PrintTo(WindowSystem::Kind kind, std::ostream* out) {
  *out << NameOf(kind);
}

}  // namespace gui
