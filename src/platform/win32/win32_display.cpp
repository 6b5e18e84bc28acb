#include "platform/win32/win32_internal.h"  // <windows.h> before <commctrl.h>

#include <commctrl.h>

#include <stdexcept>

#include "platform/backends.h"
#include "platform/platform.h"
#include "platform/win32/win32_window.h"

namespace platform {

namespace win32 {
namespace {

class Win32Display final : public Display {
 public:
  std::unique_ptr<Window> OpenWindow(WindowParams params) override {
    return std::make_unique<Win32Window>(std::move(params));
  }

  void HandleMessage() override {
    RethrowKeptException();  // one kept while a modal box ran its own loop
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) ThrowLastError("Cannot read the message queue", "GetMessageW");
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

  // No owner: a start-up error before the window exists still reaches the user, who has no
  // console to read.
  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(nullptr, title, message);
  }

 private:
  static bool IsOurWindow(HWND hwnd) {
    wchar_t name[64];
    return GetClassNameW(hwnd, name, 64) > 0 && std::wstring_view(name) == kWindowClass;
  }
};

std::unique_ptr<Display> Open() {
  // Loads the common controls, so that the manifest's version 6 is the one the buttons use.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&controls))
    ThrowLastError("Cannot initialise the common controls", "InitCommonControlsEx");
  RegisterWindowClass();
  return std::make_unique<Win32Display>();
}

}  // namespace

// The one system there is.
extern const Backend kBackend{"win32", [] { return true; }, &Open};

}  // namespace win32
}  // namespace platform
