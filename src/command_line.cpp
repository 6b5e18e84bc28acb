// The command line of platforms whose programs are started from a shell: a usage, a version,
// and exit code 2 for anything else.
#include "command_line.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "carpet_version.h"
#include "text/escape.h"

namespace {

constexpr char kUsageLine[] = "usage: carpet [--help | --version]\n";

constexpr char kHelp[] =
    "Opens a window with a button; each press draws a Sierpinski carpet.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the name and version and exit\n";

// Ends the program at once with the exit code, after printing out and err.
CommandLineOutcome End(int exit_code, std::string out, std::string err) {
  return {false, exit_code, std::move(out), std::move(err)};
}

}  // namespace

CommandLineOutcome ParseCommandLine(std::span<const std::string_view> args) {
  if (args.empty()) return {true, 0, {}, {}};
  if (args.size() == 1 && args[0] == "--help") {
    return End(0, std::string(kUsageLine) + kHelp, {});
  }
  if (args.size() == 1 && args[0] == "--version") {
    return End(0, std::string(kCarpetName) + " " + kCarpetVersion + "\n", {});
  }
  // Name the first argument that is wrong: the one after --help or --version, or the first.
  std::string problem;
  if (args[0] == "--help" || args[0] == "--version") {
    problem = text::Quoted(args[1]) + " after " + std::string(args[0]);
  } else if (args[0].starts_with('-')) {
    problem = "unknown option " + text::Quoted(args[0]);
  } else {
    problem = "unexpected argument " + text::Quoted(args[0]);
  }
  return End(2, {}, "carpet: " + problem + "; " + kUsageLine);
}

std::optional<int> HandleCommandLine(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLineOutcome outcome = ParseCommandLine(args);
  if (outcome.run) return std::nullopt;
  std::fputs(outcome.err.c_str(), stderr);
  if (std::fputs(outcome.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("carpet: cannot write to standard output\n", stderr);
    return 1;
  }
  return outcome.exit_code;
}
