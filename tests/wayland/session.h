// Drives a Wayland program the way a user would, on a private headless compositor: starts sway
// (or weston) with a runtime directory of its own, finds the program's windows in the
// compositor's tree, clicks and types through virtual input devices, and takes screenshots.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "paint/raster.h"

struct wl_display;

namespace wl_test {

using gui::Milliseconds;
using namespace std::chrono_literals;

// A rectangle of the compositor's layout, in logical pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A headless compositor in a temporary runtime directory, run as an unprivileged user when the
// tests run as root (sway refuses root). Its output is 1280 x 1024 device pixels at the scale.
class Compositor {
 public:
  enum class Kind { kSway, kWeston };
  // Throws std::runtime_error when it does not come up. A refresh rate (sway only) other than
  // the output's default 60 Hz makes screenshots wait less for the next frame.
  explicit Compositor(int scale = 1, Kind kind = Kind::kSway, int refresh_hz = 0);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // The variables a client needs to connect: XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
  std::vector<std::string> Environment() const;
  const std::string& RuntimeDir() const { return runtime_dir_; }
  // The path of the compositor's socket.
  const std::string& Socket() const { return socket_; }
  int Scale() const { return scale_; }
  // After the output's scale was changed through swaymsg.
  void SetScale(int scale) { scale_ = scale; }
  // The layout's size in logical pixels.
  int LayoutWidth() const { return 1280 / scale_; }
  int LayoutHeight() const { return 1024 / scale_; }

  // The path of sway's IPC socket, or nothing before sway has made it.
  std::optional<std::string> IpcSocket() const;
  // swaymsg with these arguments; its standard output, or nothing when it fails.
  std::optional<std::string> Swaymsg(const std::vector<std::string>& args) const;
  // The content rectangle of the first window with this title, once one shows.
  std::optional<Rect> WaitForWindow(const std::string& title, Milliseconds timeout) const;
  // Whether a window with this title is in the tree now.
  bool HasWindow(const std::string& title) const;
  // The titles of all windows in the tree, or of the one with the keyboard focus.
  std::vector<std::string> Titles(bool focused_only = false) const;
  std::optional<std::string> FocusedTitle() const;

  // What the output shows of rect, at the output's scale (grim, on sway).
  std::optional<TRaster> Capture(const Rect& rect) const;
  // The whole screen (weston's screenshooter on weston, grim on sway).
  std::optional<TRaster> Screenshot() const;

  // Ends the compositor at once, as a crash would.
  void Kill();
  std::string Log() const;

 private:
  int scale_;
  Kind kind_;
  std::string dir_, runtime_dir_, socket_;
  pid_t pid_ = -1;
};

// A virtual pointer and keyboard on the compositor's seat, made before the program starts so
// that the seat has both when the program binds it.
class Input {
 public:
  // Throws std::runtime_error when the compositor offers no virtual devices.
  explicit Input(const Compositor& compositor);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Layout coordinates, in logical pixels.
  void Move(int x, int y);
  void Button(bool down);
  void Click(int x, int y);
  // Keys by their evdev codes (linux/input-event-codes.h); Shift and Control change the
  // modifiers as on a real keyboard.
  void Key(unsigned code, bool down);
  void PressKey(unsigned code);
  // Gives the keyboard these layouts ("ru", "us,ru", as xkb names them) and locks the group
  // with this index, as switching layouts does.
  void SetLayouts(const char* layouts, std::uint32_t group = 0);

 private:
  void Flush();
  const Compositor& compositor_;
  wl_display* display_ = nullptr;
  void* seat_ = nullptr;
  void* pointer_manager_ = nullptr;
  void* keyboard_manager_ = nullptr;
  void* pointer_ = nullptr;
  void* keyboard_ = nullptr;
  unsigned time_ = 1;
  std::uint32_t modifiers_ = 0;  // depressed
  std::uint32_t group_ = 0;      // locked
};

// Polls until rect of the screen shows want; returns the last difference (empty on success).
std::string WaitForPicture(const Compositor& compositor, const Rect& rect, const TRaster& want,
                           Milliseconds timeout = 10s);

}  // namespace wl_test
