// The pointer's image over our windows: the arrow of the desktop's cursor theme (XCURSOR_THEME at
// XCURSOR_SIZE) at the window's buffer scale, read from its one file into a buffer of ours, or,
// where no theme has one, an arrow drawn by us. Nothing is read until the pointer first comes
// over a window whose first frame is out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "wl_buffer.h"
#include "wl_library.h"

namespace platform::wayland {

class Connection;

class Cursor {
 public:
  explicit Cursor(Connection& connection);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Shows the cursor for a window at scale, in answer to the pointer's enter with serial; the
  // theme is tried only when may_load.
  void Show(wl_pointer* pointer, std::uint32_t serial, int scale, bool may_load);
  // Shows the drawn arrow for now, but a theme has not been tried yet.
  bool WantsTheme() const { return !themed_ && !theme_failed_; }

 private:
  // Attaches the theme's arrow at scale; false when there is no theme to take it from.
  bool AttachThemed(int scale);
  void AttachArrow(int scale);
  // Shows buffer at scale with its hot spot, in logical pixels.
  void Attach(std::unique_ptr<Buffer> buffer, int scale, std::int32_t hot_x, std::int32_t hot_y);

  Connection& connection_;
  wl_surface* surface_ = nullptr;
  int scale_ = 0;                       // of what is attached; 0 before anything is
  bool themed_ = false;                 // what is attached is the theme's
  std::int32_t hot_x_ = 0, hot_y_ = 0;  // in the surface's own coordinates, logical pixels
  std::unique_ptr<Buffer> attached_;    // the theme's image or the drawn arrow
  std::string theme_file_;              // the theme's arrow, once found
  bool theme_failed_ = false;  // no theme, no arrow in it or a broken file: the drawn arrow serves
};

}  // namespace platform::wayland
