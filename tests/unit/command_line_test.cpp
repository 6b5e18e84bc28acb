// The program's command line: what each argument list asks for, and the message of each wrong
// one, which must stay on one line whatever bytes the argument holds.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace {

// Follows every error message, and its newline is the only one allowed in the output.
constexpr char kUsage[] = "; usage: carpet [--help | --version]\n";

struct BadCase {
  std::vector<std::string_view> args;
  std::string err;  // before the usage line
};

TEST(CommandLine, NoArgumentsRunsTheProgram) {
  const CommandLineOutcome outcome = ParseCommandLine({});
  EXPECT_TRUE(outcome.run);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, HelpAndVersionPrintOnStdoutAndExitZero) {
  const std::vector<std::string_view> help = {"--help"};
  const CommandLineOutcome usage = ParseCommandLine(help);
  EXPECT_FALSE(usage.run);
  EXPECT_EQ(usage.exit_code, 0);
  EXPECT_TRUE(usage.out.starts_with("usage: carpet [--help | --version]\n")) << usage.out;
  EXPECT_NE(usage.out.find("--version"), std::string::npos);
  EXPECT_EQ(usage.err, "");

  const std::vector<std::string_view> version = {"--version"};
  const CommandLineOutcome name = ParseCommandLine(version);
  EXPECT_FALSE(name.run);
  EXPECT_EQ(name.exit_code, 0);
  // Matches the whole output, so nothing may stand before the name or after the newline.
  EXPECT_TRUE(std::regex_match(name.out, std::regex("carpet [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << name.out;
  EXPECT_EQ(name.err, "");
}

TEST(CommandLine, AnythingElseIsOneLineOnStderrAndExitTwo) {
  using namespace std::string_view_literals;
  // Spellings must match exactly, and the first wrong argument is the one reported: x before
  // --help is itself the error, while after a valid --help or --version whatever comes next is,
  // even a second valid option. The sv suffix keeps the NUL of the last case; a plain pointer
  // would end there and leave an empty argument.
  const std::vector<BadCase> cases = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"-h"}, "unknown option \"-h\""},
      {{"--"}, "unknown option \"--\""},
      {{"--help="}, "unknown option \"--help=\""},
      {{"--HELP"}, "unknown option \"--HELP\""},
      {{"picture.png"}, "unexpected argument \"picture.png\""},
      {{""}, "unexpected argument \"\""},
      {{"x", "--help"}, "unexpected argument \"x\""},
      {{"--help", "--version"}, "\"--version\" after --help"},
      {{"--version", "--version"}, "\"--version\" after --version"},
      {{"--help", ""}, "\"\" after --help"},
      // Quotes, backslashes, control bytes and bytes above ASCII are escaped.
      {{"a\nb\x01\"'\\\xff"sv}, "unexpected argument \"a\\x0ab\\x01\\x22'\\x5c\\xff\""},
      {{"\0x"sv}, "unexpected argument \"\\x00x\""},
  };
  for (const BadCase& c : cases) {
    const CommandLineOutcome outcome = ParseCommandLine(c.args);
    EXPECT_FALSE(outcome.run) << c.err;
    EXPECT_EQ(outcome.exit_code, 2) << c.err;
    EXPECT_EQ(outcome.out, "") << c.err;
    // Compared whole, so a message that spills onto a second line fails. For -h the text is:
    // carpet: unknown option "-h"; usage: carpet [--help | --version] and a newline.
    EXPECT_EQ(outcome.err, "carpet: " + c.err + kUsage);
  }
}

}  // namespace
