#include "platform/win32/win32_internal.h"  // <windows.h> before <commctrl.h>

#include <commctrl.h>

#include <stdexcept>

#include "platform/platform.h"
#include "platform/win32/win32_window.h"

namespace platform {

namespace win32 {
namespace {

class Win32Display final : public Display {
 public:
  std::unique_ptr<Window> OpenWindow(const WindowParams& params,
                                     WindowListener& listener) override {
    return std::make_unique<Win32Window>(params, listener);
  }

  void HandleMessage() override {
    RethrowKeptException();  // one kept while a modal box ran its own loop
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) ThrowLastError("Cannot read the message queue");
    // Nothing here posts WM_QUIT; one from elsewhere is simply not a message for a window.
    if (got == 0) return;
    // Tab, Space and Enter work as in a dialog.
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!root || !IsOurWindow(root) || !IsDialogMessageW(root, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    RethrowKeptException();
  }

  ErrorChoice ShowError(Window* owner, std::string_view title, std::string_view message) override {
    HWND owner_hwnd = owner ? static_cast<Win32Window*>(owner)->Handle() : nullptr;
    const std::wstring text = Widen(message), caption = Widen(title);
    const int choice =
        MessageBoxW(owner_hwnd, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONERROR);
    // A box that cannot be shown ends the program rather than let errors go unseen.
    return choice == IDOK ? ErrorChoice::kOk : ErrorChoice::kCancel;
  }

 private:
  static bool IsOurWindow(HWND hwnd) {
    wchar_t name[64];
    return GetClassNameW(hwnd, name, 64) > 0 && std::wstring_view(name) == kWindowClass;
  }
};

}  // namespace
}  // namespace win32

std::unique_ptr<Display> OpenDisplay() {
  // Loads the common controls, so that the manifest's version 6 is the one the buttons use.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&controls)) {
    throw std::runtime_error("Cannot initialise the common controls");
  }
  win32::RegisterWindowClass();
  return std::make_unique<win32::Win32Display>();
}

}  // namespace platform
