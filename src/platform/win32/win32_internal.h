// Pieces shared by the files of the Win32 back end. Only this back end includes <windows.h>.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "paint/device_context.h"
#include "paint/graphics.h"
#include "platform/platform.h"

namespace platform::win32 {

// UTF-8 (what the component layer speaks) to UTF-16 (what the W functions take).
std::wstring Widen(std::string_view utf8);

// The system's text for an error code, in UTF-8, without the trailing line break.
std::string ErrorText(DWORD code);

// Throws std::runtime_error "<what>: <call> failed", followed by ": <the system's text>" when
// the failed call left an error code (some window calls fail without one; clear the code with
// SetLastError before those, so that an older one is not taken for theirs).
[[noreturn]] void ThrowLastError(std::string_view what, std::string_view call);

// The modal error box with OK and Cancel over owner (may be null). Throws std::runtime_error when
// the system cannot show it: that is no answer of the user's.
ErrorChoice RunErrorBox(HWND owner, std::string_view title, std::string_view message);

// An exception must never unwind through a window procedure: Windows' own frames sit between it
// and the message loop. The window procedure keeps it here and the loop rethrows it once
// DispatchMessage has returned. The first one wins; later ones while it waits are dropped.
void KeepException(std::exception_ptr e);
void RethrowKeptException();

// The class of the program's top-level windows, registered by OpenDisplay.
inline constexpr wchar_t kWindowClass[] = L"CarpetForm";
void RegisterWindowClass();

// A drawing context on hdc with its origin at (area.Left, area.Top) of the DC's device space and
// clipped to area there, the canvas's pen and brush rules in effect. release gets the DC back
// when the context is destroyed. Throws std::runtime_error when GDI refuses a step.
std::unique_ptr<TDeviceContext> MakeDeviceContext(HDC hdc, const TRect& area,
                                                  std::function<void(HDC)> release);

// Clicks the button hwnd if it is one of ours; false otherwise.
bool ClickButton(HWND hwnd);

}  // namespace platform::win32
