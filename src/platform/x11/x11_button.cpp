#include "x11_button.h"

#include "platform/widgets/look.h"
#include "x11_painter.h"
#include "x11_toplevel.h"

namespace platform::x11 {

PushButton::PushButton(TopLevelWindow& window, ButtonParams params)
    : connection_(window.connection()), top_level_(&window), widget_(std::move(params), *this) {
  const TRect box = widgets::Scaled(widget_.bounds(), connection_.scale());
  XSetWindowAttributes attributes{};
  attributes.background_pixel = connection_.Pixel(look::kButtonNormal.face);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                          EnterWindowMask | LeaveWindowMask;
  ErrorTrap trap(connection_.display());
  const XWindow child = XCreateWindow(
      connection_.display(), window.window(), Coordinate16(box.Left), Coordinate16(box.Top),
      static_cast<unsigned>(Size16(std::int64_t{box.Right} - box.Left)),
      static_cast<unsigned>(Size16(std::int64_t{box.Bottom} - box.Top)), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  trap.Check("XCreateWindow for the button \"" + widget_.caption() + "\"");
  window_ = child;
  text_ = std::make_unique<TextTarget>(connection_.display(), connection_.visual(),
                                       connection_.colormap(), window_);
  connection_.Attach(window_, this);
  XMapWindow(connection_.display(), window_);
  window.AddButton(this);
}

PushButton::~PushButton() {
  if (top_level_) top_level_->RemoveButton(this);
  Release();
}

void PushButton::Release() {
  top_level_ = nullptr;
  if (window_ == None) return;
  text_.reset();
  connection_.Detach(window_);
  XDestroyWindow(connection_.display(), window_);
  window_ = None;
}

XWindow PushButton::TopLevel() const {
  return top_level_ ? top_level_->window() : None;
}

bool PushButton::InputBlocked() const {
  return connection_.Blocked(*this);
}

void PushButton::Repaint(widgets::Button&) {
  if (window_ == None) return;
  const TRect box = widgets::Scaled(widget_.bounds(), connection_.scale());
  WindowPainter painter(connection_, *text_, box.Left, box.Top);
  widget_.Paint(painter);
}

void PushButton::Rescale() {
  if (window_ == None) return;
  const TRect box = widgets::Scaled(widget_.bounds(), connection_.scale());
  XMoveResizeWindow(connection_.display(), window_, Coordinate16(box.Left), Coordinate16(box.Top),
                    static_cast<unsigned>(Size16(std::int64_t{box.Right} - box.Left)),
                    static_cast<unsigned>(Size16(std::int64_t{box.Bottom} - box.Top)));
  // All of it is painted again at the new scale.
  XClearArea(connection_.display(), window_, 0, 0, 0, 0, True);
}

void PushButton::OnExpose(const XExposeEvent& event) {
  if (event.count == 0) Repaint(widget_);
}

void PushButton::PointerAt(int x, int y) {
  // The middle of the screen pixel under the pointer, in program pixels: it lies in the program
  // pixel that the scale's rule gives that screen pixel.
  const TScale scale = connection_.scale();
  const double factor = scale.Factor();
  top_level_->Buttons().PointerMotion(
      (static_cast<double>(scale.Edge(widget_.bounds().Left) + x) + 0.5) / factor,
      (static_cast<double>(scale.Edge(widget_.bounds().Top) + y) + 0.5) / factor);
}

void PushButton::OnButton(const XButtonEvent& event) {
  if (event.button != Button1 || !top_level_) return;
  // The pointer is grabbed from the press on, so the release comes here wherever it happens.
  PointerAt(event.x, event.y);
  top_level_->PointerButton(event.type == ButtonPress);
}

void PushButton::OnMotion(const XMotionEvent& event) {
  if (top_level_) PointerAt(event.x, event.y);
}

void PushButton::OnCrossing(const XCrossingEvent& event) {
  if (top_level_) PointerAt(event.x, event.y);
}

}  // namespace platform::x11
