// The host of the widget core on a back end that draws its own controls: a top-level window
// owns its buttons and their keyboard focus here, routes its input to them, and says how a click
// runs. Each back end's top-level window implements the few calls below, the same on every one.
#pragma once

#include <memory>
#include <vector>

#include "button.h"
#include "input.h"
#include "platform/platform.h"

namespace platform::widgets {

class Host : public ButtonHost {
 public:
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // A button on the window, last in the tab order, owned by the window until it goes. Throws
  // std::runtime_error when the window system refuses its native part.
  Button& AddButton(ButtonParams params);
  // The same, for the component layer: destroying the handle takes the button off the window.
  std::unique_ptr<Control> AddControl(ButtonParams params);
  ButtonGroup& group() { return group_; }

  // Input that reached the window, in program pixels of its client area. What moves the focus
  // or a press is told through StateChanged.
  void Key(const KeyInput& key);
  void PointerMotion(double x, double y) { group_.PointerMotion(x, y); }
  void PointerButton(bool pressed);
  void PointerLeave() { group_.PointerLeave(); }
  // The press was taken back (a touch the window system claimed): no click.
  void PointerCancel();
  void SetWindowFocused(bool focused);

  // A click runs once the event being handled is done, from the back end's loop and outside
  // the window system's callbacks: the handler may throw, or open a modal box whose loop comes
  // back through the same event dispatch; and a click that a modal box comes up over before it
  // runs is dropped (a box is answered only by input that came to it). The same on every back
  // end, for the pointer, the keys and an assistive technology's action alike.
  void Activate(const Callback& on_click) final { Defer(on_click); }

 protected:
  Host() = default;
  // Leaves the handles still out without their button.
  ~Host();

  // Runs callback from the loop after the event being handled, unless a modal box is up over
  // this window by then, and never once the window is gone.
  virtual void Defer(const Callback& callback) = 0;
  // A button was made, before it joins the tab order, or is about to go: a back end with a
  // native part for each button (a child window) makes or drops it. ButtonAdded may throw
  // std::runtime_error when the window system refuses; the button is then not added.
  virtual void ButtonAdded(Button&) {}
  virtual void ButtonRemoving(Button&) {}
  // The focus, the window's keyboard or a press changed: assistive technologies are told.
  virtual void StateChanged() = 0;

 private:
  class Handle;
  void RemoveButton(Button& button);

  std::vector<std::unique_ptr<Button>> buttons_;
  ButtonGroup group_;
  std::vector<Handle*> handles_;
};

}  // namespace platform::widgets
