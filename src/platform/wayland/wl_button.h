// The push button of our windows: the shared widget, drawn into its top-level's picture.
#pragma once

#include "platform/platform.h"
#include "platform/widgets/button.h"

namespace platform::wayland {

class TopLevel;

class PushButton final : public Control {
 public:
  // Joins the window's buttons, last in the tab order; the window is the widget's host.
  PushButton(TopLevel& top_level, ButtonParams params);
  ~PushButton() override;
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;

  widgets::Button& widget() { return widget_; }
  // The window is going first: the button leaves it alone from now on.
  void Detach() { top_level_ = nullptr; }

 private:
  TopLevel* top_level_;
  widgets::Button widget_;
};

}  // namespace platform::wayland
