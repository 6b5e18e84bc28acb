// The connection to the compositor: its globals, the seat's pointer and keyboard, the outputs'
// scales, the one error path and the event loop. Also the Display of the platform interface.
#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/backends.h"
#include "platform/fontconfig/fontconfig_setup.h"
#include "text/escape.h"
#include "wl_internal.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace platform::wayland {

namespace {

Connection* Self(void* data) {
  return static_cast<Connection*>(data);
}

// One listener per interface, as the listeners' C signatures want them; each passes the event on
// to the connection.
const wl_registry_listener kRegistryListener{
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
       std::uint32_t version) { Self(data)->OnGlobal(registry, name, interface, version); },
    [](void* data, wl_registry*, std::uint32_t name) { Self(data)->OnGlobalRemove(name); }};

const xdg_wm_base_listener kWmBaseListener{
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};

const wl_seat_listener kSeatListener{[](void* data, wl_seat*, std::uint32_t capabilities) {
                                       Self(data)->OnSeatCapabilities(capabilities);
                                     },
                                     [](void*, wl_seat*, const char*) {}};

const wl_output_listener kOutputListener{
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
       const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void* data, wl_output* output) { Self(data)->OnOutputDone(output); },
    [](void* data, wl_output* output, std::int32_t scale) {
      Self(data)->OnOutputScale(output, scale);
    },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {}};

const wl_pointer_listener kPointerListener{
    [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
       wl_fixed_t y) {
      Self(data)->OnPointerEnter(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface* surface) {
      Self(data)->OnPointerLeave(surface);
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
      Self(data)->OnPointerMotion(wl_fixed_to_double(x), wl_fixed_to_double(y));
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
       std::uint32_t state) {
      Self(data)->OnPointerButton(button, state == WL_POINTER_BUTTON_STATE_PRESSED);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    [](void*, wl_pointer*) {},
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {}};

const wl_keyboard_listener kKeyboardListener{
    [](void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
      Self(data)->OnKeymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
      Self(data)->OnKeyboardEnter(surface);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface) {
      Self(data)->OnKeyboardLeave(surface);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) { Self(data)->OnKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED); },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
       std::uint32_t locked,
       std::uint32_t group) { Self(data)->OnModifiers(depressed, latched, locked, group); },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};

void HandleDecorError(libdecor*, libdecor_error, const char* message) {
  Fatal(std::string("window frames (libdecor): ") + (message ? message : "unknown error"));
}
libdecor_interface kDecorInterface = [] {
  libdecor_interface i{};
  i.error = HandleDecorError;
  return i;
}();

// The arrow: X is its outline, o its inside, the rest is clear.
constexpr const char* kArrow[] = {"X           ", "XX          ", "XoX         ", "XooX        ",
                                  "XoooX       ", "XooooX      ", "XoooooX     ", "XooooooX    ",
                                  "XoooooooX   ", "XooooooooX  ", "XoooooooooX ", "XooooooXXXXX",
                                  "XoooXooX    ", "XooXXooX    ", "XoX  XooX   ", "XX   XooX   ",
                                  "X     XooX  ", "      XooX  ", "       XX   "};

std::unique_ptr<Buffer> MakeArrow(wl_shm* shm) {
  constexpr int kWidth = 12, kHeight = sizeof kArrow / sizeof kArrow[0];
  std::unique_ptr<Buffer> buffer = Buffer::Create(shm, kWidth, kHeight, WL_SHM_FORMAT_ARGB8888);
  if (!buffer) return nullptr;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const char c = kArrow[y][x];
      buffer->image().pixels[y * kWidth + x] = c == 'X' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
    }
  }
  return buffer;
}

// libwayland's own lines go unwritten: it writes one for a protocol error, and the connection's
// failure then ends the program with a line of ours that names the error.
void DropLibwaylandLog(const char*, va_list) {}

// Where wl_display_connect looks: WAYLAND_DISPLAY, else wayland-0.
std::string SocketName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name ? name : "wayland-0";
}

}  // namespace

std::shared_ptr<Connection> Connection::Open() {
  // A socket name that is not a path lives in XDG_RUNTIME_DIR; without it libwayland would print
  // a line of its own before failing.
  const char* socket_fd = std::getenv("WAYLAND_SOCKET");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((!socket_fd || !*socket_fd) && !SocketName().starts_with('/') && (!runtime || !*runtime)) {
    throw std::runtime_error("cannot connect to the Wayland compositor " +
                             text::Quoted(SocketName()) + ": XDG_RUNTIME_DIR is not set");
  }
  wl_log_set_handler_client(DropLibwaylandLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    const int error = errno;
    throw std::runtime_error("cannot connect to the Wayland compositor " +
                             text::Quoted(SocketName()) + ": " + std::strerror(error));
  }
  std::shared_ptr<Connection> connection(new Connection(display));
  // The globals, then the first events of the seat and the outputs that bound them.
  if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0) {
    connection->ConnectionFailed();
  }
  std::string missing;
  if (!connection->compositor_) missing = "wl_compositor 4";
  if (!connection->shm_) missing = "wl_shm";
  if (!connection->wm_base_) missing = "xdg_wm_base";
  if (!missing.empty()) {
    throw std::runtime_error("the Wayland compositor " + text::Quoted(connection->name_) +
                             " does not offer " + missing);
  }
  return connection;
}

Connection::Connection(wl_display* display) : display_(display), name_(SocketName()) {
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
}

Connection::~Connection() {
  // Finishing fontconfig under libdecor's plugin, which keeps its caches, fails an assertion.
  if (font_ && decor_) font_->ShareFontconfig();
  font_.reset();
  if (decor_) libdecor_unref(decor_);
  if (cursor_surface_) wl_surface_destroy(cursor_surface_);
  cursor_.reset();
  KeyboardState();
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (pointer_) wl_pointer_release(pointer_);
  if (keyboard_) wl_keyboard_release(keyboard_);
  if (seat_) wl_seat_release(seat_);
  for (const Output& output : outputs_) wl_output_release(output.output);
  if (decoration_manager_) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (wm_base_) xdg_wm_base_destroy(wm_base_);
  if (shm_) wl_shm_destroy(shm_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

void Connection::OnGlobal(wl_registry* registry, std::uint32_t name, std::string_view interface,
                          std::uint32_t version) {
  auto bind = [&](const wl_interface* type, std::uint32_t want) {
    return wl_registry_bind(registry, name, type, std::min(version, want));
  };
  if (interface == wl_compositor_interface.name && version >= 4) {
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (interface == wl_shm_interface.name) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (interface == xdg_wm_base_interface.name) {
    wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(wm_base_, &kWmBaseListener, this);
  } else if (interface == zxdg_decoration_manager_v1_interface.name) {
    decoration_manager_ =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (interface == wl_seat_interface.name && !seat_ && version >= 5) {
    // One seat is the user; the pointer's and keyboard's release requests need version 3,
    // wl_pointer.frame version 5.
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(seat_, &kSeatListener, this);
  } else if (interface == wl_output_interface.name && version >= 3) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
    outputs_.push_back({name, output});
    wl_output_add_listener(output, &kOutputListener, this);
  }
}

void Connection::OnGlobalRemove(std::uint32_t name) {
  const auto it = std::find_if(outputs_.begin(), outputs_.end(),
                               [&](const Output& o) { return o.name == name; });
  if (it == outputs_.end()) return;
  wl_output* gone = it->output;
  outputs_.erase(it);
  for (TopLevel* top_level : top_levels_) top_level->OnSurfaceLeave(gone);
  wl_output_release(gone);
}

void Connection::OnOutputScale(wl_output* output, std::int32_t scale) {
  for (Output& o : outputs_) {
    if (o.output == output) o.pending_scale = std::max(1, scale);
  }
}

void Connection::OnOutputDone(wl_output* output) {
  bool changed = false;
  for (Output& o : outputs_) {
    if (o.output == output && o.scale != o.pending_scale) {
      o.scale = o.pending_scale;
      changed = true;
    }
  }
  if (changed) {
    for (TopLevel* top_level : top_levels_) top_level->OutputsChanged();
  }
}

int Connection::ScaleOf(const std::vector<wl_output*>& outputs) const {
  int scale = 1;
  for (const Output& o : outputs_) {
    if (outputs.empty() || std::find(outputs.begin(), outputs.end(), o.output) != outputs.end()) {
      scale = std::max(scale, o.scale);
    }
  }
  return scale;
}

void Connection::OnSeatCapabilities(std::uint32_t capabilities) {
  const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  if (pointer && !pointer_) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_) {
    OnPointerLeave(nullptr);
    wl_pointer_release(pointer_);
    pointer_ = nullptr;
  }
  if (keyboard && !keyboard_) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_) {
    OnKeyboardLeave(nullptr);
    wl_keyboard_release(keyboard_);
    keyboard_ = nullptr;
  }
}

namespace {

// The room a keymap compiling on a thread of its own takes at most: its stack and malloc arena.
constexpr unsigned long long kKeymapRoom = 128ull << 20;

xkb_keysym_t KeyWithoutKeymap(std::uint32_t key) {
  switch (key) {
    case KEY_ENTER:
      return XKB_KEY_Return;
    case KEY_KPENTER:
      return XKB_KEY_KP_Enter;
    case KEY_ESC:
      return XKB_KEY_Escape;
    case KEY_SPACE:
      return XKB_KEY_space;
    case KEY_TAB:
      return XKB_KEY_Tab;
    default:
      return XKB_KEY_NoSymbol;
  }
}

}  // namespace

void Connection::OnKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return;
  std::string keymap(static_cast<const char*>(text), size - 1);
  munmap(text, size);
  // Compiling a keymap would hold up the window, which is being made when the keymap comes: it
  // compiles on a thread of its own until a key needs it. The context is the thread's alone.
  KeyboardState();
  // xkbcommon crashes when an allocation fails while it compiles; with little room left, the
  // keys go without a keymap.
  if (!fontconfig::RoomInAddressSpace(kKeymapRoom)) return;
  keymap_thread_ = std::thread([this, keymap = std::move(keymap)] {
    pending_keymap_ = xkb_keymap_new_from_buffer(
        xkb_, keymap.data(), keymap.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  });
}

xkb_state* Connection::KeyboardState() {
  if (!keymap_thread_.joinable()) return xkb_state_;
  keymap_thread_.join();
  if (!pending_keymap_) return xkb_state_;
  if (xkb_state_) xkb_state_unref(xkb_state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = pending_keymap_;
  pending_keymap_ = nullptr;
  xkb_state_ = xkb_state_new(keymap_);
  const Modifiers& m = modifiers_;
  if (xkb_state_)
    xkb_state_update_mask(xkb_state_, m.depressed, m.latched, m.locked, 0, 0, m.group);
  return xkb_state_;
}

TopLevel* Connection::Find(wl_surface* surface) const {
  for (TopLevel* top_level : top_levels_) {
    if (top_level->surface() == surface) return top_level;
  }
  return nullptr;  // not ours: a frame's surface, or one already gone
}

TopLevel* Connection::InputTarget(wl_surface* surface) const {
  TopLevel* top_level = Find(surface);
  return top_level && !Blocked(top_level) ? top_level : nullptr;
}

void Connection::OnKeyboardEnter(wl_surface* surface) {
  keyboard_focus_ = Find(surface);
  if (keyboard_focus_) keyboard_focus_->KeyboardFocus(true);
}

void Connection::OnKeyboardLeave(wl_surface*) {
  if (keyboard_focus_) keyboard_focus_->KeyboardFocus(false);
  keyboard_focus_ = nullptr;
}

void Connection::OnKey(std::uint32_t key, bool pressed) {
  if (!keyboard_focus_ || Blocked(keyboard_focus_)) return;
  xkb_state* state = KeyboardState();
  if (!state) {
    // No keymap (it failed to compile, short of memory): the keys that answer and move between
    // buttons still work, by their place on a standard keyboard.
    if (const xkb_keysym_t sym = KeyWithoutKeymap(key)) keyboard_focus_->Key(sym, pressed, false);
    return;
  }
  // Wayland key codes are evdev codes; xkb's are 8 higher, as in X.
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key + 8);
  const bool shift =
      xkb_state_mod_name_is_active(state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
  keyboard_focus_->Key(sym, pressed, shift);
}

void Connection::OnModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
                             std::uint32_t group) {
  // Kept for a keymap still compiling.
  modifiers_ = {depressed, latched, locked, group};
  if (xkb_state_ && !keymap_thread_.joinable()) {
    xkb_state_update_mask(xkb_state_, depressed, latched, locked, 0, 0, group);
  }
}

void Connection::OnPointerEnter(std::uint32_t serial, wl_surface* surface, double x, double y) {
  pointer_focus_ = Find(surface);
  if (!pointer_focus_) return;
  if (!cursor_) {
    cursor_ = MakeArrow(shm_);
    cursor_surface_ = wl_compositor_create_surface(compositor_);
    if (cursor_) {
      wl_surface_attach(cursor_surface_, cursor_->handle(), 0, 0);
      wl_surface_damage_buffer(cursor_surface_, 0, 0, cursor_->image().width,
                               cursor_->image().height);
      wl_surface_commit(cursor_surface_);
    }
  }
  if (cursor_) wl_pointer_set_cursor(pointer_, serial, cursor_surface_, 0, 0);
  if (!Blocked(pointer_focus_)) pointer_focus_->PointerEnter(x, y);
}

void Connection::OnPointerLeave(wl_surface*) {
  if (pointer_focus_) pointer_focus_->PointerLeave();
  pointer_focus_ = nullptr;
}

void Connection::OnPointerMotion(double x, double y) {
  if (pointer_focus_ && !Blocked(pointer_focus_)) pointer_focus_->PointerMotion(x, y);
}

void Connection::OnPointerButton(std::uint32_t button, bool pressed) {
  if (button != BTN_LEFT) return;
  if (pointer_focus_ && !Blocked(pointer_focus_)) pointer_focus_->PointerButton(pressed);
}

void Connection::Add(TopLevel* top_level) {
  top_levels_.push_back(top_level);
}

void Connection::Remove(TopLevel* top_level) {
  std::erase(top_levels_, top_level);
  if (pointer_focus_ == top_level) pointer_focus_ = nullptr;
  if (keyboard_focus_ == top_level) keyboard_focus_ = nullptr;
  if (modal_ == top_level) modal_ = nullptr;
}

TopLevel* Connection::SetModal(TopLevel* top_level) {
  TopLevel* before = modal_;
  modal_ = top_level;
  return before;
}

bool Connection::Blocked(const TopLevel* top_level) const {
  return modal_ != nullptr && modal_ != top_level;
}

void Connection::Defer(Callback callback) {
  if (callback) deferred_.push_back(std::move(callback));
}

libdecor* Connection::Decorations() {
  if (!decor_) {
    decor_ = libdecor_new(display_, &kDecorInterface);
    if (!decor_) throw std::runtime_error("cannot start libdecor for window frames");
  }
  return decor_;
}

Font& Connection::font() {
  if (!font_) font_ = std::make_unique<Font>();
  return *font_;
}

void Connection::HandleNextEvent() {
  if (deferred_.empty()) {
    if (wl_display_dispatch(display_) < 0) ConnectionFailed();
    // libdecor's plugin has work of its own for the events just read.
    if (decor_ && libdecor_dispatch(decor_, 0) < 0) ConnectionFailed();
  }
  // Whatever is drawn is sent, even when a callback throws: the box that shows the error must
  // not wait for the picture.
  struct CommitAtEnd {
    Connection& connection;
    ~CommitAtEnd() { connection.CommitAll(); }
  } commit{*this};
  while (!deferred_.empty()) {
    Callback callback = std::move(deferred_.front());
    deferred_.pop_front();
    callback();
  }
}

void Connection::CommitAll() {
  for (TopLevel* top_level : top_levels_) top_level->Commit();
  Flush();
}

void Connection::Flush() {
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) ConnectionFailed();
    // The socket is full: wait until the compositor has read some.
    pollfd fd{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&fd, 1, -1) < 0 && errno != EINTR) ConnectionFailed();
  }
}

void Connection::ConnectionFailed() {
  const int error = wl_display_get_error(display_);
  std::string reason;
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    reason = "protocol error " + std::to_string(code) + " on " +
             (interface ? interface->name : "an unknown interface") + "@" + std::to_string(id);
  } else {
    reason = std::strerror(error ? error : EPIPE);
  }
  Fatal("lost the connection to the Wayland compositor " + text::Quoted(name_) + " (" + reason +
        ")");
}

namespace {

class WaylandDisplay final : public platform::Display {
 public:
  WaylandDisplay() : connection_(Connection::Open()) {}

  std::unique_ptr<platform::Window> OpenWindow(WindowParams params) override {
    return MakeWindow(connection_, std::move(params));
  }

  void HandleMessage() override { connection_->HandleNextEvent(); }

  ErrorChoice ShowError(std::string_view title, std::string_view message) override {
    return RunErrorBox(connection_, nullptr, title, message);
  }

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace

// Chosen where a compositor seems to run: WAYLAND_DISPLAY names one, or the default socket is
// there.
extern const Backend kBackend{
    "wayland",
    [] {
      const char* name = std::getenv("WAYLAND_DISPLAY");
      if (name != nullptr && *name != '\0') return true;
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      return runtime != nullptr && *runtime != '\0' &&
             access((std::string(runtime) + "/wayland-0").c_str(), F_OK) == 0;
    },
    []() -> std::unique_ptr<platform::Display> { return std::make_unique<WaylandDisplay>(); }};

}  // namespace platform::wayland
