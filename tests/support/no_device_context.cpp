// A display that passes everything through to a real back end, except that its windows never
// give a drawing context: the program built with it shows how it copes when the system refuses.
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace platform {

namespace {

class WindowWithoutContext final : public Window {
 public:
  explicit WindowWithoutContext(std::unique_ptr<Window> window) : window_(std::move(window)) {}

  void Show() override { window_->Show(); }
  std::unique_ptr<Control> AddButton(ButtonParams params) override {
    return window_->AddButton(std::move(params));
  }
  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect&) override { return nullptr; }
  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return window_->ShowError(title, message);
  }

 private:
  std::unique_ptr<Window> window_;
};

class DisplayWithoutContext final : public Display {
 public:
  explicit DisplayWithoutContext(std::unique_ptr<Display> display) : display_(std::move(display)) {}

  std::unique_ptr<Window> OpenWindow(WindowParams params) override {
    return std::make_unique<WindowWithoutContext>(display_->OpenWindow(std::move(params)));
  }
  void HandleMessage() override { display_->HandleMessage(); }
  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return display_->ShowError(title, message);
  }
  bool Abandon() override { return display_->Abandon(); }

 private:
  std::unique_ptr<Display> display_;
};

}  // namespace

std::unique_ptr<Display> WithoutDeviceContext(std::unique_ptr<Display> display) {
  return std::make_unique<DisplayWithoutContext>(std::move(display));
}

}  // namespace platform
