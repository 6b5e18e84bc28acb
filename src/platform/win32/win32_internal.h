// Pieces shared by the files of the Win32 back end. Only this back end includes <windows.h>.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8 (what the component layer speaks) to UTF-16 (what the W functions take).
std::wstring Widen(std::string_view utf8);

// The system's text for an error code, in UTF-8, without the trailing line break.
std::string ErrorText(DWORD code);

// Throws std::runtime_error "<what>: <the system's text for GetLastError()>".
[[noreturn]] void ThrowLastError(std::string_view what);

// An exception must never unwind through a window procedure: Windows' own frames sit between it
// and the message loop. The window procedure keeps it here and the loop rethrows it once
// DispatchMessage has returned. The first one wins; later ones while it waits are dropped.
void KeepException(std::exception_ptr e);
void RethrowKeptException();

// The class of the program's top-level windows, registered by OpenDisplay.
inline constexpr wchar_t kWindowClass[] = L"CarpetForm";
void RegisterWindowClass();

// Clicks the button hwnd if it is one of ours; false otherwise.
bool ClickButton(HWND hwnd);

}  // namespace platform::win32
