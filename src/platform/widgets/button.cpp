/*
 * Turns pointer and key events into button looks and clicks, and paints the result. ButtonGroup
 * picks the button an event belongs to, from the last pointer position, the held button or the
 * focus index; Button updates its flags, asks the host to repaint and hands a click to the host's
 * Activate. Paint changes no state and derives the look afresh from the flags. The group keeps
 * plain pointers, so a button must be removed from it before it is destroyed.
 */
#include "button.h"

#include <algorithm>

#include "look.h"

namespace platform::widgets {

namespace {

// Positions as a window system can place them (16 bits on X11), sizes at least 1.
std::int32_t Position(std::int32_t v) {
  return std::clamp<std::int32_t>(v, -32768, 32767);
}
std::int32_t Size(std::int32_t v) {
  return std::clamp<std::int32_t>(v, 1, 32767);
}

// Position and size are clamped before they are added, so the largest right edge is 32767 + 32767
// = 65534 and the sum cannot overflow.
TRect Bounds(const ButtonParams& p) {
  const std::int32_t left = Position(p.left), top = Position(p.top);
  return {left, top, left + Size(p.width), top + Size(p.height)};
}

}  // namespace

Button::Button(ButtonParams params, ButtonHost& host)
    : host_(host),
      caption_(std::move(params.caption)),
      bounds_(Bounds(params)),
      on_click_(std::move(params.on_click)) {}

bool Button::Contains(double x, double y) const {
  return x >= bounds_.Left && y >= bounds_.Top && x < bounds_.Right && y < bounds_.Bottom;
}

Button::Look Button::look() const {
  // A press dragged off the button loses the pressed look but stays held, and regains the look
  // when the pointer returns. A held Space looks pressed wherever the pointer is.
  if ((mouse_down_ && hover_) || key_down_) return Look::kPressed;
  if (hover_ && !host_.InputBlocked()) return Look::kHover;
  return Look::kNormal;
}

void Button::Changed() {
  host_.Repaint(*this);
}

void Button::PointerMoved(bool inside) {
  if (inside == hover_) return;
  hover_ = inside;
  Changed();
}

void Button::PointerButton(bool pressed, bool inside) {
  hover_ = inside;
  if (pressed) {
    mouse_down_ = true;
    Changed();
    return;
  }
  if (!mouse_down_) return;
  // The pointer stays with the button while it is held, so the release comes here wherever it
  // happens; it clicks only over the button.
  mouse_down_ = false;
  Changed();
  if (inside) Click();
}

void Button::KeyDown(Key key) {
  if (key == Key::kSpace) {
    // Auto-repeat sends more presses while Space is held; they must not repaint again.
    if (key_down_) return;
    key_down_ = true;
    Changed();
  } else if (key == Key::kReturn || key == Key::kKeypadEnter) {
    Click();
  }
}

void Button::KeyUp(Key key) {
  // Losing the focus clears key_down_, so a Space released after the focus has moved on ends here
  // without a click.
  if (key != Key::kSpace || !key_down_) return;
  key_down_ = false;
  Changed();
  Click();
}

void Button::SetFocused(bool focused) {
  // ShowFocus calls this on the whole group each time; returning here keeps unchanged buttons from
  // repainting.
  if (focused == focused_) return;
  focused_ = focused;
  if (!focused) key_down_ = false;
  Changed();
}

void Button::Click() {
  // The state is settled before the handler runs: it may throw, and the button must still be
  // right when the next event comes.
  if (on_click_) host_.Activate(on_click_);
}

void Button::Paint(Painter& painter) const {
  const TScale scale = painter.Scale();
  const Look shown = look();
  const look::ButtonColors colors = shown == Look::kPressed ? look::kButtonPressed
                                    : shown == Look::kHover ? look::kButtonHover
                                                            : look::kButtonNormal;
  const TRect whole = Scaled(bounds_, scale);
  const std::int32_t w = width(), h = height();
  painter.Fill(whole, colors.border);
  // The border is a full fill that the face then covers. At a width of 2 the insets would leave no
  // face, so the border colour fills the button.
  if (w > 2 * look::kButtonBorder && h > 2 * look::kButtonBorder) {
    // A focused button at rest has an accent border.
    const bool accent = focused_ && shown == Look::kNormal && w >= look::kAccentMinSize &&
                        h >= look::kAccentMinSize;
    if (accent) painter.Fill(whole, look::kFocusBorder);
    const int inset = accent ? look::kFocusBorderWidth : look::kButtonBorder;
    painter.Fill(Scaled({bounds_.Left + inset, bounds_.Top + inset, bounds_.Right - inset,
                         bounds_.Bottom - inset},
                        scale),
                 colors.face);
  }

  const FontMetrics metrics = painter.Metrics();
  const int x = whole.Left + (whole.Right - whole.Left - painter.TextWidth(caption_)) / 2;
  // Text takes its baseline: in a 25-pixel button, a font of height 10 and ascent 8 gives (25 -
  // 10) / 2 + 8 = 15 below the top.
  const int y = whole.Top + (whole.Bottom - whole.Top - metrics.height) / 2 + metrics.ascent;
  painter.Text(x, y, caption_, look::kText, whole);

  if (!focused_ || w < look::kFocusMarkMinSize || h < look::kFocusMarkMinSize) return;
  // The dotted focus rectangle, one pixel on and one off, clockwise from its top-left corner
  // along its edges, as desktop buttons draw it.
  const int left = look::kFocusMarkInset, top = look::kFocusMarkInset;
  const int right = w - look::kFocusMarkInset - 1, bottom = h - look::kFocusMarkInset - 1;
  const int mark_w = right - left, mark_h = bottom - top;
  // i walks the perimeter, and each edge owns its starting corner. For 75 by 25 the corners are
  // (3, 3) and (71, 21), so mark_w is 68 and mark_h 18: the top takes i below 68, the right below
  // 86, the bottom below 154 and the left the rest up to 172. The perimeter is even, so the dots
  // still alternate where the walk closes.
  for (int i = 0; i < 2 * (mark_w + mark_h); i += 2) {
    int x = left, y = bottom - (i - 2 * mark_w - mark_h);  // up the left edge
    if (i < mark_w) {
      x = left + i, y = top;
    } else if (i < mark_w + mark_h) {
      x = right, y = top + (i - mark_w);
    } else if (i < 2 * mark_w + mark_h) {
      x = right - (i - mark_w - mark_h), y = bottom;
    }
    const std::int32_t px = bounds_.Left + x, py = bounds_.Top + y;
    painter.Fill(Scaled({px, py, px + 1, py + 1}, scale), look::kText);
  }
}

void ButtonGroup::Add(Button* button) {
  buttons_.push_back(button);
  ShowFocus();
}

void ButtonGroup::Remove(Button* button) {
  std::erase(buttons_, button);
  // Forgotten here so that a later release does not reach a button that is gone.
  if (held_ == button) held_ = nullptr;
  if (focus_ >= buttons_.size()) focus_ = 0;
  ShowFocus();
}

Button* ButtonGroup::Focused() const {
  return buttons_.empty() ? nullptr : buttons_[focus_];
}

void ButtonGroup::SetFocus(std::size_t index) {
  focus_ = index;
  ShowFocus();
}

void ButtonGroup::ShowFocus() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->SetFocused(window_focused_ && i == focus_);
  }
}

void ButtonGroup::SetWindowFocused(bool focused) {
  window_focused_ = focused;
  ShowFocus();
}

void ButtonGroup::Key(const KeyInput& key) {
  Button* focused = Focused();
  if (!focused) return;
  if (!key.pressed) {
    focused->KeyUp(key.key);
  } else if (key.key == Key::kTab && buttons_.size() > 1) {
    const std::size_t n = buttons_.size();
    // Adding n first keeps the unsigned index from wrapping below zero: with three buttons,
    // Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2.
    SetFocus(key.shift ? (focus_ + n - 1) % n : (focus_ + 1) % n);
  } else {
    focused->KeyDown(key.key);
  }
}

void ButtonGroup::PointerMotion(double x, double y) {
  // Kept because PointerButton brings no position of its own.
  x_ = x;
  y_ = y;
  for (Button* button : buttons_) {
    // While a button is held, only it follows the pointer.
    if (!held_ || button == held_) button->PointerMoved(button->Contains(x, y));
  }
}

void ButtonGroup::PointerButton(bool pressed) {
  if (!pressed) {
    Button* button = held_;
    held_ = nullptr;
    if (button) button->PointerButton(false, button->Contains(x_, y_));
    return;
  }
  // Where buttons overlap, the first in tab order takes the press. A press beside them all leaves
  // the focus alone.
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (!buttons_[i]->Contains(x_, y_)) continue;
    held_ = buttons_[i];
    SetFocus(i);
    held_->PointerButton(true, true);
    return;
  }
}

void ButtonGroup::PointerLeave() {
  for (Button* button : buttons_) {
    if (button != held_) button->PointerMoved(false);
  }
}

void ButtonGroup::PointerCancel() {
  Button* button = held_;
  // Cleared before PointerLeave, which skips the held button, so that the hover ends on every
  // button.
  held_ = nullptr;
  if (button) button->PointerButton(false, false);
  PointerLeave();
}

}  // namespace platform::widgets
