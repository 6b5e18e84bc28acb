// The command line of platforms whose programs are started from a desktop, not a shell: the
// arguments are ignored and the program always runs.
#include "command_line.h"

std::optional<int> HandleCommandLine(int, char**) {
  return std::nullopt;
}
