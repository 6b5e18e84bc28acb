/*
 * Encodes the raster in memory before the output is touched.
 */
#include "png_writer.h"

#include <exception>
#include <string>

#include "file_writer.h"
#include "png_encode.h"

namespace tools {

std::string WritePng(const TRaster& raster, const std::string& path) {
  try {
    return WriteOutput(path, EncodePng(raster));
  } catch (const std::exception& e) {
    // EncodePng's exceptions don't name the output, as WriteOutput's messages do.
    return OutputName(path) + ": " + e.what();
  }
}

}  // namespace tools
