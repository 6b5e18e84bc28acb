// Placing a window inside the work area of the monitor it lands on.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/placement/placement.h"

namespace {

using platform::PlaceInside;

}  // namespace

// This stays outside the unnamed namespace because gtest finds it by argument-dependent lookup,
// which would not look in there.
void PrintTo(const TRect& r, std::ostream* out) {
  *out << "(" << r.Left << ", " << r.Top << ")-(" << r.Right << ", " << r.Bottom << ")";
}

namespace {

// The program's window: client 601 x 483 at (309, 186); a frame adds a few pixels around it.
constexpr TRect kWindow{309, 186, 309 + 611, 186 + 513};

struct Case {
  const char* name;
  TRect window;
  std::vector<TRect> monitors;
  // Without a value, PlaceInside gets a null pointer and the whole monitor is the limit.
  std::optional<TRect> work_area;
  // As large as window in every row: placing moves a window and does not shrink it, even when it
  // cannot fit.
  TRect expected;
};

// kWindow ends at (920, 699), so on 800 x 600 it moves 120 left and 99 up, to (189, 87). On 640 x
// 480 the move up by 219 would put the top at -33; it is held at 0 and the bottom overhangs. In
// the two-monitor overlap row the second monitor wins, with 280 x 513 pixels against 331 x 294.
TEST(Placement, MovesByTheLeastAmountThatBringsTheWindowInside) {
  // clang-format off
  const Case cases[] = {
      {"a big screen keeps the designed place", kWindow, {{0, 0, 1920, 1080}}, std::nullopt,
       kWindow},
      {"800 x 600 moves it left and up", kWindow, {{0, 0, 800, 600}}, std::nullopt,
       {189, 87, 800, 600}},
      {"640 x 480 is too low: the top stays on screen", kWindow,
       {{0, 0, 640, 480}}, std::nullopt, {29, 0, 640, 513}},
      {"a panel at the top of the work area", kWindow, {{0, 0, 800, 600}},
       TRect{0, 30, 800, 600}, {189, 87, 800, 600}},
      {"a panel at the bottom pushes it further up", kWindow, {{0, 0, 800, 600}},
       TRect{0, 0, 800, 560}, {189, 47, 800, 560}},
      {"the monitor it overlaps most is the one", kWindow,
       {{0, 0, 640, 480}, {640, 0, 2560, 1080}}, std::nullopt, {640, 186, 1251, 699}},
      {"off every monitor: the nearest one takes it", {3000, 50, 3611, 563},
       {{0, 0, 1280, 1024}, {1280, 0, 2560, 1024}}, std::nullopt, {1949, 50, 2560, 563}},
      {"no monitor known: left as it is", kWindow, {}, std::nullopt, kWindow},
      {"a work area outside the monitor is ignored", kWindow, {{0, 0, 800, 600}},
       TRect{900, 0, 1000, 100}, {189, 87, 800, 600}},
      {"negative positions come inside too", {-100, -50, 511, 463}, {{0, 0, 1024, 768}},
       std::nullopt, {0, 0, 611, 513}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Points into the row itself, which outlives the call.
    const TRect* work = c.work_area ? &*c.work_area : nullptr;
    EXPECT_EQ(PlaceInside(c.window, c.monitors, work), c.expected) << c.name;
  }
}

}  // namespace
