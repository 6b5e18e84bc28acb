// A Wayland wire proxy between a compositor and its clients, for what a real compositor will not
// do on demand: it listens on a socket of its own in the compositor's runtime directory, passes
// every message both ways with the file descriptors that came with it, learns the ids of the
// objects the tests look at, and can rewrite the compositor's events or add events of its own
// between them. It also keeps a copy of each buffer a client commits, as the compositor received
// it from the shared memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "paint/raster.h"
#include "session.h"

namespace wl_test {

// A request or an event as on the wire, its arguments as 32-bit words.
struct WireMessage {
  WireMessage(std::uint32_t object, std::uint16_t opcode, std::vector<std::uint32_t> args = {})
      : object(object), opcode(opcode), args(std::move(args)) {}

  std::uint32_t object;
  std::uint16_t opcode;
  std::vector<std::uint32_t> args;

  // A uint, an object id or a new id.
  WireMessage& Uint(std::uint32_t value);
  WireMessage& String(std::string_view text);
  // The string whose length is the word at, which then moves past it.
  std::string StringAt(std::size_t& at) const;
};

class WireProxy {
 public:
  // Sees each event from the compositor, with the interface of its object ("" when not known),
  // on the proxy's thread, and may change it, or drop it by setting its object to 0 (only an
  // event that carries no file descriptor).
  using Rewrite = std::function<void(std::string_view interface, WireMessage& event)>;

  // Throws std::runtime_error when the socket cannot be made.
  explicit WireProxy(const Compositor& compositor, Rewrite rewrite = {});
  // Before the compositor whose socket is at compositor_socket, in runtime_dir.
  WireProxy(std::string runtime_dir, std::string compositor_socket, Rewrite rewrite = {});
  ~WireProxy();
  WireProxy(const WireProxy&) = delete;
  WireProxy& operator=(const WireProxy&) = delete;

  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a client of the proxy.
  std::vector<std::string> Environment() const;
  // The lowest id of the first client's objects of this interface, among the globals it bound
  // and the objects made from them that the proxy follows.
  std::optional<std::uint32_t> ObjectOf(std::string_view interface) const;
  // All of them, lowest first.
  std::vector<std::uint32_t> ObjectsOf(std::string_view interface) const;
  // The first client's requests so far to its objects of this interface, for those the tests
  // look at: xdg_activation_v1, wl_pointer, wl_shm_pool, wl_surface's destroy, attach and
  // set_buffer_scale, and xdg_toplevel's destroy. Kept once the first client has gone, while no
  // other has come.
  std::vector<WireMessage> Requests(std::string_view interface) const;
  // Sends an event to the first client, between two of the compositor's messages.
  void Inject(WireMessage event);
  // Sends events to the first client in one write, for it to read them all at once.
  void Inject(std::vector<WireMessage> events);

  // What the first client last committed with a wl_shm buffer on one of its surfaces: the
  // buffer's pixels as they were in the shared memory then (opaque where the format has no
  // alpha), the surface's buffer scale and its viewport's destination size.
  struct Commit {
    // Shared, so that a commit is cheap to hand out while the proxy runs on.
    std::shared_ptr<const TRaster> picture = std::make_shared<TRaster>(0, 0, 0);
    std::int32_t buffer_scale = 1;
    std::optional<std::pair<std::int32_t, std::int32_t>> destination;
    int count = 0;                                 // commits with a buffer on the surface so far
    std::chrono::steady_clock::time_point time{};  // when the proxy passed it on
  };
  std::optional<Commit> LastCommit(std::uint32_t surface) const;
  // Waits until the first client's first surface (a program's main window) has last committed a
  // buffer that meets condition; that commit with its surface, or nothing after timeout.
  std::optional<std::pair<std::uint32_t, Commit>> WaitForCommit(
      const std::function<bool(const Commit&)>& condition, Milliseconds timeout) const;

 private:
  struct Link;
  void Loop();
  void Accept();
  // Reads what came on one side of a link and passes its whole messages on to the other.
  bool Pass(Link& link, bool from_client);

  std::string runtime_dir_, compositor_socket_, path_;
  Rewrite rewrite_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd: an injected event, or the end
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Link>> links_;  // in the order the clients came
  // The requests of a first client that has gone.
  std::vector<std::pair<std::string, WireMessage>> gone_requests_;
  std::deque<WireMessage> injected_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace wl_test
