#include "png_writer.h"

#include "file_writer.h"
#include "png_encode.h"

#include <exception>
#include <string>

namespace tools {

std::string WritePng(const TRaster& raster, const std::string& path) {
  std::string error;
  try {
    error = WriteFileWhole(path, EncodePng(raster));
  } catch (const std::exception& e) {
    error = e.what();
  }
  return error.empty() ? error : path + ": " + error;
}

}  // namespace tools
