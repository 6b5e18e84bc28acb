// The user's seat: its pointer with our arrow, its keyboard with the compositor's keymap and key
// repeat, its touch screen, and its clipboard. Input goes to the top-level whose surface it
// reaches, as the widgets' calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/widgets/input.h"
#include "wl_connection.h"
#include "wl_cursor.h"
#include "wl_library.h"

namespace platform::wayland {

class Clipboard;
class TopLevel;

class Seat : public ConnectedSeat {
 public:
  Seat(Connection& connection, wl_seat* seat);
  ~Seat() override;
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // ConnectedSeat.
  void Forget(ConnectedWindow* top_level) override;
  void ScaleChanged(ConnectedWindow* top_level) override;
  void SetClipboard(std::string text, std::uint32_t serial) override;

  // From the listeners.
  void OnCapabilities(std::uint32_t capabilities);
  void OnKeymap(std::uint32_t format, int fd, std::uint32_t size);
  void OnKeyboardEnter(wl_surface* surface, const wl_array* keys);
  void OnKeyboardLeave();
  void OnKey(std::uint32_t serial, std::uint32_t key, bool pressed);
  void OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
  void OnRepeatInfo(std::int32_t rate, std::int32_t delay);
  void OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
  void OnPointerLeave();
  void OnPointerMotion(double x, double y);
  void OnPointerButton(std::uint32_t button, bool pressed);
  void OnTouchDown(wl_surface* surface, std::int32_t id, double x, double y);
  void OnTouchUp(std::int32_t id);
  void OnTouchMotion(std::int32_t id, double x, double y);
  void OnTouchFrame();
  void OnTouchCancel();

 private:
  // The keyboard's state, its keymap compiled from the compositor's file the first time a key
  // needs it; null without one.
  xkb_state* KeyboardState();
  // Compiles the keymap in keymap_file_, and makes the state for it; the one before stays where it
  // does not compile.
  void CompileKeymap();
  // The key as the widgets know it, with the modifiers as they are now.
  widgets::KeyInput Translate(std::uint32_t key, bool pressed);
  void TrackModifiers(std::uint32_t key, bool pressed);
  void Deliver(const widgets::KeyInput& input, std::uint32_t key, std::uint32_t serial);
  // Whether a held key repeats: as the keymap says, or, without one, every key but the
  // modifiers.
  bool Repeats(std::uint32_t key);
  void StartRepeat(std::uint32_t key, std::uint32_t serial);
  void StopRepeat();
  void RepeatKey();
  // Shows the cursor at the scale of the window under the pointer.
  void SetCursor();

  Connection& connection_;
  wl_seat* seat_;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  TopLevel* pointer_focus_ = nullptr;
  TopLevel* keyboard_focus_ = nullptr;
  std::uint32_t pointer_serial_ = 0;  // of the last enter, which setting the cursor needs
  // The pointer's image, made when the pointer first comes over a window.
  std::unique_ptr<Cursor> cursor_;
#if CARPET_CURSOR_SHAPE
  // Where the compositor has cursors of its own, the pointer shows its default one instead.
  wp_cursor_shape_device_v1* cursor_shape_ = nullptr;
#endif
  // libxkbcommon, opened when the first keymap compiles, and the context of the keymaps.
  std::unique_ptr<XkbLibrary> xkb_library_;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;
  // The compositor's newest keymap, not compiled yet: its file and length.
  int keymap_file_ = -1;
  std::uint32_t keymap_size_ = 0;
  struct Modifiers {
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
  } modifiers_;
  // Without a keymap, Shift and Control as the keys held down say.
  int shift_down_ = 0, control_down_ = 0;
  // The compositor repeats no key: we do, at its rate (keys a second; 0 is none) after its
  // delay, for the last key pressed that repeats, while it is held.
  int repeat_rate_ = 0, repeat_delay_ms_ = 0;
  std::uint32_t repeat_key_ = 0, repeat_serial_ = 0;
  std::unique_ptr<loop::Watch> repeat_timer_;  // the next repeat's; none while none is due
  Clock::time_point repeat_due_;
  // The touch screen: its first touch point works the buttons as the left button does, and
  // what a frame of events says is acted on at the frame's end.
  wl_touch* touch_ = nullptr;
  bool touch_held_ = false;  // a touch point is down, touch_id_
  std::int32_t touch_id_ = 0;
  TopLevel* touch_focus_ = nullptr;
  struct TouchFrame {
    bool down = false, moved = false, up = false;
    double x = 0, y = 0;
  } touch_frame_;
  std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace platform::wayland
