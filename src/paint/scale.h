// The scale of a window on its screen, whole or fractional. The program thinks in its own pixels
// (96 to the inch); at scale s, program pixel p covers the device pixels from Edge(p) up to
// Edge(p + 1) - 1, with Edge(p) = floor(p * s + 1/2). Every device pixel then lies in exactly one
// program pixel and has its colour: lines one program pixel wide are one or two device pixels wide
// at 1.5, and nothing is grey. At a whole scale n every program pixel is an n x n block.
#pragma once

#include <algorithm>
#include <cstdint>

class TScale {
 public:
  // Scales are held in 120ths, the unit Wayland's fractional scale speaks, so that every edge is
  // exact integer arithmetic; quarter steps are multiples of 30.
  static constexpr std::int32_t kDenominator = 120;
  // The largest scale a window is given, as a whole number.
  static constexpr std::int32_t kMaxWhole = 8;

  // A whole scale (implicit: a whole number is a scale), held within 1 to kMaxWhole.
  constexpr TScale(std::int32_t whole = 1)  // NOLINT(google-explicit-constructor)
      : n120_(std::clamp(whole, 1, kMaxWhole) * kDenominator) {}
  // A scale of n120 / 120, held within 1 to kMaxWhole.
  static constexpr TScale In120ths(std::int64_t n120) {
    TScale s;
    s.n120_ = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(n120, kDenominator, std::int64_t{kMaxWhole} * kDenominator));
    return s;
  }

  constexpr std::int32_t N120() const { return n120_; }
  // The smallest whole scale at least this one.
  constexpr std::int32_t Ceil() const { return (n120_ + kDenominator - 1) / kDenominator; }
  constexpr double Factor() const { return static_cast<double>(n120_) / kDenominator; }

  // The first device pixel of program pixel p. Exact for |p| below 2^52.
  constexpr std::int64_t Edge(std::int64_t p) const {
    return FloorDiv(2 * p * n120_ + kDenominator, 2 * kDenominator);
  }
  // The program pixel device pixel d lies in: the largest p with Edge(p) <= d.
  constexpr std::int64_t ProgramPixel(std::int64_t d) const {
    return FloorDiv(kDenominator * d + kDenominator / 2 - 1, n120_);
  }
  // A length in device pixels in program pixels, rounded up, so that what was measured fits.
  constexpr std::int64_t CeilToProgram(std::int64_t device) const {
    return -FloorDiv(-device * kDenominator, n120_);
  }

  constexpr bool operator==(const TScale&) const = default;

 private:
  static constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return q * b > a ? q - 1 : q;
  }

  std::int32_t n120_ = kDenominator;
};
