/*
 * Converts text between UTF-8 and UTF-16, turns failed system calls into exceptions and holds one
 * exception for the message loop to rethrow. Widen and RunErrorBox fail through ThrowLastError,
 * which reads the thread's last error code, so no other system call may come in between. The held
 * exception is the only state kept between calls.
 */
#include <stdexcept>
#include <utility>

#include "platform/win32/win32_internal.h"

namespace platform::win32 {

std::wstring Widen(std::string_view utf8) {
  // A length of zero would make MultiByteToWideChar fail.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // This call only measures. The size is given, so no terminator is counted: the two bytes of "é"
  // give 1.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (length <= 0) ThrowLastError("Cannot convert text to UTF-16", "MultiByteToWideChar");
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address here; LocalFree also accepts the null
  // left by a failure.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr,
                        nullptr);
  }
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

void ThrowLastError(std::string_view what, std::string_view call) {
  // Read first: building the message allocates, which may change the code.
  const DWORD code = GetLastError();
  std::string message = std::string(what) + ": " + std::string(call) + " failed";
  if (code != ERROR_SUCCESS) message += ": " + ErrorText(code);
  throw std::runtime_error(message);
}

ErrorChoice RunErrorBox(HWND owner, std::string_view title, std::string_view message) {
  const std::wstring text = Widen(message), caption = Widen(title);
  SetLastError(ERROR_SUCCESS);
  const int choice = MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONERROR);
  if (choice == IDOK) return ErrorChoice::kOk;
  if (choice == IDCANCEL) return ErrorChoice::kCancel;
  ThrowLastError("Cannot show the error box", "MessageBoxW");
}

namespace {
std::exception_ptr kept;
}  // namespace

void KeepException(std::exception_ptr e) {
  if (!kept) kept = std::move(e);
}

void RethrowKeptException() {
  // Emptying the slot first lets a later exception be kept.
  if (kept) std::rethrow_exception(std::exchange(kept, nullptr));
}

}  // namespace platform::win32
