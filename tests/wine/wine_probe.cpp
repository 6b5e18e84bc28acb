// Looks at and acts on the running program's window from another Windows process, for the GUI
// tests under Wine: what the window and its controls are, from the system's side, and the
// repaints that the X server cannot cause (Wine answers X exposes from its own copy).
//   carpet-probe describe      the window, its controls, the focus and the system colours
//   carpet-probe invalidate    asks for a repaint of the whole client area
//   carpet-probe dialog        the caption and texts of the error box owned by the window
//   carpet-probe close         asks the window to close, as its close box does
//   carpet-probe btnface       the system's button-face colour (needs no window)
//   carpet-probe accessible    the window and its button as assistive technologies get them:
//                              the system's proxies (oleacc) and the tab order
// Output is one fact per line, "key value...". Exit code 1 when there is no window "Form1".
#include <windows.h>
// After windows.h, which it builds on.
#include <oleacc.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string Narrow(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string TextOf(HWND hwnd) {
  wchar_t text[512] = L"";
  GetWindowTextW(hwnd, text, 512);
  return Narrow(text);
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[128] = L"";
  GetClassNameW(hwnd, name, 128);
  return Narrow(name);
}

void PrintColour(const char* key, int index) {
  const COLORREF c = GetSysColor(index);
  std::printf("%s %d %d %d\n", key, GetRValue(c), GetGValue(c), GetBValue(c));
}

int Describe(HWND window) {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  std::printf("window %ld %ld %ld %ld\n", outer.left, outer.top, outer.right - outer.left,
              outer.bottom - outer.top);
  std::printf("client %ld %ld\n", client.right, client.bottom);
  std::printf("style %08lX\n", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)));
  std::printf("icons %d %d\n", GetClassLongPtrW(window, GCLP_HICON) != 0,
              GetClassLongPtrW(window, GCLP_HICONSM) != 0);
  PrintColour("btnface", COLOR_BTNFACE);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control %s %ld %ld %ld %ld %08lX %s\n", ClassOf(child).c_str(), r.left, r.top,
                r.right - r.left, r.bottom - r.top,
                static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)),
                TextOf(child).c_str());
  }
  // The focus belongs to the window's thread; another process asks for it this way.
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) {
    std::printf("focus %s %s\n", ClassOf(info.hwndFocus).c_str(), TextOf(info.hwndFocus).c_str());
  } else {
    std::printf("focus none\n");
  }
  return 0;
}

int Dialog(HWND window) {
  // A message box is a top-level dialog owned by the window it was opened over.
  for (HWND top = GetTopWindow(nullptr); top; top = GetWindow(top, GW_HWNDNEXT)) {
    if (GetWindow(top, GW_OWNER) != window || ClassOf(top) != "#32770") continue;
    std::printf("caption %s\n", TextOf(top).c_str());
    for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      std::printf("item %s %s\n", ClassOf(c).c_str(), TextOf(c).c_str());
    }
    return 0;
  }
  std::printf("no dialog\n");
  return 1;
}

// What the system's proxy for the client area of hwnd says: its name, role and default action,
// and for the button what doing that action returns (HRESULTs in hex: E_NOTIMPL is 80004001).
void DescribeAccessible(const char* key, HWND hwnd) {
  IAccessible* accessible = nullptr;
  const HRESULT got =
      AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                 reinterpret_cast<void**>(&accessible));
  if (FAILED(got) || !accessible) {
    std::printf("%s-object %08lX\n", key, static_cast<unsigned long>(got));
    return;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT named = accessible->get_accName(self, &name);
  std::printf("%s-name %s\n", key, SUCCEEDED(named) && name ? Narrow(name).c_str() : "<none>");
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4) {
    wchar_t text[128] = L"";
    GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
    std::printf("%s-role %ld %s\n", key, role.lVal, Narrow(text).c_str());
  } else {
    std::printf("%s-role <none>\n", key);
  }
  VariantClear(&role);
  BSTR action = nullptr;
  const HRESULT described = accessible->get_accDefaultAction(self, &action);
  std::printf("%s-default-action %08lX %s\n", key, static_cast<unsigned long>(described),
              SUCCEEDED(described) && action ? Narrow(action).c_str() : "<none>");
  SysFreeString(action);
  if (std::string_view(key) == "button") {
    std::printf("%s-do-default-action %08lX\n", key,
                static_cast<unsigned long>(accessible->accDoDefaultAction(self)));
  }
  accessible->Release();
}

int Accessible(HWND window) {
  CoInitialize(nullptr);
  DescribeAccessible("client", window);
  // The button is the window's one control, and the first stop of its tab order.
  HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
  HWND button = FindWindowExW(window, nullptr, L"Button", nullptr);
  if (button) {
    DescribeAccessible("button", button);
    std::printf("button-tabstop %d\n", (GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP) != 0);
  }
  std::printf("tab-first %s\n", first ? TextOf(first).c_str() : "<none>");
  CoUninitialize();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "btnface") {
    PrintColour("btnface", COLOR_BTNFACE);
    return 0;
  }
  HWND window = FindWindowW(nullptr, L"Form1");
  if (!window) {
    std::printf("no window\n");
    return 1;
  }
  if (command == "describe") return Describe(window);
  if (command == "dialog") return Dialog(window);
  if (command == "invalidate") return InvalidateRect(window, nullptr, TRUE) ? 0 : 1;
  if (command == "close") return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  if (command == "accessible") return Accessible(window);
  std::fprintf(stderr, "usage: carpet-probe describe|invalidate|dialog|close|btnface|accessible\n");
  return 2;
}
