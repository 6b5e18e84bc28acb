// The order and the values of the rectangles of a press, against a recording canvas.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "carpet/carpet.h"

namespace {

using Rect = std::array<std::int32_t, 4>;

// The drawing functions ask for no base class, only for a Rectangle member, so this can take the
// place of a real canvas and keep the calls in order.
struct Recorder {
  std::vector<Rect> rects;
  void Rectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    rects.push_back({l, t, r, b});
  }
};

std::vector<Rect> Press() {
  Recorder recorder;
  carpet::DrawPress(recorder);
  return recorder.rects;
}

TEST(Carpet, PressDrawsTheOuterSquareThenTheCarpetInPreOrder) {
  const std::vector<Rect> rects = Press();
  // One outer square plus 1 + 8 + 64 + 512 carpet squares at depths 4 down to 1.
  ASSERT_EQ(rects.size(), 586u);
  // Each square is the middle ninth of its cell. The outer side is 440 and a third of it 146.67,
  // so the centre runs from 166.67 to 313.33 and rounds to 167 and 313; the top left cell then
  // gives 68.89 and 117.78, so 69 and 118. The eight smallest squares go row by row, leaving out
  // the centre, before the walk moves right to 85.
  const std::vector<Rect> prefix = {
      {20, 20, 460, 460}, {167, 167, 313, 313}, {69, 69, 118, 118}, {36, 36, 53, 53},
      {25, 25, 31, 31},   {42, 25, 47, 31},     {58, 25, 63, 31},   {25, 42, 31, 47},
      {58, 42, 63, 47},   {25, 58, 31, 63},     {42, 58, 47, 63},   {58, 58, 63, 63},
      {85, 36, 101, 53},
  };
  EXPECT_EQ(std::vector<Rect>(rects.begin(), rects.begin() + prefix.size()), prefix);
  EXPECT_EQ(rects.back(), (Rect{449, 449, 455, 455}));
}

// Rectangle k of the press (after the outer square) has a depth given by its place in the
// pre-order walk; the sizes per depth are fixed by the subdivision.
TEST(Carpet, CentreSquaresHaveTheSizesOfTheirDepth) {
  const std::vector<Rect> rects = Press();
  struct Walk {
    const std::vector<Rect>& rects;
    // Starts after the outer square, which is no part of the recursion.
    std::size_t next = 1;
    int counts[5] = {};
    void Visit(int depth) {
      if (depth < 1) return;
      const Rect& r = rects.at(next++);
      const int w = r[2] - r[0], h = r[3] - r[1];
      ++counts[depth];
      switch (depth) {
        case 4:
          EXPECT_TRUE(w == 146 && h == 146);
          break;
        // The exact side is 48.89; rounding both edges makes it 48 or 49, depending on where the
        // square lies.
        case 3:
          EXPECT_TRUE((w == 48 || w == 49) && (h == 48 || h == 49));
          break;
        case 2:
          EXPECT_TRUE((w == 16 || w == 17) && (h == 16 || h == 17));
          break;
        case 1:
          EXPECT_TRUE((w == 5 || w == 6) && (h == 5 || h == 6));
          break;
      }
      for (int i = 0; i < 8; ++i) Visit(depth - 1);
    }
  } walk{rects};
  walk.Visit(4);
  EXPECT_EQ(walk.next, rects.size());
  EXPECT_EQ(walk.counts[4], 1);
  EXPECT_EQ(walk.counts[3], 8);
  EXPECT_EQ(walk.counts[2], 64);
  EXPECT_EQ(walk.counts[1], 512);
}

TEST(Carpet, DepthBelowOneDrawsNothingAndDepthOneDrawsTheCentre) {
  // INT32_MIN is among them because a depth - 1 taken before the check would overflow.
  for (std::int32_t depth : {0, -1, INT32_MIN}) {
    Recorder recorder;
    carpet::DrawCarpet(recorder, depth, 20.0, 20.0, 460.0, 460.0);
    EXPECT_TRUE(recorder.rects.empty()) << depth;
  }
  Recorder recorder;
  carpet::DrawCarpet(recorder, 1, 20.0, 20.0, 460.0, 460.0);
  EXPECT_EQ(recorder.rects, (std::vector<Rect>{{167, 167, 313, 313}}));
}

TEST(Carpet, RoundsHalvesToEven) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  // Ties go to the even neighbour, so 1.5 and 2.5 both give 2. Values outside the range stop at
  // its ends and NaN gives 0, where a plain cast would be undefined.
  const Case cases[] = {{0.5, 0},
                        {1.5, 2},
                        {2.5, 2},
                        {-0.5, 0},
                        {-1.5, -2},
                        {2.4999, 2},
                        {2.5001, 3},
                        {68.9, 69},
                        {-2.5001, -3},
                        {1e300, INT32_MAX},
                        {-1e300, INT32_MIN},
                        {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(carpet::RoundHalfEven(c.value), c.expected) << c.value;

  // A square whose dividing lines land exactly on halves: 7.5 / 3 = 2.5 rounds to 2, where
  // rounding halves away from zero would give 3.
  Recorder recorder;
  carpet::DrawCarpet(recorder, 1, 0.0, 0.0, 7.5, 7.5);
  EXPECT_EQ(recorder.rects, (std::vector<Rect>{{2, 2, 5, 5}}));
}

}  // namespace
