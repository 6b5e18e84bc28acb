// Where a top-level window goes so that the user can reach all of it: the designed position,
// moved by the least amount that brings the whole window inside the work area of the monitor it
// lands on. Pure geometry, so each back end that knows its monitors can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "paint/graphics.h"

namespace platform {

// The monitor the window lands on is the one it overlaps most; when it overlaps none, the one
// nearest to its top-left corner. The work area is that monitor less what the desktop keeps for
// itself (panels), when it says. The window is never resized: one larger than the area keeps
// its top-left corner inside.
inline TRect PlaceInside(const TRect& window, std::span<const TRect> monitors,
                         const TRect* work_area) {
  if (monitors.empty()) return window;
  const auto overlap = [&](const TRect& m) {
    const std::int64_t w = std::min(window.Right, m.Right) - std::max(window.Left, m.Left);
    const std::int64_t h = std::min(window.Bottom, m.Bottom) - std::max(window.Top, m.Top);
    return w > 0 && h > 0 ? w * h : std::int64_t{0};
  };
  const auto distance = [&](const TRect& m) {
    const std::int64_t dx = std::max<std::int64_t>(
        {std::int64_t{m.Left} - window.Left, std::int64_t{window.Left} - (m.Right - 1), 0});
    const std::int64_t dy = std::max<std::int64_t>(
        {std::int64_t{m.Top} - window.Top, std::int64_t{window.Top} - (m.Bottom - 1), 0});
    return dx * dx + dy * dy;
  };
  const TRect* best = &monitors.front();
  for (const TRect& m : monitors) {
    const std::int64_t a = overlap(m), b = overlap(*best);
    if (a > b || (a == b && a == 0 && distance(m) < distance(*best))) best = &m;
  }
  TRect area = *best;
  if (work_area != nullptr) {
    const TRect cut{std::max(area.Left, work_area->Left), std::max(area.Top, work_area->Top),
                    std::min(area.Right, work_area->Right),
                    std::min(area.Bottom, work_area->Bottom)};
    if (cut.Left < cut.Right && cut.Top < cut.Bottom) area = cut;
  }
  const std::int32_t width = window.Right - window.Left, height = window.Bottom - window.Top;
  // Right and bottom edges first, then the top-left corner wins where both cannot fit.
  std::int32_t left = std::min(window.Left, area.Right - width);
  std::int32_t top = std::min(window.Top, area.Bottom - height);
  left = std::max(left, area.Left);
  top = std::max(top, area.Top);
  return {left, top, left + width, top + height};
}

}  // namespace platform
