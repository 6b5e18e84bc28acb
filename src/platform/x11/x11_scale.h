// The scale of our windows (see paint/scale.h): each program pixel covers the screen pixels the
// scale's rule gives it, so that the window keeps its size to the eye on a dense screen. Scales
// go in quarter steps, as desktops offer them: 1, 1.25, 1.5, 1.75, 2 and so on up to 8.
#pragma once

#include <optional>

#include "paint/scale.h"
#include "x11_error.h"

namespace platform::x11 {

// The scale CARPET_SCALE asks for; nothing when it is unset or empty. Throws std::runtime_error
// quoting the value when it is not a number from 1 to 8 in quarter steps ("2", "1.5", "1.25").
std::optional<TScale> ScaleFromEnvironment();

// The scale that a resource database's Xft.dpi implies: dpi / 96 to the nearest quarter, within 1
// to 8; 1 where resources is null, or the resource is missing or no number.
TScale ScaleFromResources(const char* resources);

}  // namespace platform::x11
