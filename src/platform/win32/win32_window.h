// The program's top-level window and its push buttons.
#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/win32_internal.h"

namespace platform::win32 {

class Win32Window final : public Window {
 public:
  explicit Win32Window(WindowParams params);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void Show() override;
  std::unique_ptr<Control> AddButton(ButtonParams params) override;
  std::unique_ptr<TDeviceContext> CreateDeviceContext(const TRect& area) override;
  ErrorChoice ShowError(std::string_view title, std::string_view message) override;

  HWND Handle() const { return hwnd_; }

 private:
  friend void RegisterWindowClass();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam);
  HWND FirstButton() const;

  WindowParams params_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;         // the system's message font, shared by the buttons
  HWND first_button_ = nullptr;  // has the focus when the window opens
  HWND focus_ = nullptr;         // the control that had the focus when the window was deactivated
  int next_control_id_ = 100;
};

}  // namespace platform::win32
