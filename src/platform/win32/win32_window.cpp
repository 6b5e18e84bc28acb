#include "platform/win32/win32_window.h"

#include <exception>
#include <utility>

namespace platform::win32 {

namespace {

// The property that ties a button's HWND to its Win32Button.
constexpr wchar_t kButtonProperty[] = L"CarpetButton";

class Win32Button final : public Control {
 public:
  Win32Button(HWND hwnd, Callback on_click) : hwnd_(hwnd), on_click_(std::move(on_click)) {
    SetPropW(hwnd_, kButtonProperty, this);
  }
  ~Win32Button() override {
    // Destroying the parent destroys its buttons with it, so the handle may be gone already.
    if (IsWindow(hwnd_) && GetPropW(hwnd_, kButtonProperty) == this) {
      RemovePropW(hwnd_, kButtonProperty);
      DestroyWindow(hwnd_);
    }
  }
  Win32Button(const Win32Button&) = delete;
  Win32Button& operator=(const Win32Button&) = delete;

  void Click() const {
    if (on_click_) on_click_();
  }

 private:
  HWND hwnd_;
  Callback on_click_;
};

Win32Button* ButtonOf(HWND hwnd) {
  return hwnd ? static_cast<Win32Button*>(GetPropW(hwnd, kButtonProperty)) : nullptr;
}

}  // namespace

bool ClickButton(HWND hwnd) {
  Win32Button* button = ButtonOf(hwnd);
  if (!button) return false;
  button->Click();
  return true;
}

void RegisterWindowClass() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  // No CS_HREDRAW or CS_VREDRAW: nothing in the window depends on its size, so a resize repaints
  // only what it uncovers.
  wc.style = 0;
  wc.lpfnWndProc = Win32Window::WindowProc;
  wc.hInstance = instance;
  // The program's icon, in the sizes the system uses for the title bar and the task switcher. A
  // program without one gets the system's default icon.
  wc.hIcon =
      static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                    GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // Erasing with the button-face colour is all a repaint does.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    ThrowLastError("Cannot register the window class", "RegisterClassExW");
  }
}

Win32Window::Win32Window(WindowParams params) : params_(std::move(params)) {
  const WindowParams& p = params_;
  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
  RECT frame{0, 0, p.client_width, p.client_height};
  if (!AdjustWindowRectEx(&frame, kStyle, FALSE, 0))
    ThrowLastError("Cannot size the window", "AdjustWindowRectEx");
  const std::wstring caption = Widen(p.caption);
  SetLastError(ERROR_SUCCESS);
  hwnd_ = CreateWindowExW(0, kWindowClass, caption.c_str(), kStyle, p.left, p.top,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  if (!hwnd_) ThrowLastError("Cannot create the window", "CreateWindowExW");
  try {
    RethrowKeptException();
  } catch (...) {
    DestroyWindow(hwnd_);
    throw;
  }
}

Win32Window::~Win32Window() {
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

void Win32Window::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  if (HWND first = FirstButton()) SetFocus(first);
  RethrowKeptException();
}

HWND Win32Window::FirstButton() const {
  return first_button_ && IsWindow(first_button_) ? first_button_ : nullptr;
}

ErrorChoice Win32Window::ShowError(std::string_view title, std::string_view message) {
  return RunErrorBox(hwnd_, title, message);
}

std::unique_ptr<Control> Win32Window::AddButton(ButtonParams params) {
  if (!font_) {
    auto metrics = std::make_unique<NONCLIENTMETRICSW>();
    metrics->cbSize = sizeof(NONCLIENTMETRICSW);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics->cbSize, metrics.get(), 0)) {
      ThrowLastError("Cannot read the system's message font", "SystemParametersInfoW");
    }
    font_ = CreateFontIndirectW(&metrics->lfMessageFont);
    if (!font_) ThrowLastError("Cannot create the system's message font", "CreateFontIndirectW");
  }
  const std::wstring caption = Widen(params.caption);
  const int id = next_control_id_++;
  SetLastError(ERROR_SUCCESS);
  HWND button = CreateWindowExW(
      0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
      params.left, params.top, params.width, params.height, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!button) ThrowLastError("Cannot create the button", "CreateWindowExW");
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  if (!FirstButton()) first_button_ = button;
  auto control = std::make_unique<Win32Button>(button, std::move(params.on_click));
  RethrowKeptException();
  return control;
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // A few messages (WM_GETMINMAXINFO) come before WM_NCCREATE.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    return self->HandleWindowMessage(message, wparam, lparam);
  } catch (...) {
    KeepException(std::current_exception());
    return 0;
  }
}

LRESULT Win32Window::HandleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      // Only clicks of our own buttons; the handle, not the id, says which one.
      if (HIWORD(wparam) == BN_CLICKED && lparam != 0) {
        HWND from = reinterpret_cast<HWND>(lparam);
        if (GetParent(from) == hwnd_ && ClickButton(from)) return 0;
      }
      break;
    case DM_GETDEFID: {
      // Enter clicks the focused push button, as in a dialog.
      HWND focus = GetFocus();
      if (focus && GetParent(focus) == hwnd_ && ButtonOf(focus)) {
        return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
      }
      return 0;
    }
    case WM_ACTIVATE:
      // A window that becomes active gives the focus back to the control that had it, as a dialog
      // does, so Space and Enter keep reaching the button after another window was in front.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) focus_ = focus;
      } else if (!HIWORD(wparam)) {  // not while minimised
        HWND target = focus_ && IsChild(hwnd_, focus_) ? focus_ : FirstButton();
        if (target) {
          SetFocus(target);
          return 0;
        }
      }
      break;
    case WM_PAINT: {
      // The background is erased by the class brush; nothing is drawn back. The listener hears of
      // it first, so any drawing context on the window is given up before the next figure. The
      // paint is finished even when the listener fails, or Windows would ask again and again.
      std::exception_ptr error;
      try {
        if (params_.on_repaint) params_.on_repaint();
      } catch (...) {
        error = std::current_exception();
      }
      PAINTSTRUCT ps;
      BeginPaint(hwnd_, &ps);
      EndPaint(hwnd_, &ps);
      if (error) std::rethrow_exception(error);
      return 0;
    }
    case WM_CLOSE:
      // The component layer decides; the window goes when its owner destroys it.
      if (params_.on_close_request) params_.on_close_request();
      return 0;
    case WM_DESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

}  // namespace platform::win32
