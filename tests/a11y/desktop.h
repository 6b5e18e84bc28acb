// The window system under the accessibility tests, either one: a private X server (no window
// manager, input through XTest) or a headless sway (input through virtual devices). The tests
// start the program on it with the buses' variables, look at its windows and drive them; the
// rest they ask of the AT-SPI client. Sizes and positions are in the window system's pixels,
// at the scale the desktop was made with.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "window_system.h"

namespace a11y {

using gui::Milliseconds;

// A window's client area: its size, and where it is on the screen when the window system tells
// (X11 does, Wayland does not).
struct Area {
  int width = 0, height = 0;
  std::optional<gui::Geometry> screen;  // x, y and the same size
};

// What the error box shows: its client area, and where OK and Cancel lie in it.
struct BoxLayout {
  Area box;
  gui::Geometry ok, cancel;
};

class Desktop {
 public:
  using Kind = gui::WindowSystem::Kind;
  // At scale n (X11: CARPET_SCALE for the program; Wayland: the output's scale). Throws
  // std::runtime_error when the window system does not come up.
  static std::unique_ptr<Desktop> Start(Kind kind, int n = 1);
  virtual ~Desktop() = default;

  // What the launcher and the client are given as DISPLAY: X11's, or none on Wayland.
  virtual std::string Display() const = 0;
  // A program on it (argv), with the buses' variables (bus) and more: the window system's own
  // variables win over the buses' runtime directory.
  virtual std::unique_ptr<gui::Process> Run(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& bus,
                                            const std::vector<std::string>& more = {}) = 0;
  // Whether a new window gets the keyboard on its own: a compositor gives it, a bare X server
  // does not.
  virtual bool FocusesNewWindows() const = 0;

  // The main window "Form1" is up and painted.
  virtual bool WaitForWindow(Milliseconds timeout) = 0;
  virtual std::optional<Area> WindowArea() = 0;
  // Gives the main window the keyboard, or takes it away; false when the window system refused.
  virtual bool Focus(bool focused) = 0;
  // Clicks the middle of the button.
  virtual void PressButton() = 0;
  // Presses and lets go keys named as gui::WindowSystem::Key has them ("Tab", "Shift+Tab"), in
  // whichever window has the keyboard.
  virtual void PressKey(std::string_view keys) = 0;
  // Waits until the paint area shows the carpet; the last difference (empty when it does).
  virtual std::string WaitForCarpet(Milliseconds timeout = Milliseconds(10000)) = 0;
  // Asks the main window to close, as its frame's close button does.
  virtual void Close() = 0;

  // The error box over the main window (or on its own at start-up), once it is up.
  virtual bool WaitForBox(Milliseconds timeout) = 0;
  virtual std::optional<BoxLayout> Box() = 0;
  virtual bool BoxShown() = 0;
};

}  // namespace a11y
