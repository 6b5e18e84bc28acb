#include "host.h"

#include <algorithm>

namespace platform::widgets {

// What the component layer holds of a button: the window owns the button itself.
class Host::Handle final : public Control {
 public:
  Handle(Host& host, Button& button) : host_(&host), button_(button) {
    host_->handles_.push_back(this);
  }
  ~Handle() override {
    if (!host_) return;
    std::erase(host_->handles_, this);
    host_->RemoveButton(button_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // The window went first, and its buttons with it.
  void Orphan() { host_ = nullptr; }

 private:
  Host* host_;
  Button& button_;
};

Host::~Host() {
  for (Handle* handle : handles_) handle->Orphan();
}

Button& Host::AddButton(ButtonParams params) {
  Button& button = *buttons_.emplace_back(std::make_unique<Button>(std::move(params), *this));
  // A native part the window system refuses leaves nothing of the button behind.
  try {
    ButtonAdded(button);
  } catch (...) {
    buttons_.pop_back();
    throw;
  }
  group_.Add(&button);
  return button;
}

std::unique_ptr<Control> Host::AddControl(ButtonParams params) {
  return std::make_unique<Handle>(*this, AddButton(std::move(params)));
}

void Host::RemoveButton(Button& button) {
  ButtonRemoving(button);
  group_.Remove(&button);
  std::erase_if(buttons_, [&](const std::unique_ptr<Button>& b) { return b.get() == &button; });
}

void Host::Key(const KeyInput& key) {
  group_.Key(key);
  StateChanged();
}

void Host::PointerButton(bool pressed) {
  group_.PointerButton(pressed);
  StateChanged();
}

void Host::PointerCancel() {
  group_.PointerCancel();
  StateChanged();
}

void Host::SetWindowFocused(bool focused) {
  group_.SetWindowFocused(focused);
  StateChanged();
}

}  // namespace platform::widgets
