// The real program under valgrind's memcheck for one ordinary run: presses, a repaint, closing.
// Any memory error or definitely lost block makes valgrind end with 99 instead of the
// program's 0. fontconfig is left set up at the end: fontconfig.supp says why one block of it
// reads as lost.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "bus_session.h"
#include "desktop.h"
#include "fixture.h"
#include "session.h"

namespace gui {
namespace {

// In window coordinates, since the clicks below are aimed at the window rather than at a window of
// the button's own.
const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

// The program under memcheck, as every test here runs it.
const std::vector<std::string> kMemcheckedProgram{
    VALGRIND_PROGRAM,      "--error-exitcode=99",
    "--leak-check=full",   "--errors-for-leak-kinds=definite",
    "--track-origins=yes", "--suppressions=" FONTCONFIG_SUPPRESSIONS,
    CARPET_PROGRAM};

TEST(Memcheck, PressesRepaintAndCloseWithoutErrorsOrLeaks) {
  Session session(kMemcheckedProgram);
  Client& client = session.client;
  const auto window = client.WaitForWindow("Form1", 60s);
  ASSERT_TRUE(window) << "no window; valgrind: " << session.program.Stderr();

  for (int press = 0; press < 20; ++press) {
    client.Click(*window, kButtonMidX, kButtonMidY);
    if (press == 0) {
      ASSERT_EQ(WaitForPicture(client, *window, kPaintArea, CarpetPicture(), 30s), "");
    }
  }
  ASSERT_TRUE(client.Ping(*window, 30s));
  ASSERT_EQ(WaitForPicture(client, *window, kPaintArea, CarpetPicture(), 30s), "");

  const TRect covered{100, 100, 300, 250};  // client coordinates, inside the paint area
  client
      .MapOverlay({kClient.x + covered.Left, kClient.y + covered.Top, covered.Right - covered.Left,
                   covered.Bottom - covered.Top},
                  clBlack)
      ->Unmap();
  TRaster wiped = CarpetPicture();
  wiped.Fill({covered.Left - kPaintArea.Left, covered.Top - kPaintArea.Top,
              covered.Right - kPaintArea.Left, covered.Bottom - kPaintArea.Top},
             kBackground);
  EXPECT_EQ(WaitForPicture(client, *window, kPaintArea, wiped, 30s), "");

  client.SendDeleteWindow(*window);
  const auto exit_code = session.program.Wait(60s);
  const std::string report = session.program.Stderr();
  EXPECT_EQ(exit_code, std::optional<int>(0)) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
  // The summary, for the test log.
  if (const auto at = report.find("HEAP SUMMARY"); at != std::string::npos) {
    std::printf("%s", report.substr(at).c_str());
  }
}

// The same on Wayland: presses by pointer and key, a resize that makes new buffers, and the
// compositor's close.
TEST(Memcheck, OnWaylandPressesResizeAndCloseWithoutErrorsOrLeaks) {
  wl_test::Compositor compositor;
  wl_test::Input input(compositor);
  Process program(kMemcheckedProgram, "", compositor.Environment());
  // The window at its width, and where its paint area lies on the screen.
  std::optional<wl_test::Rect> window;
  wl_test::Rect paint_area;
  auto find = [&](int width) {
    return WaitUntil(
        [&] {
          window = compositor.WaitForWindow("Form1", 0ms);
          if (!window || window->width != width) return false;
          paint_area = {window->x + kPaintArea.Left, window->y + kPaintArea.Top,
                        kPaintArea.Right - kPaintArea.Left, kPaintArea.Bottom - kPaintArea.Top};
          return true;
        },
        60s);
  };
  auto press = [&] {
    input.Click(window->x + kButtonMidX, window->y + kButtonMidY);
    input.Move(compositor.LayoutWidth() - 1, compositor.LayoutHeight() - 1);
  };
  ASSERT_TRUE(find(kClient.width)) << "no window; valgrind: " << program.Stderr();
  ASSERT_EQ(wl_test::WaitForPicture(compositor, paint_area, Plain(503, 463), 30s), "");
  for (int i = 0; i < 10; ++i) press();
  input.PressKey(KEY_ENTER);
  ASSERT_EQ(wl_test::WaitForPicture(compositor, paint_area, CarpetPicture(), 30s), "")
      << program.Stderr();

  ASSERT_TRUE(compositor.Swaymsg({"[title=\"Form1\"]", "resize", "set", "700", "560"}));
  ASSERT_TRUE(find(700));
  ASSERT_EQ(wl_test::WaitForPicture(compositor, paint_area, Plain(503, 463), 30s), "");
  press();
  ASSERT_EQ(wl_test::WaitForPicture(compositor, paint_area, CarpetPicture(), 30s), "")
      << program.Stderr();

  ASSERT_TRUE(compositor.Swaymsg({"[title=\"Form1\"]", "kill"}));
  const auto exit_code = program.Wait(60s);
  const std::string report = program.Stderr();
  EXPECT_EQ(exit_code, std::optional<int>(0)) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
  if (const auto at = report.find("HEAP SUMMARY"); at != std::string::npos) {
    std::printf("%s", report.substr(at).c_str());
  }
}

// One run before a screen reader, on each back end: the program on the accessibility bus, its
// tree read, its button pressed through the action, the focus moved, closing.
class MemcheckAccessible : public ::testing::TestWithParam<a11y::Desktop::Kind> {};

INSTANTIATE_TEST_SUITE_P(On, MemcheckAccessible, ::testing::ValuesIn(BuiltKinds()),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

TEST_P(MemcheckAccessible, ReadPressedAndClosedWithoutErrorsOrLeaks) {
  const auto desktop = a11y::Desktop::Start(GetParam());
  a11y::Buses buses(desktop->Display());
  const auto program = desktop->Run(kMemcheckedProgram, buses.Environment());
  ASSERT_TRUE(desktop->WaitForWindow(60s)) << "no window; valgrind: " << program->Stderr();
  auto ask = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> full = arguments;
    full.insert(full.begin() + 1, std::to_string(program->Pid()));
    return a11y::RunClient(full, desktop->Display(), buses.Environment(), 120s);
  };
  const auto tree = ask({"tree", "Button1", "60"});
  ASSERT_EQ(tree.exit_code, std::optional<int>(0)) << tree.out << tree.err;
  ASSERT_EQ(ask({"click", "Form1/Button1"}).out, "clicked\n");
  ASSERT_EQ(desktop->WaitForCarpet(30s), "");
  ASSERT_TRUE(desktop->Focus(true));
  ASSERT_EQ(ask({"tree", "focused", "60"}).exit_code, std::optional<int>(0));

  desktop->Close();
  const auto exit_code = program->Wait(60s);
  const std::string report = program->Stderr();
  EXPECT_EQ(exit_code, std::optional<int>(0)) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
  EXPECT_NE(report.find("definitely lost: 0 bytes"), std::string::npos) << report;
  if (const auto at = report.find("HEAP SUMMARY"); at != std::string::npos) {
    std::printf("%s", report.substr(at).c_str());
  }
}

}  // namespace
}  // namespace gui
