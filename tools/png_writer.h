// Writes a raster as an 8-bit RGBA PNG.
#pragma once

#include <string>

#include "paint/raster.h"

namespace tools {

// Writes the PNG to path as WriteOutput does ("-" is standard output). Returns an empty string on
// success, otherwise the path and what went wrong.
std::string WritePng(const TRaster& raster, const std::string& path);

}  // namespace tools
