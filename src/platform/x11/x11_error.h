// The error path of the X11 back end: what ends the program, and the trap that turns the
// server's refusal of a request into an exception instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/fatal/fatal.h"
#include "x11_library.h"

namespace platform::x11 {

// Xlib's names, spelled so they cannot be mistaken for platform::Window and platform::Display.
using XWindow = ::Window;
using XDisplay = ::Display;

// When the connection to the server is gone, nothing may touch Xlib any more.
using platform::Fatal;

// Collects the X protocol errors of the requests made while it lives, instead of ending the
// program. Errors of requests made before it belong to the normal path.
class ErrorTrap {
 public:
  explicit ErrorTrap(XDisplay* display);
  ~ErrorTrap();  // syncs when requests were made since the last look
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Syncs and tells whether any request so far failed. Without a request since the last look,
  // it answers without a round trip.
  bool Failed();
  // Tells the trap that the last request was answered: one that waits for its reply, as
  // XGetWindowProperty does, has also seen the errors of every request before it, as a sync
  // does, so Failed and the end of the trap need no round trip of their own.
  void Answered();
  // Syncs and throws std::runtime_error when a request failed or made_nothing is true, naming
  // what was made and the server's own words for the error.
  void Check(std::string_view what, bool made_nothing = false);

 private:
  friend int HandleXError(XDisplay*, XErrorEvent*);
  XDisplay* display_;
  ErrorTrap* outer_;
  unsigned long first_serial_;
  unsigned long synced_at_;  // the next request at the last sync
  unsigned char error_code_ = 0;
  unsigned char request_code_ = 0;
};

// Sends every protocol error of the process to the traps, and a lost connection to Fatal.
void InstallErrorHandlers();

// The first protocol error that no trap expected, in the server's words; empty while there is
// none.
const std::string& UnexpectedError();

}  // namespace platform::x11
