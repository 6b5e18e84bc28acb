// The system libraries of each back end are opened when that back end is chosen: a machine that
// lacks one system's libraries still runs the program on the other, and a back end whose library
// is missing says which.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fixture.h"
#include "forms/exit_codes.h"

namespace gui {
namespace {

// The program on a private X server with these libraries refused.
std::vector<std::string> Refusing(const std::string& libraries,
                                  std::vector<std::string> more = {}) {
  return gui::Refusing(REFUSE_LIBRARIES, libraries, std::move(more));
}

struct MissingCase {
  const char* name;
  const char* refused;
  const char* forced;  // CARPET_BACKEND, or none
  const char* said;
};
void PrintTo(const MissingCase& c, std::ostream* out) {
  *out << c.name;
}

class MissingLibrary : public ::testing::TestWithParam<MissingCase> {};

INSTANTIATE_TEST_SUITE_P(
    X11, MissingLibrary,
    ::testing::Values(
        MissingCase{"Xlib", "libX11.so.6", nullptr, "cannot load libX11.so.6 (libX11.so.6: "},
        MissingCase{"XlibForced", "libX11.so.6", "x11", "cannot load libX11.so.6 (libX11.so.6: "},
        MissingCase{"Xft", "libXft.so.2", nullptr, "cannot load libXft.so.2 (libXft.so.2: "},
        MissingCase{"RandR", "libXrandr.so.2", "x11", "cannot load libXrandr.so.2"}),
    [](const auto& info) { return info.param.name; });

// With only DISPLAY set, X11 is the back end to try: without its libraries the start fails with
// 217, naming the library in the loader's words, in one line.
TEST_P(MissingLibrary, EndsTheStartWith217NamingIt) {
  const MissingCase& c = GetParam();
  std::vector<std::string> more;
  if (c.forced) more.push_back(std::string("CARPET_BACKEND=") + c.forced);
  Session session({CARPET_PROGRAM}, Refusing(c.refused, more));
  EXPECT_EQ(session.program.Wait(10s), std::optional<int>(kExitStartupError));
  const std::string error = session.program.Stderr();
  EXPECT_EQ(error.rfind(std::string("carpet: ") + c.said, 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// The X11 window maps the X libraries, which the program does not link, and nothing of Wayland.
TEST(Libraries, X11MapsTheXLibrariesOnlyOnceChosen) {
  Session session({CARPET_PROGRAM});
  ASSERT_TRUE(session.client.WaitForWindow("Form1", 10s)) << session.program.Stderr();
  const std::string maps = Maps(session.program.Pid());
  EXPECT_NE(maps.find("/libX11.so.6"), std::string::npos);
  EXPECT_NE(maps.find("/libXft.so.2"), std::string::npos);
  for (const char* wayland : {"/libwayland-", "/libxkbcommon", "/libdecor"}) {
    EXPECT_EQ(maps.find(wayland), std::string::npos) << wayland;
  }
}

}  // namespace
}  // namespace gui
