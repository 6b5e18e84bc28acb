// Whether accessibility is on, as the accessibility bus's launcher tells it on the session bus
// (org.a11y.Status: IsEnabled, ScreenReaderEnabled), asked and then followed by a small D-Bus
// client of the program's own, so that the bridge is loaded only once accessibility is wanted. It
// speaks only over the session bus's local socket, and runs on the back end's loop: a descriptor,
// the events to wait for on it, a time limit, and a call when either comes. A bus that answers
// nonsense or too late ends it, silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/bus_socket.h"
#include "platform/atspi/dbus_wire.h"

namespace platform::atspi {

class StatusWatcher {
 public:
  enum class State {
    kOff,      // asked, or still asking: off
    kOn,       // accessibility or a screen reader is on
    kUnknown,  // no launcher answers on the bus (yet): a bus the window system names may do
    kFailed,   // the bus went away or misbehaved: nothing more to learn from it
  };

  // Connects to the session bus at address (a D-Bus address; where empty, the runtime
  // directory's bus) and starts asking; nullptr when it names no local socket that takes the
  // connection.
  static std::unique_ptr<StatusWatcher> Connect(std::string_view address);
  ~StatusWatcher() = default;
  StatusWatcher(const StatusWatcher&) = delete;
  StatusWatcher& operator=(const StatusWatcher&) = delete;

  int fd() const { return stream_.fd(); }
  // What to wait for on fd: POLLIN, with POLLOUT while something waits to be sent.
  short events() const { return stream_.events(); }
  // How long the loop may wait at most, in milliseconds (-1: no limit).
  int timeout() const;
  // Reads and sends what the socket takes now, and ends the watcher once the time is up.
  void Ready();
  State state() const;

 private:
  using Clock = std::chrono::steady_clock;

  explicit StatusWatcher(int fd);
  void Fail();
  void AskStatus();
  // False when the message shows the bus misbehaves.
  bool Handle(const wire::Message& message);
  void Apply(const wire::A11yStatus& status);

  BusStream stream_;
  bool failed_ = false;
  bool is_enabled_ = false, screen_reader_ = false;
  bool unknown_ = false;
  std::uint32_t next_serial_ = 1;
  std::uint32_t asked_ = 0;  // the serial of the status asked for, 0 once answered
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace platform::atspi
