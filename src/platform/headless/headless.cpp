/*
 * Plays a windowing system in memory: windows paint into a raster image, and clicks, repaints and
 * messages come from calls. Each window enters itself in its display's list when built and leaves
 * it when destroyed, so the display must outlive its windows. HandleMessage runs one queued
 * message, or asks the open windows to close once the queue is empty.
 */
#include "platform/headless/headless.h"

#include <algorithm>

namespace platform {

std::unique_ptr<Display> OpenDisplay() {
  return std::make_unique<headless::HeadlessDisplay>();
}

namespace headless {

namespace {

class HeadlessControl final : public Control {
 public:
  explicit HeadlessControl(std::shared_ptr<HeadlessButton> button) : button_(std::move(button)) {}
  // The window keeps its share of the button, so later buttons keep their index; the cleared flag
  // stops Click from calling on_click.
  ~HeadlessControl() override { button_->alive = false; }

 private:
  std::shared_ptr<HeadlessButton> button_;
};

}  // namespace

HeadlessWindow::HeadlessWindow(const WindowParams& params, WindowListener& listener,
                               std::vector<HeadlessWindow*>& windows)
    : params_(params),
      listener_(listener),
      windows_(windows),
      client_(params.client_width, params.client_height, kButtonFace) {
  windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  std::erase(windows_, this);
}

std::unique_ptr<Control> HeadlessWindow::AddButton(const ButtonParams& params,
                                                   std::function<void()> on_click) {
  auto button = std::make_shared<HeadlessButton>(HeadlessButton{params, std::move(on_click)});
  buttons_.push_back(button);
  return std::make_unique<HeadlessControl>(button);
}

std::unique_ptr<TDeviceContext> HeadlessWindow::CreateDeviceContext(const TRect& area) {
  if (fail_device_context) return nullptr;
  ++contexts_made_;
  return std::make_unique<TRasterContext>(client_, area.Left, area.Top, area);
}

void HeadlessWindow::Click(std::size_t button) {
  const auto& b = buttons_.at(button);
  if (b->alive && b->on_click) b->on_click();
}

void HeadlessWindow::Repaint(const TRect& area) {
  client_.Fill(area, ArgbOf(kButtonFace));
  listener_.OnRepaint();
}

std::unique_ptr<Window> HeadlessDisplay::OpenWindow(const WindowParams& params,
                                                    WindowListener& listener) {
  return std::make_unique<HeadlessWindow>(params, listener, windows_);
}

void HeadlessDisplay::HandleMessage() {
  if (queue_.empty()) {
    // Walks a copy, as a window destroyed while closing erases itself from windows_.
    for (HeadlessWindow* window : std::vector<HeadlessWindow*>(windows_)) window->RequestClose();
    return;
  }
  // Taken off the queue before it runs, so a message that throws is not run again.
  std::function<void()> message = std::move(queue_.front());
  queue_.pop_front();
  message();
}

ErrorChoice HeadlessDisplay::ShowError(Window*, std::string_view, std::string_view message) {
  errors_shown.emplace_back(message);
  // Answers are used up in order; with none left, the box answers OK.
  if (error_answers.empty()) return ErrorChoice::kOk;
  const ErrorChoice answer = error_answers.front();
  error_answers.pop_front();
  return answer;
}

}  // namespace headless
}  // namespace platform
