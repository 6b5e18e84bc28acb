// The desktop's cursor theme, read as the desktop's toolkits read it, but only as far as the one
// image the pointer shows: the arrow's file found in the theme or the themes it inherits, and
// the first frame of its image nearest a size. The theme's files come from outside the program:
// every count, size and position in them is checked against the file before it is used, and
// anything amiss reads as no cursor at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wayland {

// One image of a cursor file: premultiplied ARGB pixels (0xAARRGGBB), rows top to bottom, and
// the hot spot, in the image's pixels.
struct CursorImage {
  int width = 0, height = 0;
  int hot_x = 0, hot_y = 0;
  std::vector<std::uint32_t> pixels;
};

// The folders themes are looked for in: those of xcursor_path (XCURSOR_PATH, separated by ':',
// a leading '~' for home) when it is set, else ~/.local/share/icons ($XDG_DATA_HOME/icons where
// data_home is set), ~/.icons, /usr/share/icons and /usr/share/pixmaps. A folder under home is
// left out without one.
std::vector<std::string> CursorSearchPath(const char* xcursor_path, const char* data_home,
                                          const char* home);

// The file of the arrow, "default" else "left_ptr" in each theme's cursors folder, in theme
// (empty: "default") and then in the themes it inherits, nearest first, then in the theme
// "default" and those it inherits; empty when none of them has one.
std::string FindArrowFile(const std::vector<std::string>& search_path, std::string_view theme);

// The first frame of the image of the Xcursor file at path whose nominal size is nearest to size
// (the first of two as near); nothing for a file that cannot be read, is no Xcursor file, is
// damaged, too large, or holds no image.
std::optional<CursorImage> ReadCursorFile(const std::string& path, int size);

}  // namespace platform::wayland
