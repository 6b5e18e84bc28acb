/*
 * Registers a button with its window for as long as both exist.
 */
#include "wl_button.h"

#include "wl_toplevel.h"

namespace platform::wayland {

PushButton::PushButton(TopLevel& top_level, ButtonParams params)
    : top_level_(&top_level), widget_(std::move(params), top_level) {
  top_level.AddButton(this);
}

PushButton::~PushButton() {
  // Null after Detach, when the window may already be gone.
  if (top_level_) top_level_->RemoveButton(this);
}

}  // namespace platform::wayland
