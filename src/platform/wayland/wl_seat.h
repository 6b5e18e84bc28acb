// The user's seat: its pointer with our arrow, its keyboard with the compositor's keymap, and its
// clipboard. Input goes to the top-level whose surface it reaches, as the widgets' calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/widgets/input.h"
#include "wl_buffer.h"
#include "wl_library.h"

namespace platform::wayland {

class Clipboard;
class Connection;
class TopLevel;

class Seat {
 public:
  Seat(Connection& connection, wl_seat* seat, std::uint32_t name);
  ~Seat();
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  std::uint32_t global_name() const { return name_; }
  // The top-level is going: input goes to it no more.
  void Forget(TopLevel* top_level);
  // The top-level's scale changed: the arrow over it follows.
  void ScaleChanged(TopLevel* top_level);
  // Offers text on the clipboard, in answer to the input event with serial.
  void SetClipboard(std::string text, std::uint32_t serial);

  // From the listeners.
  void OnCapabilities(std::uint32_t capabilities);
  void OnKeymap(std::uint32_t format, int fd, std::uint32_t size);
  void OnKeyboardEnter(wl_surface* surface, const wl_array* keys);
  void OnKeyboardLeave();
  void OnKey(std::uint32_t serial, std::uint32_t key, bool pressed);
  void OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                   std::uint32_t group);
  void OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y);
  void OnPointerLeave();
  void OnPointerMotion(double x, double y);
  void OnPointerButton(std::uint32_t button, bool pressed);

 private:
  // The keyboard's state once its keymap has compiled; null without one.
  xkb_state* KeyboardState();
  widgets::KeyInput Translate(std::uint32_t key, bool pressed);
  void TrackModifiers(std::uint32_t key, bool pressed);
  // Shows our arrow at the scale of the window under the pointer.
  void SetCursor();

  Connection& connection_;
  wl_seat* seat_;
  std::uint32_t name_;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  TopLevel* pointer_focus_ = nullptr;
  TopLevel* keyboard_focus_ = nullptr;
  std::uint32_t pointer_serial_ = 0;  // of the last enter, which setting the cursor needs
  // The arrow, drawn by us at the window's scale: a cursor theme is read whole for the one
  // image.
  std::unique_ptr<Buffer> cursor_;
  int cursor_scale_ = 0;
  wl_surface* cursor_surface_ = nullptr;
  // libxkbcommon, opened by the first keymap's thread, and the context of the keymaps it
  // compiles: the thread's alone while it runs.
  std::unique_ptr<XkbLibrary> xkb_library_;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkb_state_ = nullptr;
  std::thread keymap_thread_;
  xkb_keymap* pending_keymap_ = nullptr;  // written by keymap_thread_
  struct Modifiers {
    std::uint32_t depressed = 0, latched = 0, locked = 0, group = 0;
  } modifiers_;
  // Without a keymap, Shift and Control as the keys held down say.
  int shift_down_ = 0, control_down_ = 0;
  std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace platform::wayland
