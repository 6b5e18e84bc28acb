// The descriptor loop on real pipes: the order callbacks run in, watches removed while the loop
// dispatches, deadlines and timers, hooks, a wake-up from another thread, a signal in the wait,
// a callback that throws or runs a loop of its own.
#include "platform/loop/loop.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace platform::loop {
namespace {

using namespace std::chrono_literals;

// A non-blocking pipe, closed at the end of the test.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    close(read);
    close(write);
  }
  void Put() const { ASSERT_EQ(::write(write, "x", 1), 1); }
  void Take() const {
    char byte;
    while (::read(read, &byte, 1) > 0) {
    }
  }
};

// Long enough that a test never waits it out unless the loop is broken.
Clock::time_point Soon() {
  return Clock::now() + 10s;
}

TEST(Loop, RunsWhatIsReadyInTheOrderRegisteredWithItsEvents) {
  Loop loop;
  std::array<Pipe, 3> pipes;
  std::string order;
  std::array<std::unique_ptr<Watch>, 3> watches;
  for (int i = 0; i < 3; ++i) {
    watches[i] = loop.Add(pipes[i].read, POLLIN, [&, i](short revents) {
      EXPECT_TRUE(revents & POLLIN);
      order += static_cast<char>('a' + i);
      pipes[i].Take();
    });
  }
  // Readied in the opposite order; a pipe never written is not called.
  pipes[2].Put();
  pipes[0].Put();
  EXPECT_EQ(loop.Wait(Soon()), 2);
  EXPECT_EQ(order, "ac");
  EXPECT_TRUE(watches[0]->revents() & POLLIN);
  EXPECT_EQ(watches[1]->revents(), 0);
  // A watch for no events still hears of the other end closing.
  Pipe closing;
  int hung_up = 0;
  auto hang_up = loop.Add(closing.read, 0, [&](short revents) { hung_up = revents; });
  close(closing.write);
  closing.write = -1;
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_TRUE(hung_up & POLLHUP);
}

TEST(Loop, WatchesRemovedWhileDispatchingAreNotCalled) {
  Loop loop;
  Pipe a, b, c;
  std::unique_ptr<Watch> first, second, third;
  std::string order;
  // The first removes itself and the second; the third still runs.
  first = loop.Add(a.read, POLLIN, [&](short) {
    order += 'a';
    second.reset();
    first.reset();
  });
  second = loop.Add(b.read, POLLIN, [&](short) { order += 'b'; });
  third = loop.Add(c.read, POLLIN, [&](short) {
    order += 'c';
    c.Take();
  });
  a.Put();
  b.Put();
  c.Put();
  EXPECT_EQ(loop.Wait(Soon()), 2);
  EXPECT_EQ(order, "ac");
  // Gone for good, also for a pipe still readable.
  c.Put();
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(order, "acc");
  // A watch that outlives its loop does nothing when it goes.
  auto loop2 = std::make_unique<Loop>();
  auto orphan = loop2->AddTimer(kNever, [] {});
  loop2.reset();
  orphan->SetDeadline(Clock::now());
  orphan.reset();
}

TEST(Loop, DeadlinesFireOnceAndEndTheWait) {
  Loop loop;
  // Nothing registered and nothing ready: the wait ends at its own deadline.
  auto start = Clock::now();
  EXPECT_EQ(loop.Wait(start + 30ms), 0);
  EXPECT_GE(Clock::now() - start, 30ms);

  int fired = 0, moved = 0;
  auto timer = loop.AddTimer(Clock::now() + 20ms, [&] { ++fired; });
  auto later = loop.AddTimer(Clock::now() + 20ms, [&] { ++moved; });
  later->SetDeadline(kNever);
  start = Clock::now();
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_GE(Clock::now() - start, 20ms);
  EXPECT_EQ(fired, 1);
  // Fired once: the next wait runs to its own deadline.
  EXPECT_EQ(loop.Wait(Clock::now() + 20ms), 0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(moved, 0);
  // Set again, it fires again.
  timer->SetDeadline(Clock::now());
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(fired, 2);

  // A descriptor with a deadline: its events when they come first, else no events at the
  // deadline.
  Pipe pipe;
  std::vector<short> calls;
  auto watch = loop.Add(
      pipe.read, POLLIN, [&](short revents) { calls.push_back(revents); }, Clock::now() + 10s);
  pipe.Put();
  EXPECT_EQ(loop.Wait(Soon()), 1);
  pipe.Take();
  watch->SetDeadline(Clock::now() + 20ms);
  EXPECT_EQ(loop.Wait(Soon()), 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0] & POLLIN);
  EXPECT_EQ(calls[1], 0);
}

TEST(Loop, HooksRunBeforeEachWaitAndMaySetWhatIsWaitedFor) {
  Loop loop;
  Pipe pipe;
  int writable = 0;
  // Waits for nothing until the hook asks for room in the pipe.
  auto watch = loop.Add(pipe.write, 0, [&](short revents) {
    if (revents & POLLOUT) ++writable;
  });
  int hooked = 0;
  auto hook = loop.AddHook([&] {
    ++hooked;
    watch->SetEvents(POLLOUT);
  });
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(writable, 1);
  hook.reset();
  watch->SetEvents(0);
  EXPECT_EQ(loop.Wait(Clock::now() + 10ms), 0);
  EXPECT_EQ(hooked, 1);
}

TEST(Loop, AnotherThreadWakesTheWait) {
  Loop loop;
  const std::shared_ptr<const Waker> waker = loop.waker();
  EXPECT_EQ(loop.waker(), waker);  // made once
  const auto start = Clock::now();
  std::thread other([waker] {
    std::this_thread::sleep_for(30ms);
    waker->Wake();
  });
  EXPECT_EQ(loop.Wait(Soon()), 1);
  other.join();
  EXPECT_LT(Clock::now() - start, 5s);
  // Wakes that come before a wait are taken at once: the next wait sleeps.
  waker->Wake();
  waker->Wake();
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(loop.Wait(Clock::now() + 10ms), 0);
  // A waker kept past its loop wakes nobody, harmlessly.
  auto loop2 = std::make_unique<Loop>();
  const auto orphan = loop2->waker();
  loop2.reset();
  orphan->Wake();
}

TEST(Loop, ASignalEndsTheWaitWithNothingRun) {
  struct sigaction action {};
  action.sa_handler = [](int) {};  // no SA_RESTART: poll fails with EINTR
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  Loop loop;
  Pipe pipe;
  int called = 0;
  auto watch = loop.Add(
      pipe.read, POLLIN, [&](short) { ++called; }, Soon());
  const pthread_t waiting = pthread_self();
  std::atomic<bool> stop{false};
  // Sent until the wait has ended, so that one lands inside it.
  std::thread other([&] {
    while (!stop) {
      pthread_kill(waiting, SIGUSR1);
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto start = Clock::now();
  EXPECT_EQ(loop.Poll(Soon()), 0);
  EXPECT_EQ(loop.Dispatch(), 0);
  stop = true;
  other.join();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(called, 0);
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(Loop, ACallbackThatThrowsOrRunsTheLoopLeavesTheRestToTheNextRound) {
  Loop loop;
  Pipe a, b;
  int a_calls = 0, b_calls = 0;
  bool nest = false;
  auto first = loop.Add(a.read, POLLIN, [&](short) {
    ++a_calls;
    a.Take();
    // A modal box's loop: what is still ready is its to run, once.
    if (nest)
      loop.Wait(Soon());
    else
      throw std::runtime_error("from a click");
  });
  auto second = loop.Add(b.read, POLLIN, [&](short) {
    ++b_calls;
    b.Take();
  });
  a.Put();
  b.Put();
  EXPECT_THROW(loop.Wait(Soon()), std::runtime_error);
  EXPECT_EQ(b_calls, 0);
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(b_calls, 1);

  nest = true;
  a.Put();
  b.Put();
  EXPECT_EQ(loop.Wait(Soon()), 1);
  EXPECT_EQ(a_calls, 2);
  EXPECT_EQ(b_calls, 2);
}

}  // namespace
}  // namespace platform::loop
