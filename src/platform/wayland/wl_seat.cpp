#include "wl_seat.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/fontconfig/fontconfig_setup.h"
#include "wl_clipboard.h"
#include "wl_connection.h"
#include "wl_toplevel.h"

namespace platform::wayland {

namespace {

Seat* Self(void* data) {
  return static_cast<Seat*>(data);
}

const wl_seat_listener kSeatListener{
    .capabilities = [](void* data, wl_seat*,
                       std::uint32_t capabilities) { Self(data)->OnCapabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener kPointerListener{
    .enter =
        [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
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
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// The room a keymap compiling on a thread of its own takes at most: its stack and malloc arena.
constexpr unsigned long long kKeymapRoom = 128ull << 20;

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
  Image& image = buffer->image();
  for (int y = 0; y < kArrowHeight; ++y) {
    for (int x = 0; x < kArrowWidth; ++x) {
      const char c = kArrow[y][x];
      const std::uint32_t argb = c == 'X' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
      image.Fill({x * scale, y * scale, (x + 1) * scale, (y + 1) * scale}, argb);
    }
  }
  return buffer;
}

// The keys the widgets know, by their symbols. Shift+Tab comes as ISO_Left_Tab.
widgets::Key KeyOfSymbol(xkb_keysym_t symbol, bool& shift) {
  using widgets::Key;
  switch (symbol) {
    case XKB_KEY_space:
      return Key::kSpace;
    case XKB_KEY_Return:
      return Key::kReturn;
    case XKB_KEY_KP_Enter:
      return Key::kKeypadEnter;
    case XKB_KEY_Escape:
      return Key::kEscape;
    case XKB_KEY_ISO_Left_Tab:
      shift = true;
      return Key::kTab;
    case XKB_KEY_Tab:
      return Key::kTab;
    case XKB_KEY_c:
    case XKB_KEY_C:
      return Key::kC;
    case XKB_KEY_Insert:
      return Key::kInsert;
    default:
      return Key::kOther;
  }
}

// Without a keymap, the keys that answer, move between buttons and copy, by their place on a
// standard keyboard.
widgets::Key KeyOfCode(std::uint32_t key) {
  using widgets::Key;
  switch (key) {
    case KEY_ENTER:
      return Key::kReturn;
    case KEY_KPENTER:
      return Key::kKeypadEnter;
    case KEY_ESC:
      return Key::kEscape;
    case KEY_SPACE:
      return Key::kSpace;
    case KEY_TAB:
      return Key::kTab;
    case KEY_C:
      return Key::kC;
    case KEY_INSERT:
      return Key::kInsert;
    default:
      return Key::kOther;
  }
}

}  // namespace

Seat::Seat(Connection& connection, wl_seat* seat, std::uint32_t name)
    : connection_(connection), seat_(seat), name_(name) {
  wl_seat_add_listener(seat_, &kSeatListener, this);
}

Seat::~Seat() {
  clipboard_.reset();
  if (cursor_surface_) wl_surface_destroy(cursor_surface_);
  cursor_.reset();
  KeyboardState();
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (pointer_) wl_pointer_release(pointer_);
  if (keyboard_) wl_keyboard_release(keyboard_);
  wl_seat_release(seat_);
}

void Seat::Forget(TopLevel* top_level) {
  if (pointer_focus_ == top_level) pointer_focus_ = nullptr;
  if (keyboard_focus_ == top_level) keyboard_focus_ = nullptr;
}

void Seat::OnCapabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_) {
    OnPointerLeave();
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
}

void Seat::OnKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  // A keymap is a file at least as long as the compositor says: a mapping past its end would
  // end the program at the first read there.
  struct stat file {};
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || fstat(fd, &file) != 0 ||
      file.st_size < static_cast<off_t>(size)) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  std::string keymap(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size));
  munmap(text, size);
  // Opening libxkbcommon and compiling a keymap take milliseconds, and the keymap comes while
  // the window is being made: both happen on a thread of its own until a key needs the keymap.
  KeyboardState();
  // xkbcommon crashes when an allocation fails while it compiles; with little room left, the
  // keys go without a keymap.
  if (!fontconfig::RoomInAddressSpace(kKeymapRoom)) return;
  keymap_thread_ = std::thread([this, keymap = std::move(keymap)] {
    // Without libxkbcommon, the keys go without a keymap.
    if (!xkb_library_) {
      try {
        xkb_library_ = std::make_unique<XkbLibrary>();
      } catch (const std::exception&) {
        return;
      }
    }
    if (!xkb_) xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkb_) return;
    pending_keymap_ = xkb_keymap_new_from_buffer(
        xkb_, keymap.data(), keymap.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  });
}

xkb_state* Seat::KeyboardState() {
  if (!keymap_thread_.joinable()) return xkb_state_;
  keymap_thread_.join();
  if (!pending_keymap_) return xkb_state_;
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = pending_keymap_;
  pending_keymap_ = nullptr;
  xkb_state_ = xkb_state_new(keymap_);
  const Modifiers& m = modifiers_;
  if (xkb_state_) {
    xkb_state_update_mask(xkb_state_, m.depressed, m.latched, m.locked, 0, 0, m.group);
  }
  return xkb_state_;
}

void Seat::OnKeyboardEnter(wl_surface* surface, const wl_array* keys) {
  shift_down_ = control_down_ = 0;
  if (keys) {
    const auto* key = static_cast<const std::uint32_t*>(keys->data);
    for (std::size_t i = 0; i < keys->size / sizeof *key; ++i) TrackModifiers(key[i], true);
  }
  keyboard_focus_ =
      IsOurs(surface) ? static_cast<TopLevel*>(wl_surface_get_user_data(surface)) : nullptr;
  if (keyboard_focus_) keyboard_focus_->KeyboardFocus(true);
}

void Seat::OnKeyboardLeave() {
  if (keyboard_focus_) keyboard_focus_->KeyboardFocus(false);
  keyboard_focus_ = nullptr;
}

void Seat::TrackModifiers(std::uint32_t key, bool pressed) {
  switch (key) {
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT:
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
  TrackModifiers(key, pressed);
  xkb_state* state = KeyboardState();
  if (!state) {
    // No keymap (refused, failed to compile short of memory, or no libxkbcommon): the keys
    // still work by their place on a standard keyboard.
    return {KeyOfCode(key), pressed, shift_down_ > 0, control_down_ > 0};
  }
  // Wayland key codes are evdev codes; xkb's are 8 higher, as in X.
  bool shift =
      xkb_state_mod_name_is_active(state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
  const bool control =
      xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
  const widgets::Key translated = KeyOfSymbol(xkb_state_key_get_one_sym(state, key + 8), shift);
  return {translated, pressed, shift, control};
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
  const widgets::KeyInput input = Translate(key, pressed);
  if (!keyboard_focus_ || connection_.Blocked(keyboard_focus_)) return;
  // A screen reader hears the key first, and may take it.
  xkb_state* state = KeyboardState();
  if (state && connection_.accessibility().OfferKey(AccessibleKey(state, key, pressed))) return;
  keyboard_focus_->Key(input, serial);
}

void Seat::OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                       std::uint32_t group) {
  // Kept for a keymap still compiling.
  modifiers_ = {depressed, latched, locked, group};
  if (xkb_state_ && !keymap_thread_.joinable()) {
    xkb_state_update_mask(xkb_state_, depressed, latched, locked, 0, 0, group);
  }
}

void Seat::OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  pointer_serial_ = serial;
  pointer_focus_ =
      IsOurs(surface) ? static_cast<TopLevel*>(wl_surface_get_user_data(surface)) : nullptr;
  if (!pointer_focus_) return;
  SetCursor();
  if (!connection_.Blocked(pointer_focus_)) pointer_focus_->PointerMotion(x, y);
}

void Seat::ScaleChanged(TopLevel* top_level) {
  if (top_level == pointer_focus_) SetCursor();
}

void Seat::SetCursor() {
  const int scale = pointer_focus_->scale();
  if (!cursor_surface_) cursor_surface_ = wl_compositor_create_surface(connection_.compositor());
  if (!cursor_ || cursor_scale_ != scale) {
    std::unique_ptr<Buffer> arrow = MakeArrow(connection_.shm(), scale);
    // Without memory for it, the pointer keeps the arrow it has.
    if (!arrow) return;
    wl_surface_attach(cursor_surface_, arrow->handle(), 0, 0);
    wl_surface_set_buffer_scale(cursor_surface_, scale);
    wl_surface_damage_buffer(cursor_surface_, 0, 0, arrow->image().width, arrow->image().height);
    wl_surface_commit(cursor_surface_);
    cursor_ = std::move(arrow);
    cursor_scale_ = scale;
  }
  // The hot spot is in the surface's own coordinates, logical pixels.
  wl_pointer_set_cursor(pointer_, pointer_serial_, cursor_surface_, 0, 0);
}

void Seat::OnPointerLeave() {
  if (pointer_focus_) pointer_focus_->PointerLeave();
  pointer_focus_ = nullptr;
}

void Seat::OnPointerMotion(double x, double y) {
  if (pointer_focus_ && !connection_.Blocked(pointer_focus_)) pointer_focus_->PointerMotion(x, y);
}

void Seat::OnPointerButton(std::uint32_t button, bool pressed) {
  if (button != BTN_LEFT) return;
  if (pointer_focus_ && !connection_.Blocked(pointer_focus_)) {
    pointer_focus_->PointerButton(pressed);
  }
}

void Seat::SetClipboard(std::string text, std::uint32_t serial) {
  if (!connection_.data_device_manager()) return;
  if (!clipboard_) clipboard_ = std::make_unique<Clipboard>(connection_, seat_);
  clipboard_->Offer(std::move(text), serial);
}

}  // namespace platform::wayland
