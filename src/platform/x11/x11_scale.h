// The integer scale of our windows: every pixel of the program is shown as a scale x scale block
// of the screen's, so that the window keeps its size to the eye on a high-density screen.
#pragma once

#include <optional>

#include "x11_error.h"

namespace platform::x11 {

inline constexpr int kMaxScale = 8;

// The scale CARPET_SCALE asks for; nothing when it is unset or empty. Throws std::runtime_error
// quoting the value when it is not a whole number from 1 to kMaxScale.
std::optional<int> ScaleFromEnvironment();

// The scale the screen's Xft.dpi resource implies, round(dpi / 96) within 1 to kMaxScale; 1
// where the resource is missing or no number.
int ScaleFromResources(XDisplay* display);

}  // namespace platform::x11
