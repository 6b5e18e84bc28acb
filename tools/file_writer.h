// Writes a file whole or not at all, so that a failed run (a full disk, a folder that is not
// writable) leaves no half-written output behind for the build to take as up to date.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tools {

// Writes bytes to a temporary file in path's folder, then renames it over path. On failure the
// temporary file is removed and path is left as it was. Returns an empty string on success,
// otherwise what went wrong, in words to follow "path: ".
std::string WriteFileWhole(const std::string& path, std::span<const std::uint8_t> bytes);
std::string WriteFileWhole(const std::string& path, std::string_view bytes);

}  // namespace tools
