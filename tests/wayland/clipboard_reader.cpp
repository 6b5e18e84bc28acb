/*
 * Acts as a Wayland client that takes the clipboard selection through a small window of its own.
 * The constructor binds the globals, listens on the data device and then maps the window; listener
 * callbacks record what the compositor sends in one shared State. These callbacks run only while
 * the display is dispatched, so both requests for the selection first dispatch until an offer is
 * there. The data itself goes through a pipe, whose writing end is passed on with the request.
 */
#include "clipboard_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "xdg-shell-client-protocol.h"

namespace wl_test {

// The listeners get this object's address as their data pointer, so it must stay in one place
// while the display is connected; the reader keeps it on the heap for its whole life.
struct ClipboardReader::State {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_seat* seat = nullptr;
  wl_data_device_manager* manager = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdg = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  wl_data_device* device = nullptr;
  bool configured = false;
  // The types announced for each live offer. An entry goes when its selection is replaced, and the
  // destructor destroys the offers still listed.
  std::map<wl_data_offer*, std::vector<std::string>> offers;
  // Null while there is no selection; otherwise it is also a key in offers.
  wl_data_offer* selection = nullptr;
  std::vector<int> unread;  // the reading ends of pipes asked into and never read

  // Dispatches until done holds or timeout passes.
  bool DispatchUntil(const std::function<bool()>& done, Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      // Queued requests must leave before the wait, or the compositor could not answer them.
      wl_display_flush(display);
      if (wl_display_dispatch_pending(display) < 0) return false;
      // The events just dispatched may have met the condition; without this check the loop would
      // poll for news it already has.
      if (done()) break;
      const auto left =
          std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now());
      // The rest is cut to whole milliseconds, so 0.4 ms left counts as zero and ends the wait.
      if (left.count() <= 0) return false;
      pollfd fd{wl_display_get_fd(display), POLLIN, 0};
      // Waits at most 50 ms at a time: with 120 ms left it polls for 50, then looks at done and
      // the deadline again.
      if (poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 50))) > 0 &&
          wl_display_dispatch(display) < 0) {
        return false;
      }
    }
    return true;
  }
};

namespace {

using State = ClipboardReader::State;

const wl_registry_listener kRegistry{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          auto* s = static_cast<State*>(data);
          const std::string_view i(interface);
          auto bind = [&](const wl_interface* type, std::uint32_t want) {
            // Binds at the lower of both versions: a compositor object offered at 6 is bound at 4,
            // one offered at 3 stays at 3. Asking for more than is offered is a protocol error.
            return wl_registry_bind(registry, name, type, std::min(version, want));
          };
          if (i == wl_compositor_interface.name) {
            s->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
          } else if (i == wl_shm_interface.name) {
            s->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
          } else if (i == xdg_wm_base_interface.name) {
            s->wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
          } else if (i == wl_seat_interface.name && !s->seat) {
            s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
          } else if (i == wl_data_device_manager_interface.name) {
            s->manager =
                static_cast<wl_data_device_manager*>(bind(&wl_data_device_manager_interface, 3));
          }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

const xdg_wm_base_listener kWmBase{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener kXdgSurface{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
          // xdg-shell wants the configure acknowledged before a buffer is committed; the flag then
          // lets the constructor go on to attach one.
          xdg_surface_ack_configure(surface, serial);
          static_cast<State*>(data)->configured = true;
        },
};

// The events change nothing here, but libwayland aborts on a null entry for an event that arrives,
// so each has an empty function. The size proposed is ignored.
const xdg_toplevel_listener kToplevel{
    .configure = [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    .close = [](void*, xdg_toplevel*) {},
    .configure_bounds = [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_data_offer_listener kOffer{
    .offer = [](void* data, wl_data_offer* offer,
                const char* type) { static_cast<State*>(data)->offers[offer].push_back(type); },
    .source_actions = [](void*, wl_data_offer*, std::uint32_t) {},
    .action = [](void*, wl_data_offer*, std::uint32_t) {},
};

const wl_data_device_listener kDevice{
    .data_offer =
        [](void* data, wl_data_device*, wl_data_offer* offer) {
          // Makes an empty entry, so that even an offer that names no type is known and destroyed
          // later. The listener must be added in this event, because the types follow right behind
          // it.
          static_cast<State*>(data)->offers[offer];
          wl_data_offer_add_listener(offer, &kOffer, data);
        },
    .enter = [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                wl_data_offer*) {},
    .leave = [](void*, wl_data_device*) {},
    .motion = [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void*, wl_data_device*) {},
    .selection =
        [](void* data, wl_data_device*, wl_data_offer* offer) {
          auto* s = static_cast<State*>(data);
          // A null offer means the selection was cleared: the old one is dropped and none takes
          // its place. The same offer sent again must not be destroyed.
          if (s->selection && s->selection != offer) {
            s->offers.erase(s->selection);
            wl_data_offer_destroy(s->selection);
          }
          s->selection = offer;
        },
};

}  // namespace

ClipboardReader::ClipboardReader(const Compositor& compositor) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.display = wl_display_connect(compositor.Socket().c_str());
  if (!s.display) throw std::runtime_error("cannot connect to " + compositor.Socket());
  wl_registry* registry = wl_display_get_registry(s.display);
  wl_registry_add_listener(registry, &kRegistry, &s);
  // The globals are announced before the round trip's answer, so afterwards a pointer still null
  // means that the compositor lacks that interface.
  wl_display_roundtrip(s.display);
  wl_registry_destroy(registry);
  if (!s.compositor || !s.shm || !s.wm_base || !s.seat || !s.manager) {
    throw std::runtime_error("the compositor offers no shell, seat or data device");
  }
  xdg_wm_base_add_listener(s.wm_base, &kWmBase, &s);
  // Set up before the window exists, so that the listener is in place when focus brings the
  // selection.
  s.device = wl_data_device_manager_get_data_device(s.manager, s.seat);
  wl_data_device_add_listener(s.device, &kDevice, &s);

  // A small window, which the compositor focuses as it maps it.
  s.surface = wl_compositor_create_surface(s.compositor);
  s.xdg = xdg_wm_base_get_xdg_surface(s.wm_base, s.surface);
  xdg_surface_add_listener(s.xdg, &kXdgSurface, &s);
  s.toplevel = xdg_surface_get_toplevel(s.xdg);
  xdg_toplevel_add_listener(s.toplevel, &kToplevel, &s);
  xdg_toplevel_set_title(s.toplevel, "clipboard reader");
  // This first commit carries no buffer: it asks for the configure event, before which xdg-shell
  // forbids attaching one.
  wl_surface_commit(s.surface);
  if (!s.DispatchUntil([&] { return s.configured; }, 5s)) {
    throw std::runtime_error("the clipboard reader's window is not configured");
  }
  constexpr int kSize = 32;
  const int fd = memfd_create("reader", MFD_CLOEXEC);
  // 32 * 32 pixels of 4 bytes make 4096 bytes, with rows of 128. The new memory is zeroed, so the
  // window is black.
  if (fd < 0 || ftruncate(fd, kSize * kSize * 4) != 0) {
    throw std::runtime_error(std::string("memfd: ") + std::strerror(errno));
  }
  wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, kSize * kSize * 4);
  s.buffer = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, kSize * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, so pool and descriptor can go at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_surface_attach(s.surface, s.buffer, 0, 0);
  wl_surface_commit(s.surface);
  wl_display_flush(s.display);
}

ClipboardReader::~ClipboardReader() {
  State& s = *state_;
  // Until here a program writing into one of these pipes finds it full; closing the reading end
  // makes its write fail instead.
  for (const int fd : s.unread) close(fd);
  if (!s.display) return;
  for (const auto& [offer, types] : s.offers) wl_data_offer_destroy(offer);
  if (s.device) wl_data_device_release(s.device);
  if (s.buffer) wl_buffer_destroy(s.buffer);
  // Order matters: the toplevel goes before its xdg_surface, that before the wl_surface, and the
  // shell after both.
  if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
  if (s.xdg) xdg_surface_destroy(s.xdg);
  if (s.surface) wl_surface_destroy(s.surface);
  if (s.manager) wl_data_device_manager_destroy(s.manager);
  if (s.seat) wl_seat_destroy(s.seat);
  if (s.wm_base) xdg_wm_base_destroy(s.wm_base);
  if (s.shm) wl_shm_destroy(s.shm);
  if (s.compositor) wl_compositor_destroy(s.compositor);
  wl_display_disconnect(s.display);
}

// Also returns false when the connection fails in the final round trip.
bool ClipboardReader::AskWithoutReading(const std::string& type, int count, Milliseconds timeout) {
  State& s = *state_;
  if (!s.DispatchUntil([&] { return s.selection != nullptr; }, timeout)) return false;
  const std::vector<char> filler(4096, 'x');
  for (int i = 0; i < count; ++i) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    // The smallest pipe, filled: the program's first write finds no room.
    fcntl(pipe_fds[1], F_SETPIPE_SZ, static_cast<int>(filler.size()));
    // Ends when a write fails for want of room, which O_NONBLOCK turns into an error instead of a
    // wait. With a 4096-byte pipe the first write fills it and the second fails.
    while (write(pipe_fds[1], filler.data(), filler.size()) > 0) {
    }
    wl_data_offer_receive(s.selection, type.c_str(), pipe_fds[1]);
    close(pipe_fds[1]);  // libwayland holds a copy until it is sent
    s.unread.push_back(pipe_fds[0]);
    // Each queued request holds a descriptor, so they are sent in batches: with a count of 40,
    // after the 16th and the 32nd, and the round trip sends the last 8.
    if (i % 16 == 15) wl_display_flush(s.display);
  }
  return wl_display_roundtrip(s.display) >= 0;
}

// No value means no selection came. A selection without text means the type is not offered, no
// pipe could be made, or reading stopped before the end of the data.
std::optional<ClipboardReader::Selection> ClipboardReader::Read(const std::string& type,
                                                                Milliseconds timeout) {
  State& s = *state_;
  if (!s.DispatchUntil([&] { return s.selection != nullptr; }, timeout)) return std::nullopt;
  Selection selection{s.offers[s.selection], std::nullopt};
  if (std::find(selection.types.begin(), selection.types.end(), type) == selection.types.end()) {
    return selection;
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return selection;
  wl_data_offer_receive(s.selection, type.c_str(), pipe_fds[1]);
  wl_display_flush(s.display);
  // The end of the data shows only once every copy of the writing end is closed, so this one must
  // not stay open.
  close(pipe_fds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pollfd fd{pipe_fds[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || poll(&fd, 1, 100) < 0) break;
    char buffer[4096];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // Only the end of the data sets the text, so a partial read is never passed off as whole; a
      // writer that closes without writing gives an empty string.
      selection.text = std::move(text);
      break;
    } else if (errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  close(pipe_fds[0]);
  return selection;
}

}  // namespace wl_test
