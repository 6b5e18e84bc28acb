#include "wl_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/fatal/fatal.h"
#include "platform/widgets/look.h"
#include "text/escape.h"

namespace platform::wayland {

namespace {

// How long the compositor may take to answer a round trip while the connection is set up.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);

// Our proxies' tags: only their addresses count.
const char* const kSurfaceTag = "carpet surface";
const char* const kOutputTag = "carpet output";

// wl_compositor 4 for damage in buffer coordinates; 6 tells the surface's preferred scale, where
// libwayland knows of it.
#ifdef WL_SURFACE_PREFERRED_BUFFER_SCALE_SINCE_VERSION
constexpr std::uint32_t kCompositorVersion = 6;
#else
constexpr std::uint32_t kCompositorVersion = 4;
#endif

Connection* Self(void* data) {
  return static_cast<Connection*>(data);
}

const wl_registry_listener kRegistryListener{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) { Self(data)->OnGlobal(registry, name, interface, version); },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { Self(data)->OnGlobalRemove(name); },
};

const xdg_wm_base_listener kWmBaseListener{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_output_listener kOutputListener{
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*, std::int32_t) {},
    .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    .done = [](void* data, wl_output* output) { Self(data)->OnOutputDone(output); },
    .scale = [](void* data, wl_output* output,
                std::int32_t scale) { Self(data)->OnOutputScale(output, scale); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

// A wl_display.sync in flight; the callback is destroyed when it is done or given up.
struct Sync {
  wl_callback* callback;
  ~Sync() {
    if (callback) wl_callback_destroy(callback);
  }
};

const wl_callback_listener kSyncListener{
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
          static_cast<Sync*>(data)->callback = nullptr;
          wl_callback_destroy(callback);
        },
};

// libdecor keeps a pointer to it, not a copy; the slots it keeps for later stay empty.
libdecor_interface kDecorInterface = [] {
  libdecor_interface i{};
  i.error = [](libdecor*, libdecor_error, const char* message) {
    Fatal(std::string("window frames (libdecor): ") + (message ? message : "unknown error"));
  };
  return i;
}();

// libwayland's own lines go unwritten: it writes one for a protocol error, and the connection's
// failure then ends the program with a line of ours that names the error.
void DropLibwaylandLog(const char*, va_list) {}

// Where wl_display_connect looks: WAYLAND_DISPLAY, else wayland-0.
std::string SocketName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name && *name ? name : "wayland-0";
}

// The one way start-up fails: name is the compositor, or empty when there is none to name.
[[noreturn]] void CannotConnect(const std::string& name, const std::string& why) {
  throw std::runtime_error("cannot connect to the Wayland compositor" +
                           (name.empty() ? std::string() : " " + text::Quoted(name)) + ": " + why);
}

// libwayland takes WAYLAND_SOCKET as a connected socket it inherited, before WAYLAND_DISPLAY, and
// fails without a word when it is not one: it is checked first. Throws std::runtime_error.
void CheckSocketVariable(std::string_view value) {
  const auto fail = [&](const char* what) {
    CannotConnect("", "WAYLAND_SOCKET " + text::Quoted(value) + " is " + what);
  };
  int fd = 0;
  if (value.empty() || value.size() > 9 ||
      !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    fail("not a file descriptor");
  }
  for (const char c : value) fd = fd * 10 + (c - '0');
  struct stat status {};
  if (fstat(fd, &status) != 0) fail("not an open file descriptor");
  if (!S_ISSOCK(status.st_mode)) fail("not a socket");
}

// Whether count more file descriptors can be had now, tried as copies of one opened for it.
bool DescriptorsToSpare(int count) {
  const int probe = open("/", O_PATH | O_CLOEXEC);
  if (probe < 0) return false;
  std::vector<int> copies{probe};
  while (std::ssize(copies) < count) {
    const int copy = fcntl(probe, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) break;
    copies.push_back(copy);
  }
  for (const int copy : copies) close(copy);
  return std::ssize(copies) == count;
}

}  // namespace

void TagAsOurs(wl_surface* surface) {
  wl_proxy_set_tag(reinterpret_cast<wl_proxy*>(surface), &kSurfaceTag);
}
void TagAsOurs(wl_output* output) {
  wl_proxy_set_tag(reinterpret_cast<wl_proxy*>(output), &kOutputTag);
}
bool IsOurs(wl_surface* surface) {
  return surface && wl_proxy_get_tag(reinterpret_cast<wl_proxy*>(surface)) == &kSurfaceTag;
}
bool IsOurs(wl_output* output) {
  return output && wl_proxy_get_tag(reinterpret_cast<wl_proxy*>(output)) == &kOutputTag;
}

std::unique_ptr<Connection> Connection::Open() {
  // Taken before any thread starts, and not passed on to the programs this one might start.
  std::string activation_token;
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN")) activation_token = token;
  unsetenv("XDG_ACTIVATION_TOKEN");
  const char* socket_fd = std::getenv("WAYLAND_SOCKET");
  std::string name = SocketName();
  if (socket_fd) {
    CheckSocketVariable(socket_fd);
    name = std::string("WAYLAND_SOCKET=") + socket_fd;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
             !name.starts_with('/') && (!runtime || !*runtime)) {
    // A socket name that is not a path lives in XDG_RUNTIME_DIR; without it libwayland would
    // print a line of its own before failing.
    CannotConnect(name, "XDG_RUNTIME_DIR is not set");
  }
  // Descriptors come and go while the window is made: the connection's socket, the font
  // loader's files, the keymap the compositor sends, a buffer's memory and libwayland's copy of it
  // while it is sent. Without room for them it would fail once it is made, where there is no
  // other back end to turn to.
  const auto too_few_descriptors = [&] {
    CannotConnect(name, std::string("too few file descriptors left for a window (") +
                            std::strerror(EMFILE) + ")");
  };
  if (!DescriptorsToSpare(4)) too_few_descriptors();
  // The font configuration loads meanwhile: libwayland, the round trips, the window and its first
  // configure come before the first caption.
  auto font_loader =
      std::make_unique<fontconfig::FontLoader>(std::int64_t{look::kFontPixelSize} * 100, true);
  auto library = std::make_unique<WaylandLibrary>();
  wl_log_set_handler_client(DropLibwaylandLog);
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    const int error = errno;
    if (error == EMFILE || error == ENFILE) too_few_descriptors();
    CannotConnect(name, std::strerror(error ? error : ECONNREFUSED));
  }
  std::unique_ptr<Connection> connection(
      new Connection(std::move(library), std::move(font_loader), display, name));
  // The globals, then the first events of the seat and the outputs that bound them.
  const auto deadline = Clock::now() + kAnswerTimeout;
  if (!connection->Roundtrip(deadline) || !connection->Roundtrip(deadline)) {
    CannotConnect(
        name, "it did not answer within " + std::to_string(kAnswerTimeout.count()) + " seconds");
  }
  std::string missing;
  if (!connection->compositor_) missing = "wl_compositor 4";
  if (!connection->shm_) missing = "wl_shm";
  if (!connection->wm_base_) missing = "xdg_wm_base";
  if (!missing.empty()) {
    throw std::runtime_error("the Wayland compositor " + text::Quoted(name) + " does not offer " +
                             missing);
  }
  connection->opening_ = false;
  connection->activation_token_ = std::move(activation_token);
  return connection;
}

Connection::Connection(std::unique_ptr<WaylandLibrary> library,
                       std::unique_ptr<fontconfig::FontLoader> font_loader, wl_display* display,
                       std::string name)
    : library_(std::move(library)),
      display_(display),
      name_(std::move(name)),
      font_loader_(std::move(font_loader)) {
  display_watch_ = loop_.Add(wl_display_get_fd(display_), POLLIN, nullptr);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
}

Connection::~Connection() {
  accessibility_.reset();
  seat_.reset();
  font_.reset();
  decor_watch_.reset();
  if (decor_) libdecor_unref(decor_);
  font_loader_.reset();
  for (const Output& output : outputs_) wl_output_release(output.output);
  if (data_device_manager_) wl_data_device_manager_destroy(data_device_manager_);
  if (activation_) xdg_activation_v1_destroy(activation_);
#if CARPET_CURSOR_SHAPE
  if (cursor_shape_manager_) wp_cursor_shape_manager_v1_destroy(cursor_shape_manager_);
#endif
  if (decoration_manager_) zxdg_decoration_manager_v1_destroy(decoration_manager_);
  if (fractional_scale_manager_) wp_fractional_scale_manager_v1_destroy(fractional_scale_manager_);
  if (viewporter_) wp_viewporter_destroy(viewporter_);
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
  if (interface == wl_compositor_interface.name && version >= 4 && !compositor_) {
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, kCompositorVersion));
  } else if (interface == wl_shm_interface.name && !shm_) {
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (interface == xdg_wm_base_interface.name && !wm_base_) {
    wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(wm_base_, &kWmBaseListener, this);
  } else if (interface == zxdg_decoration_manager_v1_interface.name && !decoration_manager_) {
    decoration_manager_ =
        static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (interface == wp_fractional_scale_manager_v1_interface.name &&
             !fractional_scale_manager_) {
    fractional_scale_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1));
  } else if (interface == wp_viewporter_interface.name && !viewporter_) {
    viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (interface == wl_data_device_manager_interface.name && !data_device_manager_) {
    data_device_manager_ =
        static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
  } else if (interface == xdg_activation_v1_interface.name) {
    // Bound only when a launcher gave a token.
    activation_name_ = name;
#if CARPET_CURSOR_SHAPE
  } else if (interface == wp_cursor_shape_manager_v1_interface.name && !cursor_shape_manager_) {
    cursor_shape_manager_ =
        static_cast<wp_cursor_shape_manager_v1*>(bind(&wp_cursor_shape_manager_v1_interface, 1));
#endif
  } else if (interface == wl_seat_interface.name && !seat_ && version >= 5) {
    // One seat is the user; the pointer's and keyboard's release requests need version 3,
    // wl_pointer.frame version 5.
    seat_ = MakeSeat(*this, static_cast<wl_seat*>(bind(&wl_seat_interface, 5)));
  } else if (interface == wl_output_interface.name && version >= 3) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 3));
    TagAsOurs(output);
    outputs_.push_back({name, output});
    wl_output_add_listener(output, &kOutputListener, this);
  }
}

void Connection::OnGlobalRemove(std::uint32_t name) {
  if (name == activation_name_) activation_name_ = 0;
  const auto it = std::find_if(outputs_.begin(), outputs_.end(),
                               [&](const Output& o) { return o.name == name; });
  if (it == outputs_.end()) return;
  wl_output* gone = it->output;
  outputs_.erase(it);
  for (ConnectedWindow* top_level : top_levels_) top_level->OnSurfaceLeave(gone);
  wl_output_release(gone);
}

void Connection::OnOutputScale(wl_output* output, std::int32_t scale) {
  for (Output& o : outputs_) {
    if (o.output == output)
      o.pending_scale = TScale(scale).Ceil();  // held within 1 to 8, as on X11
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
    for (ConnectedWindow* top_level : top_levels_) top_level->OutputsChanged();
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

void Connection::Add(ConnectedWindow* top_level) {
  top_levels_.push_back(top_level);
}

void Connection::Remove(ConnectedWindow* top_level) {
  std::erase(top_levels_, top_level);
  if (seat_) seat_->Forget(top_level);
  if (modal_ == top_level) modal_ = nullptr;
  std::erase_if(deferred_, [top_level](const Deferred& d) { return d.from == top_level; });
}

ConnectedWindow* Connection::SetModal(ConnectedWindow* top_level) {
  ConnectedWindow* before = modal_;
  modal_ = top_level;
  return before;
}

bool Connection::Blocked(const ConnectedWindow* top_level) const {
  return modal_ != nullptr && modal_ != top_level;
}

void Connection::ScaleChanged(ConnectedWindow* top_level) {
  if (seat_) seat_->ScaleChanged(top_level);
}

void Connection::Defer(Callback callback, const ConnectedWindow* from) {
  if (callback) deferred_.push_back({std::move(callback), from});
}

libdecor* Connection::Decorations() {
  if (decor_ || decor_missing_) return decor_;
  // libdecor opens while the font configuration loads, but starts only after: its plugin sets
  // fontconfig up for its titles, never while our loader does.
  try {
    decor_library_ = std::make_unique<DecorLibrary>();
  } catch (const std::runtime_error& error) {
    decor_missing_ = true;
    std::fprintf(stderr, "%s: %s: windows have no frame\n", program_invocation_short_name,
                 error.what());
    return nullptr;
  }
  font();
  decor_ = libdecor_new(display_, &kDecorInterface);
  if (!decor_) throw std::runtime_error("cannot start libdecor for window frames");
  WatchDecorations();
  return decor_;
}

void Connection::WatchDecorations() {
  const int fd = libdecor_get_fd(decor_);
  if (fd == decor_fd_) return;
  decor_fd_ = fd;
  decor_watch_.reset();
  // Where it is the display's, Dispatch runs libdecor after reading the display.
  if (fd < 0 || fd == wl_display_get_fd(display_)) return;
  decor_watch_ = loop_.Add(fd, POLLIN, [this](short) {
    if (libdecor_dispatch(decor_, 0) < 0) ConnectionFailed();
  });
}

Font& Connection::font(std::chrono::milliseconds wait) {
  if (!font_) font_ = Font::Open(*font_loader_, wait);
  return *font_;
}

void Connection::Activate(wl_surface* surface) {
  if (activation_token_.empty()) return;
  if (activation_name_ != 0 && !activation_) {
    activation_ = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry_, activation_name_, &xdg_activation_v1_interface, 1));
  }
  if (activation_) xdg_activation_v1_activate(activation_, activation_token_.c_str(), surface);
  activation_token_.clear();
}

bool Connection::Roundtrip(Clock::time_point deadline) {
  Sync sync{wl_display_sync(display_)};
  wl_callback_add_listener(sync.callback, &kSyncListener, &sync);
  while (sync.callback) {
    if (!Dispatch(deadline)) return false;
  }
  return true;
}

bool Connection::Dispatch(Clock::time_point deadline) {
  // Events already read (by libdecor's plugin, or with the last read) are handled first.
  while (wl_display_prepare_read(display_) != 0) {
    const int dispatched = wl_display_dispatch_pending(display_);
    if (dispatched < 0) ConnectionFailed();
    if (dispatched > 0) return true;
  }
  // From here on, every way out either reads the events or cancels the read.
  if (Flush(deadline) == Flushed::kLate) {
    wl_display_cancel_read(display_);
    return false;
  }
  if (decor_) WatchDecorations();
  // The display's events are read between the wait and the callbacks: no callback runs while a
  // read is prepared, for one may run a loop of its own (a click's error box).
  const int ready = loop_.Poll(deadline);
  if (ready < 0) {
    const int error = errno;
    wl_display_cancel_read(display_);
    ConnectionFailed(error);
  }
  const bool display_ready = display_watch_->revents() != 0;
  if (display_ready) {
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
      ConnectionFailed();
    }
  } else {
    wl_display_cancel_read(display_);
  }
  // libdecor's plugin has work of its own when the display, its descriptor too, has something.
  if (decor_ && display_ready && decor_fd_ == wl_display_get_fd(display_) &&
      libdecor_dispatch(decor_, 0) < 0) {
    ConnectionFailed();
  }
  // Then libdecor's own descriptor, the key repeat, the clipboard's transfers, the bridge, in the
  // order they came. A click a client asked for is deferred as the pointer's is.
  const int ran = loop_.Dispatch();
  return ready > 0 || ran > 0 || Clock::now() < deadline;
}

void Connection::HandleNextEvent() {
  // The first frame is on the screen: only now is any bus asked. Wayland names no bus of its
  // own, so there is no hint.
  if (frame_shown_ && !accessibility_->started()) accessibility_->Start({});
  // The captions' face is matched and open: nothing here asks fontconfig again, and libdecor's
  // plugin, the one library that would, sets it up anew should it start later. Its memory goes
  // once the first frame is out, off the way of the first caption.
  if (frame_shown_ && font_ && font_loader_->loaded() && !decor_library_) font_loader_->Unload();
  if (deferred_.empty()) Dispatch();
  // Whatever is drawn is sent, even when a callback throws: the box that shows the error must
  // not wait for the picture.
  struct CommitAtEnd {
    Connection& connection;
    ~CommitAtEnd() { connection.CommitAll(); }
  } commit{*this};
  while (!deferred_.empty()) {
    Deferred next = std::move(deferred_.front());
    deferred_.pop_front();
    if (next.from && Blocked(next.from)) continue;
    next.callback();
  }
}

void Connection::CommitAll() {
  for (ConnectedWindow* top_level : top_levels_) top_level->Commit();
  Flush();
}

void Connection::Abandon() {
  for (ConnectedWindow* top_level : top_levels_) top_level->Withdraw();
  Flush();
}

void Connection::Flush() {
  if (Flush(Clock::time_point::max()) == Flushed::kGone) {
    // Whatever the compositor said last, before the reason it is gone.
    Dispatch(Clock::now());
    ConnectionFailed();
  }
}

Connection::Flushed Connection::Flush(Clock::time_point deadline) {
  while (wl_display_flush(display_) < 0) {
    if (errno == EPIPE) return Flushed::kGone;
    if (errno != EAGAIN) ConnectionFailed();
    // The socket is full: wait until the compositor has read some. Only the display's
    // descriptor, outside the loop: this is the write of a request, which may come from any
    // callback, and nothing else may run before it is out.
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Flushed::kLate;
      timeout = static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX));
    }
    pollfd fd{wl_display_get_fd(display_), POLLOUT, 0};
    if (poll(&fd, 1, timeout) < 0 && errno != EINTR) ConnectionFailed(errno);
  }
  return Flushed::kAll;
}

std::string Connection::FailureReason() const {
  const int error = wl_display_get_error(display_);
  const wl_interface* interface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
  // Every wl_display.error, also those about wl_display itself, which libwayland reports as
  // EINVAL or ENOMEM rather than EPROTO.
  if (interface) {
    return "protocol error " + std::to_string(code) + " on " + interface->name + "@" +
           std::to_string(id);
  }
  if (error == EPROTO && code != 0) {
    return "protocol error " + std::to_string(code) + " on an object already gone";
  }
  if (error == 0 || error == EPIPE || error == ECONNRESET || error == ENOMEM || error == EMFILE ||
      error == ENFILE) {
    return std::strerror(error ? error : EPIPE);
  }
  // A message that does not decode. libwayland leaves errno as it was for an event its
  // interface does not have, so anything else means this too. A descriptor it should carry may
  // have found no room.
  const int probe = fcntl(wl_display_get_fd(display_), F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) close(probe);
  if (probe < 0 && errno == EMFILE) {
    return "no file descriptor left for what the compositor sent (" +
           std::string(std::strerror(EMFILE)) + ")";
  }
  return "the compositor sent an event the program cannot read";
}

void Connection::ConnectionFailed(int error) {
  const std::string reason = error != 0 ? std::strerror(error) : FailureReason();
  if (opening_) {
    CannotConnect(name_, reason);
  }
  Fatal("lost the connection to the Wayland compositor " + text::Quoted(name_) + " (" + reason +
        ")");
}

}  // namespace platform::wayland
