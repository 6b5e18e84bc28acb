// Thousands of presses of the real program among everything else that happens to a window:
// other windows over it, resizes, being unmapped and mapped again. Every hundred presses the
// paint area must show the carpet exactly, and the program must not grow while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "fixture.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xlib.h>

namespace gui {
namespace {

const int kButtonMidX = kButton.x + kButton.width / 2, kButtonMidY = kButton.y + kButton.height / 2;

// The resident memory of pid in KiB, from /proc.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Another client unmapping and mapping the window again; with no window manager nothing
// stands in between.
class Mapper {
 public:
  explicit Mapper(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~Mapper() {
    if (display_) XCloseDisplay(display_);
  }
  bool Open() const { return display_ != nullptr; }
  void Unmap(WindowId window) {
    XUnmapWindow(display_, window);
    XSync(display_, False);
  }
  void Map(WindowId window) {
    XMapWindow(display_, window);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

TEST(Soak, TwoThousandPressesAmongRepaintsResizesAndUnmapping) {
  const auto started = std::chrono::steady_clock::now();
  Session session({CARPET_PROGRAM});
  Client& client = session.client;
  const auto found = client.WaitForWindow("Form1", 10s);
  ASSERT_TRUE(found) << "no window; stderr: " << session.program.Stderr();
  const WindowId window = *found;
  Mapper mapper(session.server.Display());
  ASSERT_TRUE(mapper.Open());

  auto press = [&] { client.Click(window, kButtonMidX, kButtonMidY); };
  press();
  ASSERT_EQ(WaitForPicture(client, window, kPaintArea, CarpetPicture()), "");
  const long first = ResidentKiB(session.program.Pid());
  ASSERT_GT(first, 0);

  for (int i = 1; i < 2000; ++i) {
    // The disturbances come between presses, each kind at its own pace, and never right
    // before a check, whose press then has to draw over whatever they left.
    const int step = i % 100;
    if (step % 10 == 5) {
      const int x = 20 * (i / 10 % 20), y = 15 * (i / 10 % 25);
      client.MapOverlay({kClient.x + x, kClient.y + y, 180, 140}, RGBToColor(255, 0, 0))->Unmap();
    }
    if (step % 25 == 12) {
      ASSERT_TRUE(client.Resize(window, 200 + i % 7 * 60, 150 + i % 5 * 70));
      ASSERT_TRUE(client.Resize(window, kClient.width, kClient.height));
    }
    if (step == 40) {
      mapper.Unmap(window);
      ASSERT_TRUE(WaitUntil([&] { return !client.Viewable(window); }, 5s));
      mapper.Map(window);
      ASSERT_TRUE(WaitUntil([&] { return client.Viewable(window); }, 5s));
    }
    press();
    if (step == 99) {
      ASSERT_EQ(WaitForPicture(client, window, kPaintArea, CarpetPicture()), "")
          << "after press " << i + 1;
    }
  }

  ASSERT_TRUE(client.Ping(window, 10s));  // every press handled
  const long last = ResidentKiB(session.program.Pid());
  std::printf("VmRSS after the first press %ld KiB, after 2000 presses %ld KiB\n", first, last);
  EXPECT_LE(last - first, 1024) << "grew from " << first << " KiB to " << last << " KiB";

  client.SendDeleteWindow(window);
  EXPECT_EQ(session.program.Wait(5s), std::optional<int>(0));
  EXPECT_EQ(session.program.Stderr(), "");
  std::printf("soak took %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - started)
                                         .count()));
}

}  // namespace
}  // namespace gui
