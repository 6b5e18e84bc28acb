// What the main window and the error box have in common: a top-level window of this program in
// our visual, with the properties the window manager reads, its buttons with their keyboard
// focus, and its text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/accessible.h"
#include "platform/widgets/host.h"
#include "x11_connection.h"
#include "x11_text.h"

namespace platform::x11 {

struct TopLevelParams {
  std::string_view title;
  Atom window_type;
  int x, y, width, height;  // already fit for the wire
  // Where to place it and how it may be sized: position, size and gravity are filled in here.
  long hint_flags = 0;
  bool fixed_size = false;
  // Growing the window keeps what is drawn in place, so only the new part is exposed.
  bool keep_contents = false;
  // The sink hears of changes to the window's properties.
  bool watch_properties = false;
  // The error box's content, when the window is one.
  const widgets::ErrorBox* error_box = nullptr;
};

class ButtonWindow;

// A key event as the widgets know it.
widgets::KeyInput KeyOf(const XKeyEvent& event);

// Hosts the widget core: it owns its buttons, each with a child window of its own, and their
// keyboard focus.
class TopLevelWindow final : public atspi::AccessibleWindow, public widgets::Host {
 public:
  // Makes the window, sets its properties and attaches sink to it. Throws std::runtime_error
  // naming the call the server refused.
  TopLevelWindow(Connection& connection, EventSink& sink, const TopLevelParams& params);
  // Its buttons go first, then the window.
  ~TopLevelWindow();

  Connection& connection() const { return connection_; }
  XWindow window() const { return window_; }
  TextTarget& text() { return *text_; }

  // Sizes the window's client area to width x height screen pixels (a fixed size stays fixed) and
  // its buttons for the connection's scale, and has all of it painted again.
  void Rescale(int width, int height);

  // Maps the window, raised above the others or not, and shows it to assistive technologies.
  void Map(bool raise);
  // The window's first exposure; the sink tells it.
  void Exposed() { connection_.FrameShown(); }

  // Keys that reach the window go to its buttons.
  void OnKey(const XKeyEvent& event) { Key(KeyOf(event)); }
  // The keyboard focus coming and going shows on the focused button.
  void OnFocus(const XFocusChangeEvent& event);

  // AccessibleWindow.
  std::string_view Title() const override { return title_; }
  widgets::ButtonGroup& Buttons() override { return group(); }
  bool Resizable() const override { return resizable_; }
  atspi::WindowGeometry Geometry() const override;
  const widgets::ErrorBox* ErrorBoxContent() const override { return error_box_; }
  // AccessibleWindow and Host: a modal box elsewhere takes the input.
  bool InputBlocked() const override { return connection_.Blocked(window_); }

  // Host.
  void Repaint(widgets::Button& button) override;

 private:
  void Defer(const Callback& callback) override;
  void ButtonAdded(widgets::Button& button) override;
  void ButtonRemoving(widgets::Button& button) override;
  void StateChanged() override;

  Connection& connection_;
  EventSink& sink_;
  std::string title_;
  bool resizable_;
  const widgets::ErrorBox* error_box_;
  bool mapped_ = false;
  XWindow window_ = None;
  std::unique_ptr<TextTarget> text_;
  std::vector<std::unique_ptr<ButtonWindow>> button_windows_;
};

}  // namespace platform::x11
