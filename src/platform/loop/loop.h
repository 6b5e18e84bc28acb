// The one descriptor loop a back end runs: every descriptor, timeout and hook of the back end
// and of the subsystems it carries (the accessibility bridge) is registered here, and nothing
// else waits for events. A small manager in the manner of foot's fdm: poll(2) over what is
// registered, then the callbacks of what is ready or due, in the order registered.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "registry.h"

namespace platform::loop {

// Ends a wait of the loop from any thread. It lives as long as its last holder, so that a
// thread that outlives the loop wakes nobody, harmlessly.
class Waker {
 public:
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  // Safe from any thread and from a signal handler; wakes that come together count once.
  void Wake() const noexcept;

 private:
  friend class Loop;
  Waker(int read_end, int write_end) : read_end_(read_end), write_end_(write_end) {}
  // Empties the pipe; on the loop's thread.
  void Drain() const noexcept;
  int read_end_, write_end_;
};

class Loop final : public Registry {
 public:
  Loop() = default;
  // Watches still held are let go: destroying them afterwards does nothing.
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  std::unique_ptr<Watch> Add(int fd, short events, Callback callback,
                             Clock::time_point deadline = kNever) override;
  std::unique_ptr<Watch> AddHook(std::function<void()> hook) override;

  // What another thread wakes the loop with: `loop.waker()->Wake()`. Made at the first call, on
  // the loop's thread (a pipe, non-blocking and closed on exec); throws std::system_error when no
  // pipe can be had. Nothing else of the loop may be used from another thread.
  std::shared_ptr<const Waker> waker();

  // Runs the hooks, then waits until a descriptor is ready, a watch's deadline or deadline has
  // passed, or the waker was woken. Returns how many descriptors are ready or watches due, 0
  // when interrupted by a signal (EINTR) or when deadline passed first, -1 with errno when poll
  // failed otherwise. Dispatch runs their callbacks.
  int Poll(Clock::time_point deadline = kNever);
  // Runs the callbacks of what the last Poll found, in the order registered; returns how many
  // ran (a wake counts as one). A callback may throw: the rest wait for the next Poll, which
  // finds them again.
  int Dispatch();
  // Poll, then Dispatch (nothing on a failed poll, which sets errno and returns -1).
  int Wait(Clock::time_point deadline = kNever);

 private:
  class Handle;
  struct Entry {
    std::uint64_t id;
    int fd;
    short events;
    Clock::time_point deadline;
    // Shared with a dispatch in progress, so that a callback that removes its own watch is not
    // destroyed while it runs.
    std::shared_ptr<Callback> callback;
    std::shared_ptr<std::function<void()>> hook;
    short revents = 0;
    std::uint64_t polled = 0;  // the round of the last poll that looked at it
  };
  struct Ready {
    std::uint64_t id;
    short revents;
  };

  std::unique_ptr<Watch> Register(Entry entry);
  Entry* Find(std::uint64_t id);
  void Remove(std::uint64_t id);

  std::vector<Entry> entries_;
  std::uint64_t next_id_ = 1;
  std::uint64_t round_ = 0;
  // What the last Poll found, taken by the next Dispatch; a dispatch of a nested loop (a callback
  // that runs a modal box) takes its own.
  std::vector<Ready> ready_;
  std::uint64_t ready_round_ = 0;
  Clock::time_point ready_time_;
  std::vector<pollfd> fds_;
  std::vector<std::uint64_t> fd_ids_;
  std::shared_ptr<const Waker> waker_;
  std::unique_ptr<Watch> waker_watch_;
  // Told to the handles still held when the loop goes.
  std::shared_ptr<Loop*> self_ = std::make_shared<Loop*>(this);
};

}  // namespace platform::loop
