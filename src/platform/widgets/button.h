// The push button drawn by us, and the buttons of one window with their keyboard focus: state,
// input and look, once for every back end that draws its own controls. A back end turns its
// events into these calls and paints through a Painter.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input.h"
#include "painter.h"
#include "platform/platform.h"

namespace platform::widgets {

class Button;

// What a button needs of the window that shows it: on the Linux back ends a Host (host.h).
class ButtonHost {
 public:
  // The button's look changed: paint it again.
  virtual void Repaint(Button& button) = 0;
  // A click: run the handler. The window that hosts the button runs it once the event being
  // handled is done (host.h).
  virtual void Activate(const Callback& on_click) = 0;
  // A modal box elsewhere takes the input: the button shows no hover look meanwhile.
  virtual bool InputBlocked() const = 0;

 protected:
  ~ButtonHost() = default;
};

// Clicks like desktop buttons do: left press and release over it (it may be dragged off and
// back while held), or Space (on release) and Enter or keypad Enter while it has the focus.
class Button {
 public:
  enum class Look { kNormal, kHover, kPressed };

  // The geometry is held to what a window system can place: positions within 16 bits, sizes at
  // least 1.
  Button(ButtonParams params, ButtonHost& host);
  Button(const Button&) = delete;
  Button& operator=(const Button&) = delete;

  const std::string& caption() const { return caption_; }
  // In program pixels of the window's client area.
  const TRect& bounds() const { return bounds_; }
  std::int32_t width() const { return bounds_.Right - bounds_.Left; }
  std::int32_t height() const { return bounds_.Bottom - bounds_.Top; }
  bool Contains(double x, double y) const;
  Look look() const;
  bool focused() const { return focused_; }

  // Input, as the group routes it.
  void PointerMoved(bool inside);
  void PointerButton(bool pressed, bool inside);
  void KeyDown(Key key);
  void KeyUp(Key key);
  // Shows or hides the focus marks; losing the focus lets go of a held Space without a click.
  void SetFocused(bool focused);
  // What a click does, also when it comes from elsewhere (an assistive technology's action).
  void Click();

  // Paints the whole button in the window's device pixels.
  void Paint(Painter& painter) const;

 private:
  void Changed();

  ButtonHost& host_;
  std::string caption_;
  TRect bounds_;
  Callback on_click_;
  bool hover_ = false;       // the pointer is over it
  bool mouse_down_ = false;  // the left button went down on it and is still held
  bool key_down_ = false;    // Space went down while it had the focus
  bool focused_ = false;
};

// The buttons of one window in tab order, with the one that has the focus (the first one to
// begin with, or the one last pressed). The focus shows while the window has the keyboard.
// Pointer positions are in program pixels of the window's client area.
class ButtonGroup {
 public:
  ButtonGroup() = default;
  ButtonGroup(const ButtonGroup&) = delete;
  ButtonGroup& operator=(const ButtonGroup&) = delete;

  void Add(Button* button);
  void Remove(Button* button);
  const std::vector<Button*>& buttons() const { return buttons_; }
  Button* Focused() const;
  bool window_focused() const { return window_focused_; }

  void SetWindowFocused(bool focused);
  // Tab and Shift+Tab move the focus; other keys go to the focused button.
  void Key(const KeyInput& key);
  void PointerMotion(double x, double y);
  // The left button, where the pointer last was.
  void PointerButton(bool pressed);
  // The pointer left the window; a held button keeps following it.
  void PointerLeave();
  // The press was taken back (a touch the window system claimed): the held button lets go
  // without a click.
  void PointerCancel();

 private:
  void SetFocus(std::size_t index);
  void ShowFocus();

  std::vector<Button*> buttons_;
  std::size_t focus_ = 0;
  bool window_focused_ = false;
  Button* held_ = nullptr;  // the button the left button went down on
  double x_ = -1, y_ = -1;  // where the pointer is
};

}  // namespace platform::widgets
