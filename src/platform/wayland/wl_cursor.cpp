#include "wl_cursor.h"

#include <cstdlib>
#include <cstring>

#include "wl_connection.h"
#include "wl_cursor_theme.h"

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

}  // namespace

Cursor::Cursor(Connection& connection) : connection_(connection) {}

Cursor::~Cursor() {
  if (surface_) wl_surface_destroy(surface_);
}

void Cursor::Show(wl_pointer* pointer, std::uint32_t serial, int scale, bool may_load) {
  if (!surface_) surface_ = wl_compositor_create_surface(connection_.compositor());
  const bool try_theme = may_load && !theme_failed_ && (!themed_ || scale != scale_);
  if (!(try_theme && AttachThemed(scale)) && (scale != scale_ || !attached_)) AttachArrow(scale);
  wl_pointer_set_cursor(pointer, serial, surface_, hot_x_, hot_y_);
}

bool Cursor::AttachThemed(int scale) {
  if (theme_file_.empty()) {
    const char* theme = std::getenv("XCURSOR_THEME");
    theme_file_ = FindArrowFile(CursorSearchPath(std::getenv("XCURSOR_PATH"),
                                                 std::getenv("XDG_DATA_HOME"), std::getenv("HOME")),
                                theme ? theme : "");
  }
  std::optional<CursorImage> image;
  if (!theme_file_.empty()) image = ReadCursorFile(theme_file_, CursorSize() * scale);
  // A buffer's sides are whole multiples of its scale: an image of other sides is padded with
  // clear pixels to the right and below.
  const auto padded = [scale](int side) { return (side + scale - 1) / scale * scale; };
  std::unique_ptr<Buffer> buffer =
      image ? Buffer::Create(connection_.shm(), padded(image->width), padded(image->height),
                             WL_SHM_FORMAT_ARGB8888)
            : nullptr;
  if (!buffer) {
    // What is attached stays; the drawn arrow serves from now on.
    theme_failed_ = true;
    themed_ = false;
    return false;
  }
  PixelView& pixels = buffer->image();
  for (int y = 0; y < image->height; ++y) {
    std::memcpy(pixels.pixels + static_cast<std::size_t>(y) * pixels.width,
                image->pixels.data() + static_cast<std::size_t>(y) * image->width,
                static_cast<std::size_t>(image->width) * sizeof(std::uint32_t));
  }
  Attach(std::move(buffer), scale, image->hot_x / scale, image->hot_y / scale);
  themed_ = true;
  return true;
}

void Cursor::AttachArrow(int scale) {
  std::unique_ptr<Buffer> arrow = MakeArrow(connection_.shm(), scale);
  // Without memory for it, the pointer keeps the image it has.
  if (!arrow) return;
  Attach(std::move(arrow), scale, 0, 0);
  themed_ = false;
}

void Cursor::Attach(std::unique_ptr<Buffer> buffer, int scale, std::int32_t hot_x,
                    std::int32_t hot_y) {
  wl_surface_attach(surface_, buffer->handle(), 0, 0);
  wl_surface_set_buffer_scale(surface_, scale);
  wl_surface_damage_buffer(surface_, 0, 0, buffer->image().width, buffer->image().height);
  wl_surface_commit(surface_);
  // The image it replaces goes once the new one is attached.
  attached_ = std::move(buffer);
  hot_x_ = hot_x;
  hot_y_ = hot_y;
  scale_ = scale;
}

}  // namespace platform::wayland
