/*
 * Runs descriptors, timers and hooks over poll(2) in two steps: Poll gathers the ids of what is
 * ready or due, and Dispatch looks each one up again and calls it. Registrations live in one
 * vector that callbacks may grow or shrink, so handles and ready lists keep ids, not pointers.
 * Handles reach the loop through a shared slot that its destructor sets to null. A round number
 * stamped on entries ties a dispatch to the poll that filled its list.
 */
#include "loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace platform::loop {

// Both ends close together with the last holder, so a late Wake still finds a reader on the pipe
// and raises no SIGPIPE.
Waker::~Waker() {
  close(read_end_);
  close(write_end_);
}

void Waker::Wake() const noexcept {
  // A full pipe has a wake pending already.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(write_end_, &byte, 1);
  // A signal handler may interrupt code that is about to read errno, so it is put back.
  errno = saved;
}

void Waker::Drain() const noexcept {
  char bytes[64];
  // Ends when the non-blocking pipe is empty and read fails: 100 pending bytes take reads of 64
  // and 36, then one that returns -1.
  while (read(read_end_, bytes, sizeof bytes) > 0) {
  }
}

class Loop::Handle final : public Watch {
 public:
  Handle(std::shared_ptr<Loop*> loop, std::uint64_t id) : loop_(std::move(loop)), id_(id) {}
  ~Handle() override {
    if (Loop* loop = *loop_) loop->Remove(id_);
  }
  void SetEvents(short events) override {
    if (Entry* entry = Find()) entry->events = events;
  }
  void SetDeadline(Clock::time_point deadline) override {
    if (Entry* entry = Find()) entry->deadline = deadline;
  }
  short revents() const override {
    const Entry* entry = Find();
    return entry ? entry->revents : 0;
  }

 private:
  Entry* Find() const { return *loop_ ? (*loop_)->Find(id_) : nullptr; }

  std::shared_ptr<Loop*> loop_;
  std::uint64_t id_;
};

Loop::~Loop() {
  waker_watch_.reset();
  *self_ = nullptr;
}

std::unique_ptr<Watch> Loop::Add(int fd, short events, Callback callback,
                                 Clock::time_point deadline) {
  return Register(
      {next_id_, fd, events, deadline, std::make_shared<Callback>(std::move(callback)), nullptr});
}

std::unique_ptr<Watch> Loop::AddHook(std::function<void()> hook) {
  return Register(
      {next_id_, -1, 0, kNever, nullptr, std::make_shared<std::function<void()>>(std::move(hook))});
}

std::unique_ptr<Watch> Loop::Register(Entry entry) {
  auto handle = std::make_unique<Handle>(self_, entry.id);
  // If this throws, the handle's destructor looks for an id that was not stored and removes
  // nothing.
  entries_.push_back(std::move(entry));
  ++next_id_;
  return handle;
}

Loop::Entry* Loop::Find(std::uint64_t id) {
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  return it != entries_.end() ? &*it : nullptr;
}

void Loop::Remove(std::uint64_t id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

std::shared_ptr<const Waker> Loop::waker() {
  if (!waker_) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      throw std::system_error(errno, std::generic_category(), "cannot make the loop's wake-up");
    }
    std::shared_ptr<const Waker> waker(new Waker(ends[0], ends[1]));
    waker_watch_ = Add(ends[0], POLLIN, [waker = waker.get()](short) { waker->Drain(); });
    waker_ = std::move(waker);
  }
  return waker_;
}

int Loop::Poll(Clock::time_point deadline) {
  ++round_;
  // Emptied before a hook or poll can fail, so that a Dispatch after a failure has nothing old to
  // run.
  ready_.clear();
  // Hooks may add and remove watches, their own too: they are found again by id.
  std::vector<std::uint64_t> hooks;
  for (const Entry& entry : entries_) {
    if (entry.hook) hooks.push_back(entry.id);
  }
  for (const std::uint64_t id : hooks) {
    if (Entry* entry = Find(id)) {
      // This copy keeps the hook alive if it removes its own watch while running.
      const auto hook = entry->hook;
      (*hook)();
    }
  }
  fds_.clear();
  fd_ids_.clear();
  Clock::time_point until = deadline;
  for (Entry& entry : entries_) {
    if (entry.hook) continue;
    entry.polled = round_;
    entry.revents = 0;
    until = std::min(until, entry.deadline);
    if (entry.fd < 0) continue;
    fds_.push_back({entry.fd, entry.events, 0});
    fd_ids_.push_back(entry.id);
  }
  int timeout = -1;
  if (until != kNever) {
    // Rounded up, so that the wait does not end just before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    // With 1.2 ms left this waits 2; a deadline already past gives 0, which polls without waiting.
    timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
  }
  if (poll(fds_.data(), fds_.size(), timeout) < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    if (fds_[i].revents == 0) continue;
    if (Entry* entry = Find(fd_ids_[i])) entry->revents = fds_[i].revents;
  }
  ready_time_ = Clock::now();
  ready_round_ = round_;
  for (const Entry& entry : entries_) {
    if (entry.polled == round_ && (entry.revents != 0 || entry.deadline <= ready_time_)) {
      ready_.push_back({entry.id, entry.revents});
    }
  }
  return static_cast<int>(ready_.size());
}

int Loop::Dispatch() {
  const std::vector<Ready> ready = std::move(ready_);
  ready_.clear();
  const std::uint64_t round = ready_round_;
  const Clock::time_point time = ready_time_;
  int ran = 0;
  for (const Ready& r : ready) {
    Entry* entry = Find(r.id);
    // Gone since, or looked at again by the poll of a loop that a callback ran, which has
    // dispatched it then.
    if (!entry || entry->polled != round) continue;
    // An entry both ready and due runs with its events and keeps its deadline, so unless that is
    // moved the next Poll reports it again at once.
    if (r.revents == 0) {
      // Due by its deadline, unless a callback has moved that since.
      if (entry->deadline > time) continue;
      // Cleared before the call, so that a new deadline set by the callback is kept.
      entry->deadline = kNever;
    }
    const std::shared_ptr<Callback> callback = entry->callback;
    if (!*callback) continue;
    ++ran;
    (*callback)(r.revents);
  }
  return ran;
}

int Loop::Wait(Clock::time_point deadline) {
  return Poll(deadline) < 0 ? -1 : Dispatch();
}

}  // namespace platform::loop
