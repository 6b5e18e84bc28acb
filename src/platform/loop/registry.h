// What a subsystem registers with the descriptor loop: descriptors, timers and hooks. An
// interface of its own, so that a module loaded at run time (the accessibility bridge) can
// register with the program's loop while it compiles none of it.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace platform::loop {

// The loop's clock: CLOCK_MONOTONIC, read straight from the C library, as steady_clock is,
// without a call into libstdc++ for it. The D-Bus connections and libwayland time out on the
// same clock.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};
inline constexpr Clock::time_point kNever = Clock::time_point::max();

// One registration: a descriptor, a timer or a hook. Destroying it removes it, also from inside
// a callback of the loop (its own or another's): a removed watch is never called again.
class Watch {
 public:
  virtual ~Watch() = default;
  // The poll events to wait for (POLLIN, POLLOUT); with none, only POLLHUP and POLLERR come.
  virtual void SetEvents(short events) = 0;
  // The callback runs once with no events when deadline passes before any come; kNever: no
  // deadline. A deadline that has fired is gone until it is set again.
  virtual void SetDeadline(Clock::time_point deadline) = 0;
  // What the last wait found on the descriptor.
  virtual short revents() const = 0;
};

class Registry {
 public:
  // Runs with the events that came (poll's revents), or with 0 once the deadline has passed. An
  // empty callback only ends the wait.
  using Callback = std::function<void(short revents)>;

  // Watches fd (-1: none, a timer) for events until the returned watch is destroyed.
  virtual std::unique_ptr<Watch> Add(int fd, short events, Callback callback,
                                     Clock::time_point deadline = kNever) = 0;
  // Runs hook right before each wait, in the order added: where a subsystem sends what it has
  // queued and sets its watches' events and deadlines. A hook must not wait or dispatch.
  virtual std::unique_ptr<Watch> AddHook(std::function<void()> hook) = 0;

  // Runs callback once at deadline (which SetDeadline may move).
  std::unique_ptr<Watch> AddTimer(Clock::time_point deadline, std::function<void()> callback) {
    return Add(
        -1, 0, [callback = std::move(callback)](short) { callback(); }, deadline);
  }

 protected:
  ~Registry() = default;
};

}  // namespace platform::loop
