#include "paint/error_icon.h"

#include <algorithm>
#include <cmath>

namespace {

// Four by four samples a pixel are enough for edges that look smooth at 32 pixels and up.
constexpr int kSamples = 4;

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double amount) {
  return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

TColor Mix(TColor from, TColor to, double amount) {
  return RGBToColor(Mix(Red(from), Red(to), amount), Mix(Green(from), Green(to), amount),
                    Mix(Blue(from), Blue(to), amount));
}

}  // namespace

TRaster DrawErrorIcon(std::int32_t size, TColor background) {
  TRaster icon(size, size, background);
  if (size < 1) return icon;
  const double centre = size / 2.0;
  const double radius = size / 2.0 - 0.5;
  const double arm = radius * 0.45;  // half the length of each stroke of the cross
  const double half_width = std::max(size / 16.0, 0.75);
  for (std::int32_t y = 0; y < size; ++y) {
    for (std::int32_t x = 0; x < size; ++x) {
      int disc = 0, cross = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double px = x + (sx + 0.5) / kSamples - centre;
          const double py = y + (sy + 0.5) / kSamples - centre;
          if (px * px + py * py > radius * radius) continue;
          ++disc;
          // The two diagonals, each cut off at the arm's length along it.
          const double along1 = (px + py) / std::sqrt(2.0), across1 = (px - py) / std::sqrt(2.0);
          const bool on1 = std::abs(across1) <= half_width && std::abs(along1) <= arm;
          const bool on2 = std::abs(along1) <= half_width && std::abs(across1) <= arm;
          cross += on1 || on2;
        }
      }
      constexpr double kAll = kSamples * kSamples;
      const TColor inside = Mix(kErrorIconDisc, kErrorIconCross, cross / std::max(disc * 1.0, 1.0));
      const TColor pixel = Mix(background, inside, disc / kAll);
      icon.Fill({x, y, x + 1, y + 1}, ArgbOf(pixel));
    }
  }
  return icon;
}
