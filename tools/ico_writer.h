// Builds Windows icon files (.ico) from square 32-bit images.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "paint/raster.h"

namespace tools {

// The bytes of an .ico file holding the images in the order given. Each image must be square,
// 1 to 256 pixels across. Images of 256 pixels are stored as PNG, the others as 32-bit bitmaps
// with an AND mask that is set wherever alpha is 0, for programs that ignore the alpha channel.
// Throws std::invalid_argument for an empty list or an image of the wrong shape.
std::vector<std::uint8_t> EncodeIco(std::span<const TRaster> images);

// Writes EncodeIco(images) to path as WriteOutput does. Returns an empty string on success,
// otherwise the path and what went wrong.
std::string WriteIco(std::span<const TRaster> images, const std::string& path);

}  // namespace tools
