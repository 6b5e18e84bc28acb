// A back end without a windowing system: each window is a raster of its client area, and the
// messages are whatever the caller queues. It runs the whole program in tests, pixel for pixel.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paint/raster.h"
#include "platform/platform.h"

namespace platform::headless {

class HeadlessDisplay;

struct HeadlessButton {
  ButtonParams params;
  bool alive = true;
};

class HeadlessWindow final : public Window {
 public:
  // Lists itself with the display for as long as it lives.
  HeadlessWindow(WindowParams params, HeadlessDisplay& display);
  ~HeadlessWindow() override;

  void Show() override { shown_ = true; }
  std::unique_ptr<Control> AddButton(ButtonParams params) override;
  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) override;
  ErrorChoice ShowError(std::string_view title, std::string_view message) override;

  const WindowParams& Params() const { return params_; }
  bool Shown() const { return shown_; }
  const TRaster& Client() const { return client_; }
  const std::vector<std::shared_ptr<HeadlessButton>>& Buttons() const { return buttons_; }
  int DeviceContextsMade() const { return contexts_made_; }

  // What the system does to the window; call them from queued messages.
  void Click(std::size_t button);
  void Repaint(const TRect& area);  // fills area with the background, then tells the listener
  void RequestClose();

  bool fail_device_context = false;  // CreateDeviceContext gives nothing, as when GDI runs out

 private:
  WindowParams params_;
  HeadlessDisplay& display_;
  TRaster client_;
  bool shown_ = false;
  int contexts_made_ = 0;
  std::vector<std::shared_ptr<HeadlessButton>> buttons_;
};

class HeadlessDisplay final : public Display {
 public:
  std::unique_ptr<Window> OpenWindow(WindowParams params) override;
  // Runs the next queued message; with none left, asks every window to close, so that a loop
  // never waits for input that cannot come.
  void HandleMessage() override;
  ErrorChoice ShowError(std::string_view title, std::string_view message) override;

  void Post(std::function<void()> message) { queue_.push_back(std::move(message)); }
  std::vector<HeadlessWindow*>& Windows() { return windows_; }

  std::deque<ErrorChoice> error_answers;  // answers for the error boxes; OK when empty
  std::vector<std::string> errors_shown;  // the messages of the boxes shown, in order
  bool fail_error_box = false;            // ShowError throws, as when no box can be made

 private:
  std::deque<std::function<void()>> queue_;
  std::vector<HeadlessWindow*> windows_;
};

}  // namespace platform::headless
