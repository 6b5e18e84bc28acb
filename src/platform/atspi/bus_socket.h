// The local socket of a D-Bus address, and the stream of messages over it, for both of the
// program's D-Bus clients (status_watcher.h in the program, dbus_connection.h in the bridge).
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbus_wire.h"

namespace platform::atspi {

// A non-blocking socket connected to the first of the address's unix:path= or unix:abstract=
// entries that takes it, or -1. Other transports are passed over: they could reach other hosts
// or run programs. An empty address is the session bus of the runtime directory.
int ConnectLocal(std::string_view address);

// Messages over a connected socket, which it owns: the authentication (EXTERNAL, as the uid the
// bus knows from the socket), what waits to be sent, and what comes read as whole messages, with
// every length bounded: a message longer than max_kept is passed over unread as it comes, and a
// queue that would pass max_queued (a peer that does not read) ends the stream.
class BusStream {
 public:
  struct Limits {
    std::size_t max_kept, read_per_turn, max_queued;
  };
  BusStream(int fd, Limits limits);
  ~BusStream() { Close(); }
  BusStream(const BusStream&) = delete;
  BusStream& operator=(const BusStream&) = delete;

  int fd() const { return fd_; }
  bool closed() const { return fd_ < 0; }
  // POLLIN, with POLLOUT while something waits to be sent; nothing once closed.
  short events() const {
    if (closed()) return 0;
    return sending() ? POLLIN | POLLOUT : POLLIN;
  }
  bool sending() const { return !out_.empty(); }
  // Sent once the bus has let us in, after what was queued before.
  void Queue(std::string_view message);
  // Sends what the socket takes and reads at most a turn's worth; ends the stream when the peer
  // closes or the socket fails.
  void Exchange();
  // The next whole message read, or nullopt when no whole one is there. A peer that refuses us
  // or sends what is no D-Bus ends the stream. The message's views last until the next call.
  std::optional<wire::Message> Next();
  // Sends what the socket takes.
  void Flush();
  void Close();

 private:
  int fd_;
  Limits limits_;
  bool authenticated_ = false;
  std::string out_, unsent_;  // unsent_: what waits for the authentication
  std::vector<std::uint8_t> in_;
  std::size_t used_ = 0;    // of in_, by the messages handed out
  std::uint64_t skip_ = 0;  // bytes of a message too long to keep, still to come
};

}  // namespace platform::atspi
