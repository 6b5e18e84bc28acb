// The error icon that message boxes show beside their text: a red disc with a white cross, drawn
// by us at any size, anti-aliased against the box's background.
#pragma once

#include <cstdint>

#include "paint/graphics.h"
#include "paint/raster.h"

inline constexpr TColor kErrorIconDisc = RGBToColor(232, 17, 35);
inline constexpr TColor kErrorIconCross = clWhite;

// A size x size raster (size 32 at 96 dpi); sizes below 1 give an empty one.
TRaster DrawErrorIcon(std::int32_t size, TColor background);
