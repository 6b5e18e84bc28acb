#include "wl_seat.h"

#include <linux/input-event-codes.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/fontconfig/fontconfig_setup.h"
#include "platform/widgets/keys.h"
#include "wl_clipboard.h"
#include "wl_connection.h"
#include "wl_toplevel.h"

namespace platform::wayland {

namespace {

Seat* Self(void* data) {
  return static_cast<Seat*>(data);
}

// libwayland ends the program when an event arrives whose handler is null, so events of no use
// here, such as the seat's name, still get an empty one.
const wl_seat_listener kSeatListener{
    .capabilities = [](void* data, wl_seat*,
                       std::uint32_t capabilities) { Self(data)->OnCapabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

// libwayland keeps the table's address, not a copy, so a table has to outlive the proxies it
// serves. The wheel's events have empty handlers: scrolling does nothing.
const wl_pointer_listener kPointerListener{
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
          // Positions come in 24.8 fixed point: a raw 2688 is 2688 / 256 = 10.5 logical pixels.
          Self(data)->OnPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .leave = [](void* data, wl_pointer*, std::uint32_t,
                wl_surface*) { Self(data)->OnPointerLeave(); },
    .motion =
        [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
          Self(data)->OnPointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .button =
        [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
           std::uint32_t state) {
          Self(data)->OnPointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
#ifdef WL_POINTER_AXIS_RELATIVE_DIRECTION_SINCE_VERSION
    .axis_relative_direction = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
#endif
};

const wl_keyboard_listener kKeyboardListener{
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, int fd,
                 std::uint32_t size) { Self(data)->OnKeymap(format, fd, size); },
    .enter = [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface,
                wl_array* keys) { Self(data)->OnKeyboardEnter(surface, keys); },
    .leave = [](void* data, wl_keyboard*, std::uint32_t,
                wl_surface*) { Self(data)->OnKeyboardLeave(); },
    .key =
        [](void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key,
           std::uint32_t state) {
          Self(data)->OnKey(serial, key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
        },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked,
           std::uint32_t group) { Self(data)->OnModifiers(depressed, latched, locked, group); },
    .repeat_info = [](void* data, wl_keyboard*, std::int32_t rate,
                      std::int32_t delay) { Self(data)->OnRepeatInfo(rate, delay); },
};

const wl_touch_listener kTouchListener{
    .down =
        [](void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface,
           std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
          Self(data)->OnTouchDown(surface, id, wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .up = [](void* data, wl_touch*, std::uint32_t, std::uint32_t,
             std::int32_t id) { Self(data)->OnTouchUp(id); },
    .motion =
        [](void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
          Self(data)->OnTouchMotion(id, wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .frame = [](void* data, wl_touch*) { Self(data)->OnTouchFrame(); },
    .cancel = [](void* data, wl_touch*) { Self(data)->OnTouchCancel(); },
    .shape = [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    .orientation = [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},
};

// The fastest repeat rate taken from a compositor, keys a second.
constexpr std::int32_t kMaxRepeatRate = 1000;

// The room left that compiling a keymap asks for: xkbcommon does not survive running out of memory
// while it compiles.
constexpr unsigned long long kKeymapRoom = 128ull << 20;

bool IsModifier(std::uint32_t key) {
  switch (key) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
    case KEY_LEFTALT:
    case KEY_RIGHTALT:
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA:
    case KEY_CAPSLOCK:
    case KEY_NUMLOCK:
      return true;
    default:
      return false;
  }
}

// The letter of a shortcut on key (an xkb key code), matched by the key: its first-level symbol
// in each of the keymap's groups, then its evdev code.
widgets::Key ShortcutOfKey(xkb_keymap* keymap, xkb_keycode_t key) {
  std::uint32_t symbols[4] = {};
  const xkb_layout_index_t groups =
      std::min<xkb_layout_index_t>(xkb_keymap_num_layouts_for_key(keymap, key), 4);
  for (xkb_layout_index_t group = 0; group < groups; ++group) {
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms) >= 1) {
      symbols[group] = syms[0];
    }
  }
  return widgets::ShortcutLetter({symbols, groups}, key - 8);
}

}  // namespace

std::unique_ptr<ConnectedSeat> MakeSeat(Connection& connection, wl_seat* seat) {
  return std::make_unique<Seat>(connection, seat);
}

Seat::Seat(Connection& connection, wl_seat* seat) : connection_(connection), seat_(seat) {
  wl_seat_add_listener(seat_, &kSeatListener, this);
}

Seat::~Seat() {
  clipboard_.reset();
  StopRepeat();
  cursor_.reset();
#if CARPET_CURSOR_SHAPE
  if (cursor_shape_) wp_cursor_shape_device_v1_destroy(cursor_shape_);
#endif
  if (keymap_file_ >= 0) close(keymap_file_);
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (pointer_) wl_pointer_release(pointer_);
  if (keyboard_) wl_keyboard_release(keyboard_);
  if (touch_) wl_touch_release(touch_);
  wl_seat_release(seat_);
}

void Seat::Forget(ConnectedWindow* top_level) {
  if (pointer_focus_ == top_level) pointer_focus_ = nullptr;
  if (keyboard_focus_ == top_level) {
    keyboard_focus_ = nullptr;
    StopRepeat();
  }
  if (touch_focus_ == top_level) touch_focus_ = nullptr;
}

void Seat::OnCapabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  const bool touch = capabilities & WL_SEAT_CAPABILITY_TOUCH;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
#if CARPET_CURSOR_SHAPE
    if (wp_cursor_shape_manager_v1* shapes = connection_.cursor_shape_manager()) {
      cursor_shape_ = wp_cursor_shape_manager_v1_get_pointer(shapes, pointer_);
    }
#endif
  } else if (!pointer && pointer_) {
    OnPointerLeave();
#if CARPET_CURSOR_SHAPE
    if (cursor_shape_) wp_cursor_shape_device_v1_destroy(cursor_shape_);
    cursor_shape_ = nullptr;
#endif
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_) {
    OnKeyboardLeave();
    wl_keyboard_release(keyboard_);
    keyboard_ = nullptr;
  }
  if (touch && !touch_) {
    touch_ = wl_seat_get_touch(seat_);
    wl_touch_add_listener(touch_, &kTouchListener, this);
  } else if (!touch && touch_) {
    OnTouchCancel();
    wl_touch_release(touch_);
    touch_ = nullptr;
  }
}

void Seat::OnKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  // The held key may mean another key under the new keymap.
  StopRepeat();
  // A keymap is a file at least as long as the compositor says: a mapping past its end would
  // end the program at the first read there.
  struct stat file {};
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || fstat(fd, &file) != 0 ||
      file.st_size < static_cast<off_t>(size)) {
    close(fd);
    return;
  }
  // Opening libxkbcommon and compiling a keymap take milliseconds and most of a megabyte, which
  // a person working with the pointer never needs: the file is kept, and compiled when a key
  // first comes. Until then the newest keymap is the one that counts.
  if (keymap_file_ >= 0) close(keymap_file_);
  keymap_file_ = fd;
  keymap_size_ = size;
}

xkb_state* Seat::KeyboardState() {
  if (keymap_file_ < 0) return xkb_state_;
  CompileKeymap();
  // The modifiers as they came while the file waited, for the new keymap's state, or for the one
  // before when the new one did not compile.
  const Modifiers& m = modifiers_;
  if (xkb_state_) {
    xkb_state_update_mask(xkb_state_, m.depressed, m.latched, m.locked, 0, 0, m.group);
  }
  return xkb_state_;
}

void Seat::CompileKeymap() {
  const int fd = std::exchange(keymap_file_, -1);
  // xkbcommon crashes when an allocation fails while it compiles; with little room left, the
  // keys go on with the keymap they had, or without one.
  void* text = fontconfig::RoomInAddressSpace(kKeymapRoom)
                   ? mmap(nullptr, keymap_size_, PROT_READ, MAP_PRIVATE, fd, 0)
                   : MAP_FAILED;
  close(fd);
  if (text == MAP_FAILED) return;
  // Without libxkbcommon, the keys go without a keymap.
  if (!xkb_library_) {
    try {
      xkb_library_ = std::make_unique<XkbLibrary>();
    } catch (const std::exception&) {
      munmap(text, keymap_size_);
      return;
    }
  }
  if (!xkb_) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      xkb_ ? xkb_keymap_new_from_buffer(xkb_, static_cast<const char*>(text),
                                        strnlen(static_cast<const char*>(text), keymap_size_),
                                        XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
           : nullptr;
  munmap(text, keymap_size_);
  // The compiler's parse trees, a few times the keymap's size, are freed by now: their pages go
  // back rather than staying resident.
  malloc_trim(0);
  if (!keymap) return;
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  xkb_state_ = xkb_state_new(keymap_);
}

void Seat::OnKeyboardEnter(wl_surface* surface, const wl_array* keys) {
  shift_down_ = control_down_ = 0;
  if (keys) {
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i) TrackModifiers(key[i], true);
  }
  keyboard_focus_ =
      IsOurs(surface) ? static_cast<TopLevel*>(wl_surface_get_user_data(surface)) : nullptr;
  if (keyboard_focus_) keyboard_focus_->SetWindowFocused(true);
}

void Seat::OnKeyboardLeave() {
  StopRepeat();
  if (keyboard_focus_) keyboard_focus_->SetWindowFocused(false);
  keyboard_focus_ = nullptr;
}

void Seat::TrackModifiers(std::uint32_t key, bool pressed) {
  switch (key) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
      // Left and right count together: with both Shifts down the count is 2, and letting one go
      // leaves 1, still shifted. A release whose press was not seen stops at 0.
      shift_down_ = std::max(0, shift_down_ + (pressed ? 1 : -1));
      break;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL:
      control_down_ = std::max(0, control_down_ + (pressed ? 1 : -1));
      break;
    default:
      break;
  }
}

widgets::KeyInput Seat::Translate(std::uint32_t key, bool pressed) {
  xkb_state* state = KeyboardState();
  if (!state) {
    // No keymap (refused, failed to compile short of memory, or no libxkbcommon): the keys
    // still work by their place on a standard keyboard.
    widgets::KeyInput input = widgets::KeyOfSymbol(widgets::UsSymbolOfCode(key), pressed,
                                                   shift_down_ > 0, control_down_ > 0);
    if (input.key == widgets::Key::kOther) input.key = widgets::ShortcutLetter({}, key);
    return input;
  }
  // Wayland key codes are evdev codes; xkb's are 8 higher, as in X. The symbol is the one the
  // modifiers give: Shift+Tab comes as ISO_Left_Tab.
  widgets::KeyInput input = widgets::KeyOfSymbol(
      xkb_state_key_get_one_sym(state, key + 8), pressed,
      xkb_state_mod_name_is_active(state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0,
      xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0);
  // A letter goes by the key, whatever the layout in use writes on it.
  if (input.key == widgets::Key::kOther) input.key = ShortcutOfKey(keymap_, key + 8);
  return input;
}

namespace {

// A key as a screen reader is told of it, in X's terms (xkb's are X's): the symbol the modifiers
// give, the keycode, the modifier mask, and the time on the monotonic clock.
atspi::KeyEvent AccessibleKey(xkb_state* state, std::uint32_t key, bool pressed) {
  std::uint32_t modifiers = 0;
  static constexpr std::pair<const char*, std::uint32_t> kMasks[] = {
      {XKB_MOD_NAME_SHIFT, 1u << 0}, {XKB_MOD_NAME_CAPS, 1u << 1}, {XKB_MOD_NAME_CTRL, 1u << 2},
      {XKB_MOD_NAME_ALT, 1u << 3},   {XKB_MOD_NAME_NUM, 1u << 4},  {XKB_MOD_NAME_LOGO, 1u << 6}};
  for (const auto& [name, mask] : kMasks) {
    if (xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0) modifiers |= mask;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return {pressed, xkb_state_key_get_one_sym(state, key + 8), key + 8, modifiers,
          static_cast<std::uint32_t>(milliseconds)};
}

}  // namespace

void Seat::OnKey(std::uint32_t serial, std::uint32_t key, bool pressed) {
  TrackModifiers(key, pressed);
  const widgets::KeyInput input = Translate(key, pressed);
  if (pressed && repeat_rate_ > 0 && Repeats(key)) {
    StartRepeat(key, serial);
  } else if (!pressed && key == repeat_key_) {
    StopRepeat();
  }
  Deliver(input, key, serial);
}

void Seat::Deliver(const widgets::KeyInput& input, std::uint32_t key, std::uint32_t serial) {
  if (!keyboard_focus_ || connection_.Blocked(keyboard_focus_)) return;
  // A screen reader hears the key first, and may take it.
  xkb_state* state = KeyboardState();
  if (state && connection_.accessibility().OfferKey(AccessibleKey(state, key, input.pressed))) {
    return;
  }
  keyboard_focus_->OnKey(input, serial);
}

void Seat::OnRepeatInfo(std::int32_t rate, std::int32_t delay) {
  repeat_rate_ = std::clamp(rate, 0, kMaxRepeatRate);
  repeat_delay_ms_ = std::max(0, delay);
  if (repeat_rate_ == 0) StopRepeat();
}

bool Seat::Repeats(std::uint32_t key) {
  if (KeyboardState()) return xkb_keymap_key_repeats(keymap_, key + 8) != 0;
  return !IsModifier(key);
}

void Seat::StartRepeat(std::uint32_t key, std::uint32_t serial) {
  StopRepeat();
  repeat_key_ = key;
  repeat_serial_ = serial;
  repeat_due_ = Clock::now() + std::chrono::milliseconds(repeat_delay_ms_);
  repeat_timer_ = connection_.loop().AddTimer(repeat_due_, [this] { RepeatKey(); });
}

void Seat::StopRepeat() {
  repeat_timer_.reset();
  repeat_key_ = 0;
}

void Seat::RepeatKey() {
  // At the rate from the last repeat, but a loop held up sends no burst to catch up.
  const auto interval = std::chrono::nanoseconds(std::chrono::seconds(1)) / repeat_rate_;
  const auto now = Clock::now();
  repeat_due_ += interval;
  if (repeat_due_ < now) repeat_due_ = now + interval;
  repeat_timer_->SetDeadline(repeat_due_);
  // A repeated press is a press like the first, as an X server's repeats are: the screen reader
  // hears it too.
  Deliver(Translate(repeat_key_, true), repeat_key_, repeat_serial_);
}

void Seat::OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group) {
  // Kept for a keymap not compiled yet.
  modifiers_ = {depressed, latched, locked, group};
  if (xkb_state_ && keymap_file_ < 0) {
    xkb_state_update_mask(xkb_state_, depressed, latched, locked, 0, 0, group);
  }
}

void Seat::OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  pointer_serial_ = serial;
  pointer_focus_ =
      IsOurs(surface) ? static_cast<TopLevel*>(wl_surface_get_user_data(surface)) : nullptr;
  if (!pointer_focus_) return;
  // A client has to set the cursor after each enter, so this happens for a blocked window too.
  SetCursor();
  if (!connection_.Blocked(pointer_focus_)) pointer_focus_->PointerMotion(x, y);
}

void Seat::ScaleChanged(ConnectedWindow* top_level) {
  if (top_level == pointer_focus_) SetCursor();
}

void Seat::SetCursor() {
#if CARPET_CURSOR_SHAPE
  if (cursor_shape_) {
    // Drawn by the compositor at any scale, as every other window's.
    wp_cursor_shape_device_v1_set_shape(cursor_shape_, pointer_serial_,
                                        WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT);
    return;
  }
#endif
  if (!cursor_) cursor_ = std::make_unique<Cursor>(connection_);
  // The theme is loaded only once the first frame is out; the arrow serves until then. At a
  // whole scale at least the window's: at a fractional one the compositor scales it down.
  cursor_->Show(pointer_, pointer_serial_, pointer_focus_->scale().Ceil(),
                connection_.frame_shown());
}

// Unlike motion, the leave reaches a blocked top-level too. The focus may be null here, as when
// the pointer was over a surface that is not ours.
void Seat::OnPointerLeave() {
  if (pointer_focus_) pointer_focus_->PointerLeave();
  pointer_focus_ = nullptr;
}

void Seat::OnPointerMotion(double x, double y) {
  if (pointer_focus_ && cursor_ && cursor_->WantsTheme() && connection_.frame_shown()) {
    SetCursor();
  }
  if (pointer_focus_ && !connection_.Blocked(pointer_focus_)) pointer_focus_->PointerMotion(x, y);
}

void Seat::OnPointerButton(std::uint32_t button, bool pressed) {
  // Only the left button counts. Wayland sends no position with it; the top-level has that from
  // the last PointerMotion.
  if (button != BTN_LEFT) return;
  if (pointer_focus_ && !connection_.Blocked(pointer_focus_)) {
    pointer_focus_->PointerButton(pressed);
  }
}

void Seat::OnTouchDown(wl_surface* surface, std::int32_t id, double x, double y) {
  // Only the first touch point works the buttons; the others go unseen until it is lifted.
  if (touch_held_) return;
  touch_held_ = true;
  touch_id_ = id;
  touch_focus_ =
      IsOurs(surface) ? static_cast<TopLevel*>(wl_surface_get_user_data(surface)) : nullptr;
  touch_frame_ = {.down = true, .x = x, .y = y};
}

void Seat::OnTouchMotion(std::int32_t id, double x, double y) {
  if (!touch_held_ || id != touch_id_) return;
  touch_frame_.moved = true;
  touch_frame_.x = x;
  touch_frame_.y = y;
}

void Seat::OnTouchUp(std::int32_t id) {
  if (!touch_held_ || id != touch_id_) return;
  touch_frame_.up = true;
}

void Seat::OnTouchFrame() {
  const TouchFrame frame = touch_frame_;
  touch_frame_ = {};
  TopLevel* target = touch_focus_;
  if (frame.up) {
    touch_held_ = false;
    touch_focus_ = nullptr;
  }
  if (!target || connection_.Blocked(target)) return;
  // A touch acts as the left button where the finger is; a finger has no hover, so the look
  // goes back to normal once it is lifted.
  if (frame.down || frame.moved) target->PointerMotion(frame.x, frame.y);
  if (frame.down) target->PointerButton(true);
  if (frame.up) {
    target->PointerButton(false);
    target->PointerLeave();
  }
}

void Seat::OnTouchCancel() {
  // The compositor took the touch for itself: the press lets go without a click.
  TopLevel* target = touch_focus_;
  touch_frame_ = {};
  touch_held_ = false;
  touch_focus_ = nullptr;
  if (target && !connection_.Blocked(target)) target->PointerCancel();
}

void Seat::SetClipboard(std::string text, std::uint32_t serial) {
  // Without a data device manager there is no clipboard to offer to, and the text is dropped. The
  // Clipboard is made at the first copy and kept until the seat goes.
  if (!connection_.data_device_manager()) return;
  if (!clipboard_) clipboard_ = std::make_unique<Clipboard>(connection_, seat_);
  clipboard_->Offer(std::move(text), serial);
}

}  // namespace platform::wayland
