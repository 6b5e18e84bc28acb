#include "wl_cursor.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "wl_connection.h"

namespace platform::wayland {

namespace {

// The arrow: X is its outline, o its inside, the rest is clear. Its tip is the hot spot.
constexpr const char* kArrow[] = {"X           ", "XX          ", "XoX         ", "XooX        ",
                                  "XoooX       ", "XooooX      ", "XoooooX     ", "XooooooX    ",
                                  "XoooooooX   ", "XooooooooX  ", "XoooooooooX ", "XooooooXXXXX",
                                  "XoooXooX    ", "XooXXooX    ", "XoX  XooX   ", "XX   XooX   ",
                                  "X     XooX  ", "      XooX  ", "       XX   "};
constexpr int kArrowWidth = 12, kArrowHeight = sizeof kArrow / sizeof kArrow[0];

// The arrow with each of its pixels a scale x scale block.
std::unique_ptr<Buffer> MakeArrow(wl_shm* shm, int scale) {
  std::unique_ptr<Buffer> buffer =
      Buffer::Create(shm, kArrowWidth * scale, kArrowHeight * scale, WL_SHM_FORMAT_ARGB8888);
  if (!buffer) return nullptr;
  PixelView& image = buffer->image();
  for (int y = 0; y < kArrowHeight; ++y) {
    for (int x = 0; x < kArrowWidth; ++x) {
      const char c = kArrow[y][x];
      const std::uint32_t argb = c == 'X' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
      image.Fill({x * scale, y * scale, (x + 1) * scale, (y + 1) * scale}, argb);
    }
  }
  return buffer;
}

// The desktop's cursor size in logical pixels, as XCURSOR_SIZE gives it; 24 without one, or
// with one that is no size.
int CursorSize() {
  constexpr int kDefault = 24, kLargest = 256;
  const char* text = std::getenv("XCURSOR_SIZE");
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const long size = std::strtol(text, &end, 10);
  return *end == '\0' && size > 0 && size <= kLargest ? static_cast<int>(size) : kDefault;
}

// Whether a cursor theme of this name is installed where libwayland-cursor looks: a folder of
// that name in one of XCURSOR_PATH's, or of the usual ones. A theme that is not there would
// give libwayland-cursor's own small cursors, not the desktop's.
bool ThemeInstalled(std::string_view name) {
  const char* path = std::getenv("XCURSOR_PATH");
  std::string_view dirs =
      path && *path ? path : "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps";
  const char* home = std::getenv("HOME");
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    if (dir.starts_with('~')) {
      if (!home) continue;
      dir = home + dir.substr(1);
    }
    struct stat folder {};
    const std::string theme = dir + "/" + std::string(name);
    if (!dir.empty() && stat(theme.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) return true;
  }
  return false;
}

}  // namespace

Cursor::Cursor(Connection& connection) : connection_(connection) {}

Cursor::~Cursor() {
  if (surface_) wl_surface_destroy(surface_);
  if (theme_) wl_cursor_theme_destroy(theme_);
  arrow_.reset();
}

void Cursor::Show(wl_pointer* pointer, std::uint32_t serial, int scale, bool may_load) {
  if (!surface_) surface_ = wl_compositor_create_surface(connection_.compositor());
  const bool try_theme = may_load && !theme_failed_ && (!themed_ || scale != scale_);
  if (!(try_theme && AttachThemed(scale)) && (scale != scale_ || (!themed_ && !arrow_))) {
    AttachArrow(scale);
  }
  wl_pointer_set_cursor(pointer, serial, surface_, hot_x_, hot_y_);
}

bool Cursor::AttachThemed(int scale) {
  if (!library_) {
    try {
      library_ = std::make_unique<CursorLibrary>();
    } catch (const std::exception&) {
      theme_failed_ = true;
      return false;
    }
  }
  const char* name = std::getenv("XCURSOR_THEME");
  if (name && !*name) name = nullptr;  // the default theme
  if (name && !ThemeInstalled(name)) {
    theme_failed_ = true;
    return false;
  }
  // The theme at the window's scale; the one it replaces goes once the new image is attached.
  wl_cursor_theme* replaced = nullptr;
  if (theme_ && theme_scale_ != scale) {
    replaced = theme_;
    theme_ = nullptr;
  }
  if (!theme_) {
    theme_ = wl_cursor_theme_load(name, CursorSize() * scale, connection_.shm());
    theme_scale_ = scale;
  }
  wl_cursor* cursor = nullptr;
  if (theme_) cursor = wl_cursor_theme_get_cursor(theme_, "default");
  if (theme_ && !cursor) cursor = wl_cursor_theme_get_cursor(theme_, "left_ptr");
  wl_cursor_image* image = cursor && cursor->image_count > 0 ? cursor->images[0] : nullptr;
  wl_buffer* buffer = image ? wl_cursor_image_get_buffer(image) : nullptr;
  if (!buffer) {
    if (replaced) wl_cursor_theme_destroy(replaced);
    if (theme_) wl_cursor_theme_destroy(theme_);
    theme_ = nullptr;
    // What is attached stays; the drawn arrow serves from now on.
    theme_failed_ = true;
    themed_ = false;
    return false;
  }
  wl_surface_attach(surface_, buffer, 0, 0);
  wl_surface_set_buffer_scale(surface_, scale);
  wl_surface_damage_buffer(surface_, 0, 0, static_cast<std::int32_t>(image->width),
                           static_cast<std::int32_t>(image->height));
  wl_surface_commit(surface_);
  if (replaced) wl_cursor_theme_destroy(replaced);
  hot_x_ = static_cast<std::int32_t>(image->hotspot_x) / scale;
  hot_y_ = static_cast<std::int32_t>(image->hotspot_y) / scale;
  scale_ = scale;
  themed_ = true;
  return true;
}

void Cursor::AttachArrow(int scale) {
  std::unique_ptr<Buffer> arrow = MakeArrow(connection_.shm(), scale);
  // Without memory for it, the pointer keeps the image it has.
  if (!arrow) return;
  wl_surface_attach(surface_, arrow->handle(), 0, 0);
  wl_surface_set_buffer_scale(surface_, scale);
  wl_surface_damage_buffer(surface_, 0, 0, arrow->image().width, arrow->image().height);
  wl_surface_commit(surface_);
  arrow_ = std::move(arrow);
  hot_x_ = hot_y_ = 0;
  scale_ = scale;
  themed_ = false;
  if (theme_) {
    wl_cursor_theme_destroy(theme_);
    theme_ = nullptr;
  }
}

}  // namespace platform::wayland
