#include "png_writer.h"

#include <exception>
#include <string>

#include "file_writer.h"
#include "png_encode.h"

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
