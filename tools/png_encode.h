// Encodes a raster as an 8-bit RGBA PNG in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "paint/raster.h"

namespace tools {

// The bytes of a PNG file holding the raster, alpha included. Throws std::runtime_error when
// libpng fails.
std::vector<std::uint8_t> EncodePng(const TRaster& raster);

}  // namespace tools
