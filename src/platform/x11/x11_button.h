// The push button of our windows and the keyboard focus among the buttons of a window.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "x11_connection.h"
#include "x11_text.h"

namespace platform::x11 {

class FocusGroup;

// A push button drawn by us in a child window: flat face, one-pixel border, a hover, a pressed
// and a focused look; its geometry and borders at the connection's scale. It clicks like desktop
// buttons do: left press and release over it, or Space (on release) and Enter while it has the
// focus.
class PushButton final : public Control, public EventSink {
 public:
  // Throws std::runtime_error when the server refuses its window.
  PushButton(Connection& connection, XWindow parent, XWindow top_level, ButtonParams params);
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
  // With the GC's foreground set to the text colour.
  void PaintFocusMark();
  void Click();
  bool Contains(int x, int y) const;

  Connection& connection_;
  XWindow window_ = None;
  std::unique_ptr<TextTarget> text_;
  XWindow top_level_;
  std::string caption_;
  int scale_;
  int width_, height_;  // in screen pixels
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

}  // namespace platform::x11
