#include "wl_cursor_theme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <utility>

namespace platform::wayland {

namespace {

// Past these a theme is not followed further: Inherits chains that long, or that many themes
// in all, are a loop or a hostile tree, not a desktop's.
constexpr int kMaxInheritDepth = 8;
constexpr std::size_t kMaxThemes = 64;
// An index.theme is a few lines; only its start is read.
constexpr std::size_t kMaxIndexBytes = 64 * 1024;

// The Xcursor file: a header, a table of contents, chunks; every field a little-endian 32-bit
// word. The largest real cursor files are a few MiB (many sizes and frames).
constexpr std::uint32_t kMagic = 0x72756358;  // "Xcur"
constexpr std::uint32_t kHeaderBytes = 16;    // magic, header size, version, entries
constexpr std::uint32_t kTocEntryBytes = 12;  // type, subtype, position
constexpr std::uint32_t kMaxTocEntries = 0x10000;
constexpr std::uint32_t kImageType = 0xfffd0002;
// Chunk header (size, type, subtype, version), then width, height, hot x, hot y, delay.
constexpr std::uint32_t kImageHeaderBytes = 36;
constexpr std::uint32_t kMaxSide = 0x7fff;
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

// A name a theme may have: one folder, not a path.
bool ThemeName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A regular file there, through any links (a link loop is none).
bool IsFile(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A regular file opened for reading, without waiting on a FIFO or taking a terminal; -1 else.
int OpenFile(const std::string& path, off_t& size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  size = status.st_size;
  return fd;
}

// length bytes at offset, all of them or false.
bool ReadAt(int fd, std::uint64_t offset, void* to, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(to);
  while (length > 0) {
    const ssize_t got = pread(fd, bytes, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t Word(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The themes an index.theme's [Icon Theme] group names in Inherits, separated by ',' or ';'.
std::vector<std::string> InheritsOf(std::string_view text) {
  std::vector<std::string> themes;
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto trim = [](std::string_view s) {
      const auto first = s.find_first_not_of(" \t\r");
      if (first == std::string_view::npos) return std::string_view();
      return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
    };
    line = trim(line);
    if (line.starts_with('[')) {
      in_group = line == "[Icon Theme]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_group || equals == std::string_view::npos || trim(line.substr(0, equals)) != "Inherits")
      continue;
    std::string_view list = line.substr(equals + 1);
    while (!list.empty()) {
      const auto comma = list.find_first_of(",;");
      const std::string_view name = trim(list.substr(0, comma));
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
      if (ThemeName(name)) themes.emplace_back(name);
    }
    break;
  }
  return themes;
}

// The themes a theme inherits, from the first of its index.theme files in the search path that
// says.
std::vector<std::string> Inherited(const std::vector<std::string>& search_path,
                                   const std::string& theme) {
  for (const std::string& dir : search_path) {
    off_t size = 0;
    const int fd = OpenFile(dir + "/" + theme + "/index.theme", size);
    if (fd < 0) continue;
    std::string text(static_cast<std::size_t>(std::clamp<off_t>(size, 0, kMaxIndexBytes)), '\0');
    const bool read = ReadAt(fd, 0, text.data(), text.size());
    close(fd);
    if (!read) continue;
    std::vector<std::string> themes = InheritsOf(text);
    if (!themes.empty()) return themes;
  }
  return {};
}

// The arrow's file in theme and what it inherits, breadth first, skipping the themes in seen
// (to which those it comes to are added; a few dozen at most).
std::string FindInTheme(const std::vector<std::string>& search_path, const std::string& theme,
                        std::vector<std::string>& seen) {
  const auto add = [&seen](std::string name) {
    if (seen.size() >= kMaxThemes || std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return false;
    }
    seen.push_back(std::move(name));
    return true;
  };
  // The themes to look in, in order, with their depths below theme.
  std::vector<std::pair<std::string, int>> queue;
  if (add(theme)) queue.emplace_back(theme, 0);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const std::string name = queue[next].first;
    const int depth = queue[next].second;
    for (const char* cursor : {"default", "left_ptr"}) {
      for (const std::string& dir : search_path) {
        std::string file = dir + "/" + name + "/cursors/" + cursor;
        if (IsFile(file)) return file;
      }
    }
    if (depth >= kMaxInheritDepth) continue;
    for (std::string& parent : Inherited(search_path, name)) {
      if (add(parent)) queue.emplace_back(std::move(parent), depth + 1);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> CursorSearchPath(const char* xcursor_path, const char* data_home,
                                          const char* home) {
  const bool has_home = home && *home;
  std::vector<std::string> dirs;
  if (xcursor_path && *xcursor_path) {
    std::string_view list = xcursor_path;
    while (!list.empty()) {
      const auto colon = list.find(':');
      std::string dir(list.substr(0, colon));
      list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
      if (dir.starts_with('~')) {
        if (!has_home) continue;
        dir = home + dir.substr(1);
      }
      if (!dir.empty()) dirs.push_back(std::move(dir));
    }
    return dirs;
  }
  if (data_home && *data_home) {
    dirs.push_back(std::string(data_home) + "/icons");
  } else if (has_home) {
    dirs.push_back(std::string(home) + "/.local/share/icons");
  }
  if (has_home) dirs.push_back(std::string(home) + "/.icons");
  dirs.emplace_back("/usr/share/icons");
  dirs.emplace_back("/usr/share/pixmaps");
  return dirs;
}

std::string FindArrowFile(const std::vector<std::string>& search_path, std::string_view theme) {
  std::vector<std::string> seen;
  std::string file;
  if (ThemeName(theme)) file = FindInTheme(search_path, std::string(theme), seen);
  // A theme that is not installed, or has no arrow, leaves the default one.
  if (file.empty()) file = FindInTheme(search_path, "default", seen);
  return file;
}

std::optional<CursorImage> ReadCursorFile(const std::string& path, int size) {
  off_t file_size = 0;
  const int fd = OpenFile(path, file_size);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (file_size < static_cast<off_t>(kHeaderBytes) || file_size > kMaxFileBytes) {
    return std::nullopt;
  }
  const auto bytes = static_cast<std::uint64_t>(file_size);
  // Within the file, computed so that no sum can wrap.
  const auto within = [&](std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes && length <= bytes - offset;
  };

  std::array<unsigned char, kHeaderBytes> header{};
  if (!ReadAt(fd, 0, header.data(), header.size()) || Word(&header[0]) != kMagic) {
    return std::nullopt;
  }
  const std::uint32_t header_bytes = Word(&header[4]);
  const std::uint32_t entries = Word(&header[12]);
  if (header_bytes < kHeaderBytes || entries > kMaxTocEntries ||
      !within(header_bytes, std::uint64_t{entries} * kTocEntryBytes)) {
    return std::nullopt;
  }
  std::vector<unsigned char> toc(std::size_t{entries} * kTocEntryBytes);
  if (!ReadAt(fd, header_bytes, toc.data(), toc.size())) return std::nullopt;

  // The image nearest in size; of several frames of it, the first in the table.
  const unsigned char* best = nullptr;
  std::uint64_t best_distance = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const unsigned char* entry = &toc[i * kTocEntryBytes];
    if (Word(entry) != kImageType) continue;
    const std::int64_t nominal = Word(entry + 4);
    const std::uint64_t distance =
        static_cast<std::uint64_t>(nominal > size ? nominal - size : size - nominal);
    if (!best || distance < best_distance) {
      best = entry;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;

  const std::uint32_t position = Word(best + 8);
  std::array<unsigned char, kImageHeaderBytes> chunk{};
  if (!within(position, chunk.size()) || !ReadAt(fd, position, chunk.data(), chunk.size())) {
    return std::nullopt;
  }
  const std::uint32_t chunk_bytes = Word(&chunk[0]);
  CursorImage image;
  const std::uint32_t width = Word(&chunk[16]), height = Word(&chunk[20]);
  const std::uint32_t hot_x = Word(&chunk[24]), hot_y = Word(&chunk[28]);
  const bool sound = chunk_bytes >= kImageHeaderBytes && Word(&chunk[4]) == kImageType &&
                     Word(&chunk[8]) == Word(best + 4) && width > 0 && width <= kMaxSide &&
                     height > 0 && height <= kMaxSide && hot_x <= width && hot_y <= height;
  const std::uint64_t pixel_bytes = std::uint64_t{width} * height * 4;
  if (!sound || !within(std::uint64_t{position} + chunk_bytes, pixel_bytes)) return std::nullopt;
  image.pixels.resize(std::size_t{width} * height);
  if (!ReadAt(fd, std::uint64_t{position} + chunk_bytes, image.pixels.data(), pixel_bytes)) {
    return std::nullopt;
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (std::uint32_t& pixel : image.pixels) pixel = __builtin_bswap32(pixel);
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.hot_x = static_cast<int>(hot_x);
  image.hot_y = static_cast<int>(hot_y);
  return image;
}

}  // namespace platform::wayland
