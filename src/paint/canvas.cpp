/*
 * Makes the canvas's drawing context on demand: a figure goes through RequiredState, which creates
 * the context or brings its pen and brush up to date first.
 */
#include "paint/canvas.h"

TCanvas::TCanvas() : Pen(std::make_unique<TPen>()), Brush(std::make_unique<TBrush>()) {}

TCanvas::~TCanvas() = default;

void TCanvas::FreeHandle() {
  handle_.reset();
}

TDeviceContext& TCanvas::RequiredState() {
  if (!handle_) {
    handle_ = CreateHandle();
    handle_->SelectPen(*Pen);
    handle_->SelectBrush(*Brush);
    // These copies record what the context holds, so later figures reselect after a change.
    selected_pen_ = *Pen;
    selected_brush_ = *Brush;
  }
  // A pen or brush changed since the last figure takes effect now.
  if (selected_pen_ != *Pen) {
    handle_->SelectPen(*Pen);
    selected_pen_ = *Pen;
  }
  if (selected_brush_ != *Brush) {
    handle_->SelectBrush(*Brush);
    selected_brush_ = *Brush;
  }
  return *handle_;
}

void TCanvas::Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
  RequiredState().Rectangle(X1, Y1, X2, Y2);
}
