// The push button and the keyboard focus among the buttons of a window.
#include <X11/keysym.h>

#include <algorithm>

#include "platform/widget_look.h"
#include "x11_button.h"

namespace platform::x11 {

PushButton::PushButton(Connection& connection, XWindow parent, XWindow top_level,
                       ButtonParams params)
    : connection_(connection),
      top_level_(top_level),
      caption_(params.caption),
      scale_(connection.scale()),
      width_(Size16(std::int64_t{params.width} * scale_)),
      height_(Size16(std::int64_t{params.height} * scale_)),
      on_click_(std::move(params.on_click)) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = connection_.Pixel(look::kButtonNormal.face);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                          EnterWindowMask | LeaveWindowMask;
  ErrorTrap trap(connection_.display());
  const XWindow window =
      XCreateWindow(connection_.display(), parent, Coordinate16(std::int64_t{params.left} * scale_),
                    Coordinate16(std::int64_t{params.top} * scale_), static_cast<unsigned>(width_),
                    static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  trap.Check("XCreateWindow for the button \"" + caption_ + "\"");
  window_ = window;
  text_ = std::make_unique<TextTarget>(connection_.display(), connection_.visual(),
                                       connection_.colormap(), window_);
  connection_.Attach(window_, this);
  XMapWindow(connection_.display(), window_);
}

PushButton::~PushButton() {
  if (group_) group_->Remove(this);
  Release();
}

void PushButton::Release() {
  if (window_ == None) return;
  text_.reset();
  connection_.Detach(window_);
  XDestroyWindow(connection_.display(), window_);
  window_ = None;
}

bool PushButton::Contains(int x, int y) const {
  return x >= 0 && y >= 0 && x < width_ && y < height_;
}

void PushButton::Paint() {
  if (window_ == None) return;
  XDisplay* display = connection_.display();
  GC gc = connection_.ui_gc();
  const bool pressed = (mouse_down_ && hover_) || key_down_;
  const bool hot = hover_ && !connection_.Blocked(*this);
  const look::ButtonColors colors = pressed ? look::kButtonPressed
                                    : hot   ? look::kButtonHover
                                            : look::kButtonNormal;
  const unsigned w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);

  // Borders and marks are in the program's pixels, each drawn as a scale x scale block.
  const int n = scale_;
  XSetForeground(display, gc, connection_.Pixel(colors.border));
  XFillRectangle(display, window_, gc, 0, 0, w, h);
  if (width_ > 2 * n && height_ > 2 * n) {
    // A focused button at rest has a two-pixel accent border.
    const bool accent = focused_ && !pressed && !hot && width_ > 4 * n && height_ > 4 * n;
    if (accent) {
      XSetForeground(display, gc, connection_.Pixel(look::kFocusBorder));
      XFillRectangle(display, window_, gc, 0, 0, w, h);
    }
    const int inset = (accent ? 2 : 1) * n;
    XSetForeground(display, gc, connection_.Pixel(colors.face));
    XFillRectangle(display, window_, gc, inset, inset, w - 2 * static_cast<unsigned>(inset),
                   h - 2 * static_cast<unsigned>(inset));
  }

  UiFont& font = connection_.font();
  const int x = (width_ - font.Width(caption_)) / 2;
  const int y = (height_ - font.Height()) / 2 + font.Ascent();
  XSetForeground(display, gc, connection_.Pixel(look::kText));
  font.Draw(*text_, gc, x, y, caption_, look::kText);

  if (focused_ && width_ > 8 * n && height_ > 8 * n) PaintFocusMark();
}

void PushButton::PaintFocusMark() {
  // The dotted focus rectangle three pixels inside the edge, one pixel on and one off along it,
  // clockwise from its top-left corner. Xlib sends the dots as one request.
  const int n = scale_;
  const int left = 3, top = 3, right = width_ / n - 4, bottom = height_ / n - 4;
  const int w = right - left, h = bottom - top;
  for (int i = 0; i < 2 * (w + h); i += 2) {
    int x = left, y = bottom - (i - 2 * w - h);  // up the left edge
    if (i < w) {
      x = left + i, y = top;
    } else if (i < w + h) {
      x = right, y = top + (i - w);
    } else if (i < 2 * w + h) {
      x = right - (i - w - h), y = bottom;
    }
    XFillRectangle(connection_.display(), window_, connection_.ui_gc(), x * n, y * n,
                   static_cast<unsigned>(n), static_cast<unsigned>(n));
  }
}

void PushButton::OnExpose(const XExposeEvent& event) {
  if (event.count == 0) Paint();
}

void PushButton::OnButton(const XButtonEvent& event) {
  if (event.button != Button1) return;
  if (event.type == ButtonPress) {
    mouse_down_ = true;
    hover_ = Contains(event.x, event.y);
    if (group_) group_->SetFocus(this);
    Paint();
    return;
  }
  if (!mouse_down_) return;
  // The pointer was grabbed since the press, so the release comes here wherever it happens; it
  // clicks only over the button.
  mouse_down_ = false;
  hover_ = Contains(event.x, event.y);
  Paint();
  if (hover_) Click();
}

void PushButton::OnMotion(const XMotionEvent& event) {
  const bool inside = Contains(event.x, event.y);
  if (inside == hover_) return;
  hover_ = inside;
  Paint();
}

void PushButton::OnCrossing(const XCrossingEvent& event) {
  const bool inside = event.type == EnterNotify;
  if (inside == hover_) return;
  hover_ = inside;
  Paint();
}

void PushButton::KeyDown(KeySym key) {
  if (key == XK_space) {
    if (key_down_) return;
    key_down_ = true;
    Paint();
  } else if (key == XK_Return || key == XK_KP_Enter) {
    Click();
  }
}

void PushButton::KeyUp(KeySym key) {
  if (key != XK_space || !key_down_) return;
  key_down_ = false;
  Paint();
  Click();
}

void PushButton::SetFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  if (!focused) key_down_ = false;
  Paint();
}

void PushButton::Click() {
  // The state is settled before the handler runs: it may throw, and the button must still be
  // right when the next event comes.
  if (on_click_) on_click_();
}

void FocusGroup::ReleaseAll() {
  for (PushButton* button : buttons_) {
    button->group_ = nullptr;
    button->Release();
  }
  buttons_.clear();
}

void FocusGroup::Add(PushButton* button) {
  buttons_.push_back(button);
  button->group_ = this;
  ShowFocus();
}

void FocusGroup::Remove(PushButton* button) {
  std::erase(buttons_, button);
  button->group_ = nullptr;
  if (focus_ >= buttons_.size()) focus_ = 0;
  ShowFocus();
}

void FocusGroup::SetFocus(PushButton* button) {
  const auto it = std::find(buttons_.begin(), buttons_.end(), button);
  if (it == buttons_.end()) return;
  focus_ = static_cast<std::size_t>(it - buttons_.begin());
  ShowFocus();
}

PushButton* FocusGroup::Focused() const {
  return buttons_.empty() ? nullptr : buttons_[focus_];
}

void FocusGroup::ShowFocus() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetFocused(window_focused_ && i == focus_);
  }
}

void FocusGroup::OnKey(const XKeyEvent& event) {
  XKeyEvent copy = event;
  const KeySym key = XLookupKeysym(&copy, 0);
  PushButton* focused = Focused();
  if (!focused) return;
  if (event.type == KeyRelease) {
    focused->KeyUp(key);
    return;
  }
  if (key == XK_Tab && buttons_.size() > 1) {
    const std::size_t n = buttons_.size();
    focus_ = (event.state & ShiftMask) ? (focus_ + n - 1) % n : (focus_ + 1) % n;
    ShowFocus();
  } else {
    focused->KeyDown(key);
  }
}

void FocusGroup::OnFocus(const XFocusChangeEvent& event) {
  // Focus moving between our window and its children, and the focus lent out to a keyboard grab
  // and given back, leave the window focused.
  if (event.detail == NotifyInferior || event.mode == NotifyGrab || event.mode == NotifyUngrab) {
    return;
  }
  window_focused_ = event.type == FocusIn;
  ShowFocus();
}

}  // namespace platform::x11
