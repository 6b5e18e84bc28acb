// The error path: the handlers Xlib calls, the traps, and the end of the program.
#include "x11_error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "text/escape.h"

namespace platform::x11 {

namespace {

// The only mutable state of the back end beside its library tables, and it must stay so: Xlib
// calls its error handlers process-wide, with the display and the error but nothing of ours, so
// what they record is found where they can reach it without a connection. Main thread only.
ErrorTrap* active_trap = nullptr;
// The first protocol error that no trap expected, reported once the current event is handled.
std::string unexpected_error;

std::string ErrorText(XDisplay* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

std::string RequestName(XDisplay* display, int major_code) {
  char text[128] = {};
  const std::string code = std::to_string(major_code);
  XGetErrorDatabaseText(display, "XRequest", code.c_str(), code.c_str(), text, sizeof text);
  return text;
}

int HandleIOError(XDisplay* display) {
  Fatal("lost the connection to the X server on display " + text::Quoted(DisplayString(display)));
}

}  // namespace

// Every X protocol error comes here. An error of a request made inside an ErrorTrap is expected
// and recorded there; any other one ends the program, in the server's words, after the event
// being handled (see Connection::ReportUnexpectedError).
int HandleXError(XDisplay* display, XErrorEvent* error) {
  for (ErrorTrap* trap = active_trap; trap; trap = trap->outer_) {
    if (error->serial < trap->first_serial_) continue;
    if (trap->error_code_ == 0) {
      trap->error_code_ = error->error_code;
      trap->request_code_ = error->request_code;
    }
    return 0;
  }
  if (unexpected_error.empty()) {
    unexpected_error = "X error: " + ErrorText(display, error->error_code) + " in request " +
                       RequestName(display, error->request_code);
  }
  return 0;
}

ErrorTrap::ErrorTrap(XDisplay* display)
    : display_(display),
      outer_(active_trap),
      first_serial_(NextRequest(display)),
      synced_at_(first_serial_) {
  active_trap = this;
}

ErrorTrap::~ErrorTrap() {
  if (NextRequest(display_) != synced_at_) XSync(display_, False);
  active_trap = outer_;
}

bool ErrorTrap::Failed() {
  // With no request since the last look, there is nothing to wait for.
  if (NextRequest(display_) != synced_at_) {
    XSync(display_, False);
    synced_at_ = NextRequest(display_);
  }
  return error_code_ != 0;
}

void ErrorTrap::Answered() {
  synced_at_ = NextRequest(display_);
}

void ErrorTrap::Check(std::string_view what, bool made_nothing) {
  if (Failed()) {
    throw std::runtime_error(std::string(what) + " failed: " + ErrorText(display_, error_code_) +
                             " in request " + RequestName(display_, request_code_));
  }
  if (made_nothing) throw std::runtime_error(std::string(what) + " failed");
}

void InstallErrorHandlers() {
  XSetErrorHandler(HandleXError);
  XSetIOErrorHandler(HandleIOError);
}

const std::string& UnexpectedError() {
  return unexpected_error;
}

}  // namespace platform::x11
