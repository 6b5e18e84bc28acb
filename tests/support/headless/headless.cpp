/*
 * Stands in for a window system in memory: windows draw into a raster, and clicks, repaints and
 * close requests happen when a caller invokes them. Windows enter themselves in their display's
 * list and leave it when destroyed, so the display must outlive them. The display runs one queued
 * message per call, and an empty queue turns into a close request to every open window.
 */
#include "headless/headless.h"

#include <algorithm>
#include <stdexcept>

#include "platform/backends.h"

namespace platform::headless {

// Only ever chosen by name: there is no system to find.
extern const Backend kBackend{"headless", nullptr, []() -> std::unique_ptr<Display> {
                                return std::make_unique<HeadlessDisplay>();
                              }};

namespace {

class HeadlessControl final : public Control {
 public:
  explicit HeadlessControl(std::shared_ptr<HeadlessButton> button) : button_(std::move(button)) {}
  // The window shares the button's record and keeps it, so the indexes of other buttons stay the
  // same and Click can see that this one is gone.
  ~HeadlessControl() override { button_->alive = false; }

 private:
  std::shared_ptr<HeadlessButton> button_;
};

}  // namespace

HeadlessWindow::HeadlessWindow(WindowParams params, HeadlessDisplay& display)
    : params_(std::move(params)),
      display_(display),
      client_(params_.client_width, params_.client_height, kButtonFace) {
  display_.Windows().push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  std::erase(display_.Windows(), this);
}

std::unique_ptr<Control> HeadlessWindow::AddButton(ButtonParams params) {
  auto button = std::make_shared<HeadlessButton>(HeadlessButton{std::move(params)});
  buttons_.push_back(button);
  return std::make_unique<HeadlessControl>(button);
}

std::unique_ptr<TDeviceContext> HeadlessWindow::CreateDeviceContext(const TRect& area) {
  // A refused context is not counted; contexts_made_ counts only those handed out.
  if (fail_device_context) return nullptr;
  ++contexts_made_;
  return std::make_unique<TRasterContext>(client_, area.Left, area.Top, area);
}

ErrorChoice HeadlessWindow::ShowError(std::string_view title, std::string_view message) {
  return display_.ShowError(title, message);
}

void HeadlessWindow::Click(std::size_t button) {
  const auto& b = buttons_.at(button);
  if (b->alive && b->params.on_click) b->params.on_click();
}

void HeadlessWindow::Repaint(const TRect& area) {
  // The area is wiped before the callback runs, so what was drawn there survives only if the
  // callback draws it again.
  client_.Fill(area, ArgbOf(kButtonFace));
  if (params_.on_repaint) params_.on_repaint();
}

void HeadlessWindow::RequestClose() {
  if (params_.on_close_request) params_.on_close_request();
}

std::unique_ptr<Window> HeadlessDisplay::OpenWindow(WindowParams params) {
  return std::make_unique<HeadlessWindow>(std::move(params), *this);
}

void HeadlessDisplay::HandleMessage() {
  if (queue_.empty()) {
    // Walks a copy, because a close request may destroy a window, which then erases itself from
    // windows_.
    for (HeadlessWindow* window : std::vector<HeadlessWindow*>(windows_)) window->RequestClose();
    return;
  }
  // Taken off the queue before it runs, so a message may queue others, and one that throws is not
  // run again.
  std::function<void()> message = std::move(queue_.front());
  queue_.pop_front();
  message();
}

ErrorChoice HeadlessDisplay::ShowError(std::string_view, std::string_view message) {
  if (fail_error_box) throw std::runtime_error("the headless error box fails on purpose");
  errors_shown.emplace_back(message);
  if (error_answers.empty()) return ErrorChoice::kOk;
  const ErrorChoice answer = error_answers.front();
  error_answers.pop_front();
  return answer;
}

}  // namespace platform::headless
