// The Wayland back end opens its libraries itself, each when it needs it: libwayland-client when
// the back end is tried, libxkbcommon when the first key comes, libdecor where the compositor
// leaves the frame to us. Without libwayland-client the back end is absent; without either of the
// others the window still works, with keys by their places or without a frame. A preloaded library
// of the tests (refuse_libraries) plays the machine that lacks one.
#include <linux/input-event-codes.h>

#include <filesystem>
#include <string>
#include <vector>

#include "wayland_fixture.h"

namespace wl_test {
namespace {

using gui::kButton;

const std::string kProgramName = std::filesystem::path(CARPET_PROGRAM).filename().string();
const std::string kNoLibdecor =
    kProgramName +
    ": cannot load libdecor-0.so.0 (libdecor-0.so.0: cannot open shared object file: No such file "
    "or directory): windows have no frame\n";

std::vector<std::string> Refusing(const std::string& libraries,
                                  std::vector<std::string> more = {}) {
  return gui::Refusing(REFUSE_LIBRARIES, libraries, std::move(more));
}

// Whether maps lists a library whose file name starts with name.
bool Maps(const std::string& maps, const std::string& name) {
  return maps.find("/" + name) != std::string::npos;
}

// On sway, which draws the frames: libwayland-client is mapped, and libxkbcommon once a key has
// come, not before; nothing of X11, no libdecor and no libwayland-cursor.
TEST_F(Wayland, OnlyTheWaylandLibrariesTheWindowNeedsAreMapped) {
  ASSERT_NO_FATAL_FAILURE(Start(CARPET_PROGRAM));
  // The pointer needs no keymap: the compositor's stays a file until a key comes.
  ClickButton();
  ASSERT_EQ(WaitForClientArea(true), "") << program_->Stderr();
  EXPECT_FALSE(Maps(gui::Maps(program_->Pid()), "libxkbcommon.so.0"));
  input_->PressKey(KEY_ENTER);
  EXPECT_TRUE(
      gui::WaitUntil([&] { return Maps(gui::Maps(program_->Pid()), "libxkbcommon.so.0"); }, 5s));
  const std::string maps = gui::Maps(program_->Pid());
  EXPECT_TRUE(Maps(maps, "libwayland-client.so.0"));
  // The program reads the cursor theme itself: libwayland-cursor is never opened.
  for (const char* other :
       {"libX11", "libxcb", "libXft", "libXrandr", "libdecor", "libwayland-cursor"}) {
    EXPECT_FALSE(Maps(maps, other)) << other;
  }
}

// Without libwayland-client, the Wayland back end is absent: the automatic choice goes on to X11
// although a compositor runs, and a forced one ends the start with 217, naming the library in the
// loader's words.
TEST(WithoutLibwayland, TheAutomaticChoiceTakesX11) {
  if (!WITH_X11) GTEST_SKIP() << "the program has no X11 back end";
  Compositor compositor;
  gui::XServer server;
  gui::Process program({CARPET_PROGRAM}, server.Display(),
                       Refusing("libwayland-client.so.0", compositor.Environment()));
  gui::Client client(server.Display());
  EXPECT_TRUE(client.WaitForWindow("Form1", 10s)) << program.Stderr();
  EXPECT_FALSE(compositor.HasWindow("Form1"));
  EXPECT_FALSE(Maps(gui::Maps(program.Pid()), "libwayland-client"));
  EXPECT_EQ(program.Stderr(), "");
}

TEST(WithoutLibwayland, ForcedWaylandEndsWith217NamingIt) {
  Compositor compositor;
  std::vector<std::string> environment = compositor.Environment();
  environment.push_back("CARPET_BACKEND=wayland");
  gui::Process program({CARPET_PROGRAM}, "",
                       Refusing("libwayland-client.so.0", std::move(environment)));
  EXPECT_EQ(program.Wait(10s), std::optional<int>(217));
  EXPECT_EQ(program.Stderr(),
            kProgramName +
                ": cannot load libwayland-client.so.0 (libwayland-client.so.0: cannot open shared "
                "object file: No such file or directory)\n");
}

// Without libxkbcommon, the keys that press the button still do, by their places.
class WithoutXkbcommon : public Wayland, public ::testing::WithParamInterface<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Key, WithoutXkbcommon, ::testing::Values(KEY_ENTER, KEY_SPACE),
                         [](const auto& info) {
                           return std::string(info.param == KEY_ENTER ? "Enter" : "Space");
                         });

TEST_P(WithoutXkbcommon, TheKeysStillPressTheButton) {
  Launch(CARPET_PROGRAM, 1, {}, Refusing("libxkbcommon.so.0"));
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  input_->PressKey(GetParam());
  EXPECT_EQ(WaitForClientArea(true), "") << program_->Stderr();
  EXPECT_FALSE(Maps(gui::Maps(program_->Pid()), "libxkbcommon"));
  EXPECT_EQ(program_->Stderr(), "");
}

// Without libdecor on weston, which draws no frames, the window comes up without one, and one
// line says why.
TEST(WithoutLibdecor, WestonShowsTheWindowWithoutAFrame) {
  Compositor compositor(1, Compositor::Kind::kWeston);
  gui::Process program({CARPET_PROGRAM}, "", Refusing("libdecor-0.so.0", compositor.Environment()));
  TRaster shot(0, 0, clBlack);
  std::string unframed = "no window";
  gui::WaitUntil(
      [&] {
        const auto button = WaitForButton(compositor, shot);
        if (!button) return false;
        unframed = NotFramed(shot, button->first - kButton.x, button->second - kButton.y, false);
        return unframed.empty();
      },
      10s);
  EXPECT_EQ(unframed, "") << program.Stderr();
  EXPECT_TRUE(program.Running());
  EXPECT_EQ(program.Stderr(), kNoLibdecor);
}

// The same where the compositor answers that the client draws its frame (sway, through a proxy
// that turns its answer around): the window keeps the role it has and works without a frame.
TEST_F(Wayland, WithoutLibdecorAClientSideAnswerLeavesTheWindowWithoutAFrame) {
  Launch(
      CARPET_PROGRAM, 1,
      [](std::string_view interface, WireMessage& event) {
        // zxdg_toplevel_decoration_v1.configure, server side (2) turned into client side (1).
        if (interface == "zxdg_toplevel_decoration_v1" && event.opcode == 0 &&
            event.args.at(0) == 2) {
          event.args[0] = 1;
        }
      },
      Refusing("libdecor-0.so.0"));
  // The compositor's window is the client area alone.
  ASSERT_NO_FATAL_FAILURE(WaitForForm());
  ClickButton();
  EXPECT_EQ(WaitForClientArea(true), "");
  EXPECT_EQ(program_->Stderr(), kNoLibdecor);
  ASSERT_TRUE(compositor_->Swaymsg({"[title=\"Form1\"]", "kill"}));
  EXPECT_EQ(program_->Wait(5s), std::optional<int>(0)) << program_->Stderr();
}

// Printing the usage or the version opens no back end, so it loads no library of one (the
// dynamic loader lists every file it loads).
TEST(CommandLine, HelpAndVersionLoadNoLibraryOfABackEnd) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    gui::Process program({CARPET_PROGRAM, option}, "", {"LD_DEBUG=files"});
    ASSERT_EQ(program.Wait(10s), std::optional<int>(0));
    const std::string loaded = program.Stderr();
    ASSERT_NE(loaded.find("file=libc.so.6"), std::string::npos) << loaded;
    for (const char* library :
         {"libwayland", "libxkbcommon", "libdecor", "libX11", "libXft", "libXrandr"}) {
      EXPECT_EQ(loaded.find(std::string("file=") + library), std::string::npos) << library;
    }
  }
}

}  // namespace
}  // namespace wl_test
