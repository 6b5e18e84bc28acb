// The real program under valgrind's memcheck for one ordinary run: presses, a repaint, closing.
// Any memory error or definitely lost block makes valgrind end with 99 instead of the
// program's 0.
#include <gtest/gtest.h>

#include "fixture.h"

namespace gui {
namespace {

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

TEST(Memcheck, PressesRepaintAndCloseWithoutErrorsOrLeaks) {
  Session session({VALGRIND_PROGRAM, "--error-exitcode=99", "--leak-check=full",
                   "--errors-for-leak-kinds=definite", "--track-origins=yes", CARPET_PROGRAM});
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

}  // namespace
}  // namespace gui
