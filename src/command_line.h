// The program's command line: --help and --version, which answer without a display, and
// nothing else.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// What the command line asks for: either to run the program, or to end at once with an exit
// code after writing out (for stdout) and err (for stderr).
struct CommandLineOutcome {
  bool run = false;
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Reads the arguments that follow the program's name.
CommandLineOutcome ParseCommandLine(std::span<const std::string_view> args);

// Handles main's arguments: returns the exit code when the program should end now (after
// printing what the command line asked for), or nothing when it should run. Each platform
// builds its own definition; on some the command line is ignored.
std::optional<int> HandleCommandLine(int argc, char** argv);
