// The push button of our windows: the shared widget in a child window of its own, which the
// server places, clips and reports the pointer for.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/widgets/button.h"
#include "x11_connection.h"
#include "x11_text.h"

namespace platform::x11 {

class TopLevelWindow;

class PushButton final : public Control, public EventSink, public widgets::ButtonHost {
 public:
  // Joins window's buttons, last in the tab order. Throws std::runtime_error when the server
  // refuses its window.
  PushButton(TopLevelWindow& window, ButtonParams params);
  ~PushButton() override;

  widgets::Button& widget() { return widget_; }
  // The top-level is going: the X window goes first, and the button takes no more events.
  void Release();
  // Moves and sizes the button's window for the connection's new scale, to be painted again.
  void Rescale();

  XWindow TopLevel() const override;
  void OnExpose(const XExposeEvent& event) override;
  void OnButton(const XButtonEvent& event) override;
  void OnMotion(const XMotionEvent& event) override;
  void OnCrossing(const XCrossingEvent& event) override;

  void Repaint(widgets::Button& button) override;
  void Activate(const Callback& on_click) override { on_click(); }
  bool InputBlocked() const override;

 private:
  // The pointer at (x, y) of the button's window, in program pixels of the top-level's.
  void PointerAt(int x, int y);

  Connection& connection_;
  TopLevelWindow* top_level_;
  widgets::Button widget_;
  XWindow window_ = None;
  std::unique_ptr<TextTarget> text_;
};

}  // namespace platform::x11
