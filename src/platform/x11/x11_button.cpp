/*
 * Ties one X child window to one shared button widget. The window's place and size are worked out
 * from the widget's bounds at the connection's current scale each time they are needed, so no
 * device box is stored. Exposures make the widget paint itself into the window, while pointer
 * events are turned back into program pixels and handed to the host.
 */
#include "x11_button.h"

#include "platform/widgets/look.h"
#include "x11_painter.h"

namespace platform::x11 {

ButtonWindow::ButtonWindow(Connection& connection, XWindow parent, widgets::Host& host,
                           widgets::Button& button)
    : connection_(connection), parent_(parent), host_(host), button_(button) {
  const TRect box = widgets::Scaled(button_.bounds(), connection_.scale());
  XSetWindowAttributes attributes{};
  attributes.background_pixel = connection_.Pixel(look::kButtonNormal.face);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                          EnterWindowMask | LeaveWindowMask;
  ErrorTrap trap(connection_.display());
  // Each scaled edge may lie anywhere in 32 bits, so the differences are taken in 64 bits before
  // Size16.
  const XWindow child = XCreateWindow(
      connection_.display(), parent_, Coordinate16(box.Left), Coordinate16(box.Top),
      static_cast<unsigned>(Size16(std::int64_t{box.Right} - box.Left)),
      static_cast<unsigned>(Size16(std::int64_t{box.Bottom} - box.Top)), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  // Xlib returns an id even for a window the server refuses, so the id is kept only after this
  // check.
  trap.Check("XCreateWindow for the button \"" + button_.caption() + "\"");
  window_ = child;
  text_ = std::make_unique<TextTarget>(connection_.display(), connection_.visual(),
                                       connection_.colormap(), window_);
  connection_.Attach(window_, this);
  XMapWindow(connection_.display(), window_);
}

ButtonWindow::~ButtonWindow() {
  // The text target is bound to the window and goes before it. Once detached, events still queued
  // for the window find no sink.
  text_.reset();
  connection_.Detach(window_);
  XDestroyWindow(connection_.display(), window_);
}

void ButtonWindow::Paint() {
  const TRect box = widgets::Scaled(button_.bounds(), connection_.scale());
  WindowPainter painter(connection_, *text_, box.Left, box.Top);
  button_.Paint(painter);
}

// Zero width and height clear the whole window, and True requests an Expose, so OnExpose does the
// painting.
void ButtonWindow::Rescale() {
  const TRect box = widgets::Scaled(button_.bounds(), connection_.scale());
  XMoveResizeWindow(connection_.display(), window_, Coordinate16(box.Left), Coordinate16(box.Top),
                    static_cast<unsigned>(Size16(std::int64_t{box.Right} - box.Left)),
                    static_cast<unsigned>(Size16(std::int64_t{box.Bottom} - box.Top)));
  // All of it is painted again at the new scale.
  XClearArea(connection_.display(), window_, 0, 0, 0, 0, True);
}

void ButtonWindow::OnExpose(const XExposeEvent& event) {
  // count tells how many Expose events still follow; Paint redraws everything, so the last one is
  // enough.
  if (event.count == 0) Paint();
}

void ButtonWindow::PointerAt(int x, int y) {
  // The middle of the screen pixel under the pointer, in program pixels: it lies in the program
  // pixel that the scale's rule gives that screen pixel.
  const TScale scale = connection_.scale();
  const double factor = scale.Factor();
  // With a factor of 1.5 and the left edge at device pixel 15, x = 3 gives 18.5 / 1.5, about
  // 12.33.
  host_.PointerMotion((static_cast<double>(scale.Edge(button_.bounds().Left) + x) + 0.5) / factor,
                      (static_cast<double>(scale.Edge(button_.bounds().Top) + y) + 0.5) / factor);
}

void ButtonWindow::OnButton(const XButtonEvent& event) {
  if (event.button != Button1) return;
  // The pointer is grabbed from the press on, so the release comes here wherever it happens.
  PointerAt(event.x, event.y);
  host_.PointerButton(event.type == ButtonPress);
}

void ButtonWindow::OnMotion(const XMotionEvent& event) {
  PointerAt(event.x, event.y);
}

// A leave carries the pointer's final position, usually outside the button. Crossings arrive even
// while a modal window blocks presses and motion.
void ButtonWindow::OnCrossing(const XCrossingEvent& event) {
  PointerAt(event.x, event.y);
}

}  // namespace platform::x11
