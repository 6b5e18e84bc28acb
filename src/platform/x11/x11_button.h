// A button's own child window: the server places and clips it and reports the pointer over it,
// and the shared widget, which its top-level window owns and hosts, paints into it.
#pragma once

#include <memory>

#include "platform/widgets/host.h"
#include "x11_connection.h"
#include "x11_text.h"

namespace platform::x11 {

class ButtonWindow final : public EventSink {
 public:
  // Makes and maps the child window of parent for button. Throws std::runtime_error when the
  // server refuses it.
  ButtonWindow(Connection& connection, XWindow parent, widgets::Host& host,
               widgets::Button& button);
  // The child window goes with it.
  ~ButtonWindow();
  ButtonWindow(const ButtonWindow&) = delete;
  ButtonWindow& operator=(const ButtonWindow&) = delete;

  const widgets::Button& button() const { return button_; }
  // Paints the whole button.
  void Paint();
  // Moves and sizes the window for the connection's new scale, to be painted again.
  void Rescale();

  XWindow TopLevel() const override { return parent_; }
  void OnExpose(const XExposeEvent& event) override;
  void OnButton(const XButtonEvent& event) override;
  void OnMotion(const XMotionEvent& event) override;
  void OnCrossing(const XCrossingEvent& event) override;

 private:
  // The pointer at (x, y) of the button's window, in program pixels of the top-level's.
  void PointerAt(int x, int y);

  Connection& connection_;
  XWindow parent_;
  widgets::Host& host_;
  widgets::Button& button_;
  XWindow window_ = None;
  std::unique_ptr<TextTarget> text_;
};

}  // namespace platform::x11
