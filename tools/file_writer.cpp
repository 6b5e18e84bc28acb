#include "file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tools {
namespace {

// The temporary file is named for this process, so that two writers of the same file at once
// (two targets of a parallel build) never write into, or move away, each other's copy.
std::string TemporaryName(const std::string& path) {
#ifdef _WIN32
  const long id = _getpid();
#else
  const long id = getpid();
#endif
  return path + "." + std::to_string(id) + ".tmp";
}

std::string Reason(std::string_view what, int error) {
  std::string out(what);
  if (error != 0) out += std::string(": ") + std::strerror(error);
  return out;
}

}  // namespace

std::string WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes) {
  return WriteFileWhole(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string WriteFileWhole(const std::string& path, std::string_view bytes) {
  const std::string temp = TemporaryName(path);
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return Reason("cannot open for writing", errno);
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = errno;
  // fclose flushes what the C library still holds: on a full disk this is where it fails.
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    std::remove(temp.c_str());
    return Reason("write error", error);
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  std::error_code not_a_file;
  if (ec && std::filesystem::is_regular_file(path, not_a_file)) {
    // Some systems refuse to rename over an existing file.
    std::filesystem::remove(path, ec);
    std::filesystem::rename(temp, path, ec);
  }
  if (ec) {
    std::remove(temp.c_str());
    return "cannot move into place: " + ec.message();
  }
  return {};
}

}  // namespace tools
