// The end of a program whose windowing system has gone away.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform {

// Writes "<program>: <message>" to stderr and ends the process with exit code 1. For a back end
// whose connection is gone: no destructors run, since they would talk to a server or compositor
// that is gone or in an unknown state.
[[noreturn]] inline void Fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name,
               static_cast<int>(message.size()), message.data());
  std::_Exit(1);
}

}  // namespace platform
