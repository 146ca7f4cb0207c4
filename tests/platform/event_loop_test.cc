/*
 * Tests an event loop that delivers posted and sent messages to registered windows, calls back on
 * ready descriptors, runs periodic timers and signal callbacks, and can be pumped re-entrantly
 * while holding a window and its group. The fixture builds the loop with a fake clock that reads
 * now_, so AdvanceTo sets timer deadlines exactly. LogWindow writes each delivery into a shared
 * log as "name:message", and tests compare that log to check dispatch order. Pipes and a
 * socketpair give descriptors whose readiness the test sets by writing or reading one byte. The
 * last two tests use the real clock and the loop's own descriptor.
 */
#include "platform/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvex {
namespace {

using std::chrono::milliseconds;
using Log = std::vector<std::string>;

// Logs "name:message" and then runs its hook, if any.
class LogWindow : public Window {
 public:
  LogWindow(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

  // Returns wparam + lparam so that Send's result can be checked: Send(h, 7, 2, 3) yields 5. The
  // entry is logged before the hook runs, so a hook that stops or pumps sees its own entry already
  // in the log.
  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override {
    log_->push_back(name_ + ":" + std::to_string(message));
    if (hook) {
      hook(message);
    }
    return static_cast<std::intptr_t>(wparam) + lparam;
  }

  // Set by AddWindow; tests post to it and use it for groups.
  WindowHandle handle = kNoWindow;
  // Runs inside the dispatch; tests use it to post, pump, stop or unregister from within a
  // handler.
  std::function<void(std::uint32_t message)> hook;

 private:
  std::string name_;
  // Not owned; the log must outlive the window.
  Log* log_;
};

// A non-blocking pipe; the test owns both ends.
struct Pipe {
  Pipe() {
    int fds[2];
    // O_NONBLOCK lets Drain report an empty pipe as false instead of blocking. If pipe2 fails,
    // both ends stay -1.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~Pipe() {
    // Only descriptors that were opened get closed; -1 is skipped.
    for (int fd : {read_fd, write_fd}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  // Copying is deleted so that two objects never close the same descriptors.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void Fill() const { EXPECT_EQ(write(write_fd, "x", 1), 1); }
  // True when a byte was there to read.
  bool Drain() const {
    char c;
    return read(read_fd, &c, 1) == 1;
  }

  int read_fd = -1;
  int write_fd = -1;
};

class EventLoopTest : public ::testing::Test {
 protected:
  // Every test assumes that the loop's own resources were set up.
  void SetUp() override { ASSERT_TRUE(loop_.ok()); }

  // The fixture owns the windows, so they stay alive for the whole test. Passing a group ties the
  // window to another handle, which PumpPending then holds together with that handle.
  LogWindow* AddWindow(const std::string& name, WindowHandle group = kNoWindow) {
    windows_.push_back(std::make_unique<LogWindow>(name, &log_));
    LogWindow* window = windows_.back().get();
    window->handle = loop_.Register(window, group);
    return window;
  }

  // Sets an absolute time measured from the clock's epoch, not a step: AdvanceTo(1000ms) followed
  // by AdvanceTo(1500ms) leaves now_ at 1500 ms.
  void AdvanceTo(milliseconds since_start) { now_ = EventLoop::Clock::time_point() + since_start; }

  // Declared before loop_, so it is initialized before the clock lambda can read it. It starts at
  // the epoch.
  EventLoop::Clock::time_point now_;
  // The loop asks this lambda for the time, so time moves only when a test calls AdvanceTo.
  EventLoop loop_{[this] { return now_; }};
  Log log_;
  std::vector<std::unique_ptr<LogWindow>> windows_;
};

TEST_F(EventLoopTest, PostedMessagesArriveInPostingOrderWhenTheLoopRuns) {
  LogWindow* a = AddWindow("a");
  LogWindow* b = AddWindow("b");
  loop_.Post(a->handle, 1);
  loop_.Post(b->handle, 2);
  loop_.Post(a->handle, 3);
  EXPECT_TRUE(log_.empty());
  // Posting only queues. The three messages arrive in posting order, across windows, in the round,
  // and the zero timeout means the round does not wait.
  EXPECT_TRUE(loop_.RunOnce(milliseconds(0)));
  EXPECT_EQ(log_, (Log{"a:1", "b:2", "a:3"}));
}

TEST_F(EventLoopTest, SendCallsTheHandlerAtOnce) {
  LogWindow* a = AddWindow("a");
  EXPECT_EQ(loop_.Send(a->handle, 7, 2, 3), 5);
  EXPECT_EQ(log_, (Log{"a:7"}));
  // This handle was never issued, so Send returns 0 and no handler runs.
  EXPECT_EQ(loop_.Send(a->handle + 100, 7), 0);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(EventLoopTest, MessageForAGoneHandleIsDroppedAndHandlesAreNotReused) {
  LogWindow* a = AddWindow("a");
  LogWindow* b = AddWindow("b");
  const WindowHandle old_b = b->handle;
  // a's handler unregisters b in the middle of the round. Message 2, already queued for b, must
  // then be dropped, and so must message 3 for kNoWindow.
  a->hook = [&](std::uint32_t) { loop_.Unregister(old_b); };
  loop_.Post(a->handle, 1);
  loop_.Post(old_b, 2);
  loop_.Post(kNoWindow, 3);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"a:1"}));
  EXPECT_FALSE(loop_.IsRegistered(old_b));

  // The same object registered again gets a new handle; the old one stays dead.
  b->handle = loop_.Register(b);
  EXPECT_NE(b->handle, old_b);
  loop_.Post(old_b, 4);
  loop_.Post(b->handle, 5);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"a:1", "b:5"}));
}

TEST_F(EventLoopTest, MessagePostedByAHandlerWaitsForTheNextRound) {
  LogWindow* a = AddWindow("a");
  a->hook = [&](std::uint32_t message) {
    // The chain stops at 3. Each RunOnce delivers only one link because a message posted during a
    // round waits for the next round.
    if (message < 3) {
      loop_.Post(a->handle, message + 1);
    }
  };
  loop_.Post(a->handle, 1);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"a:1"}));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"a:1", "a:2"}));
}

// Deletes itself from its handler, as a finished session does.
class SelfDestroyingWindow : public Window {
 public:
  SelfDestroyingWindow(EventLoop& loop, int* calls) : loop_(loop), calls_(calls) {
    // Registers itself at construction and keeps the handle so that its handler can unregister it.
    handle_ = loop_.Register(this);
  }
  std::intptr_t OnMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {
    ++*calls_;
    // Unregistering before delete makes the second queued message find no handle and be dropped,
    // so calls stays 1.
    loop_.Unregister(handle_);
    delete this;
    return 0;
  }
  WindowHandle handle() const { return handle_; }

 private:
  EventLoop& loop_;
  int* calls_;
  WindowHandle handle_;
};

TEST_F(EventLoopTest, HandlerMayUnregisterAndDestroyItsOwnWindow) {
  int calls = 0;
  // Owned by nobody but itself; it is freed inside its own handler.
  auto* window = new SelfDestroyingWindow(loop_, &calls);
  const WindowHandle handle = window->handle();
  loop_.Post(handle, 1);
  loop_.Post(handle, 2);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(calls, 1);
}

TEST_F(EventLoopTest, RefusalsAreReturnValues) {
  Pipe pipe;
  auto ignore = [](int, std::uint32_t) {};
  // Each refusal shows up as a return value: a null window gives kNoWindow, and the following
  // lines cover a negative fd, a null callback, a second watch of the same fd, Modify of an
  // unwatched fd, non-positive periods, a null timer callback, an empty signal set and an
  // out-of-range signal.
  EXPECT_EQ(loop_.Register(nullptr), kNoWindow);
  EXPECT_FALSE(loop_.Watch(-1, EPOLLIN, kNoWindow, ignore));
  EXPECT_FALSE(loop_.Watch(pipe.read_fd, EPOLLIN, kNoWindow, nullptr));
  EXPECT_TRUE(loop_.Watch(pipe.read_fd, EPOLLIN, kNoWindow, ignore));
  EXPECT_FALSE(loop_.Watch(pipe.read_fd, EPOLLIN, kNoWindow, ignore));
  EXPECT_FALSE(loop_.Modify(pipe.write_fd, EPOLLOUT));
  // Timer id 0 means the timer was refused.
  EXPECT_EQ(loop_.AddTimer(milliseconds(0), [] {}), 0u);
  EXPECT_EQ(loop_.AddTimer(milliseconds(-5), [] {}), 0u);
  EXPECT_EQ(loop_.AddTimer(milliseconds(5), nullptr), 0u);
  EXPECT_FALSE(loop_.WatchSignals({}, [](int) {}));
  EXPECT_FALSE(loop_.WatchSignals({1000}, [](int) {}));
  // Removes the one accepted watch before the pipe closes at scope end.
  loop_.Unwatch(pipe.read_fd);
}

TEST_F(EventLoopTest, StopSkipsEverythingAfterTheCurrentDispatch) {
  // One round holds: a due timer, two ready pipes, two messages, in that
  // dispatch order. Stopping from the n-th dispatch must leave n in the log.
  for (std::size_t stop_at : {1u, 2u, 4u}) {
    SCOPED_TRACE(stop_at);
    AdvanceTo(milliseconds(0));
    Log log;
    // A fresh loop for each case, so the stopped state does not carry into the next case. It still
    // uses the fixture's clock.
    EventLoop loop([this] { return now_; });
    auto record = [&](const std::string& what) {
      log.push_back(what);
      // With stop_at 4 the log reads timer, fd, fd, w:1. The window's hook then stops the loop, so
      // message 2 is never delivered.
      if (log.size() == stop_at) {
        loop.Stop();
      }
    };
    // The period is 10 ms, so the timer is due once AdvanceTo(10ms) runs below.
    loop.AddTimer(milliseconds(10), [&] { record("timer"); });
    Pipe p1, p2;
    for (const Pipe* p : {&p1, &p2}) {
      p->Fill();
      loop.Watch(p->read_fd, EPOLLIN, kNoWindow, [&](int, std::uint32_t) { record("fd"); });
    }
    LogWindow window("w", &log);
    // LogWindow has already pushed "w:N" when this hook runs, so the size check counts the message
    // itself.
    window.hook = [&](std::uint32_t) {
      if (log.size() == stop_at) {
        loop.Stop();
      }
    };
    const WindowHandle handle = loop.Register(&window);
    loop.Post(handle, 1);
    loop.Post(handle, 2);
    AdvanceTo(milliseconds(10));

    // RunOnce returns false once stopped. The second round does nothing, although the pipes are
    // still full.
    EXPECT_FALSE(loop.RunOnce(milliseconds(0)));
    EXPECT_EQ(log.size(), stop_at);
    EXPECT_TRUE(loop.stopped());
    EXPECT_FALSE(loop.RunOnce(milliseconds(0)));
    EXPECT_EQ(log.size(), stop_at);
    // Unwatched before the pipes are destroyed at the end of the iteration.
    loop.Unwatch(p1.read_fd);
    loop.Unwatch(p2.read_fd);
  }
}

TEST_F(EventLoopTest, RunReturnsOnceAHandlerStopsTheLoop) {
  LogWindow* a = AddWindow("a");
  a->hook = [&](std::uint32_t message) {
    if (message == 2) {
      loop_.Stop();
    }
  };
  loop_.Post(a->handle, 1);
  loop_.Post(a->handle, 2);
  loop_.Post(a->handle, 3);
  // Run keeps dispatching until the handler stops the loop on message 2, so message 3 is never
  // delivered.
  loop_.Run();
  EXPECT_EQ(log_, (Log{"a:1", "a:2"}));
}

TEST_F(EventLoopTest, WatchIsLevelTriggered) {
  Pipe pipe;
  std::vector<std::uint32_t> seen;
  ASSERT_TRUE(loop_.Watch(pipe.read_fd, EPOLLIN, kNoWindow, [&](int fd, std::uint32_t events) {
    EXPECT_EQ(fd, pipe.read_fd);
    seen.push_back(events);
  }));
  // The pipe is empty, so the callback does not run.
  loop_.RunOnce(milliseconds(0));
  EXPECT_TRUE(seen.empty());
  pipe.Fill();
  // Level-triggered: the byte stays unread, so both rounds report EPOLLIN.
  loop_.RunOnce(milliseconds(0));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{EPOLLIN, EPOLLIN}));
  // Once drained, the descriptor is no longer reported.
  pipe.Drain();
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(seen.size(), 2u);
  loop_.Unwatch(pipe.read_fd);
}

TEST_F(EventLoopTest, QuietWatchIgnoresEvenAHangupUntilModifiedBack) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  int calls = 0;
  // EPOLLRDHUP is requested so that a closed peer is reported to the callback.
  ASSERT_TRUE(loop_.Watch(pair[0], EPOLLIN | EPOLLRDHUP, kNoWindow, [&](int, std::uint32_t events) {
    ++calls;
    EXPECT_TRUE(events & EPOLLRDHUP) << events;
  }));
  close(pair[1]);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(calls, 1);

  // A zero mask must keep the callback from running, although the peer is closed and the hangup is
  // still pending.
  ASSERT_TRUE(loop_.Modify(pair[0], 0));
  loop_.RunOnce(milliseconds(0));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(calls, 1);

  // Restoring the mask makes the still-pending hangup show up again in the next round.
  ASSERT_TRUE(loop_.Modify(pair[0], EPOLLIN | EPOLLRDHUP));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(calls, 2);
  loop_.Unwatch(pair[0]);
  close(pair[0]);
}

TEST_F(EventLoopTest, CallbackMayUnwatchCloseOrSilenceTheOtherReadyDescriptor) {
  enum Action { kUnwatchAndReuseNumber, kModifyToQuiet };
  for (Action action : {kUnwatchAndReuseNumber, kModifyToQuiet}) {
    SCOPED_TRACE(action);
    auto p1 = std::make_unique<Pipe>();
    auto p2 = std::make_unique<Pipe>();
    Pipe fresh;  // not filled: any call for it would be a stale event
    std::vector<int> called;
    int fresh_calls = 0;
    auto on_ready = [&](int fd, std::uint32_t) {
      called.push_back(fd);
      // Draining its own pipe keeps the descriptor that ran from being ready again in the next
      // round.
      Pipe& self = *(fd == p1->read_fd ? p1 : p2);
      self.Drain();
      // Only the first callback acts. A second call would show that the outer round still
      // dispatched the other descriptor after it was silenced or replaced.
      if (called.size() > 1) {
        return;
      }
      Pipe& other = *(fd == p1->read_fd ? p2 : p1);
      if (action == kModifyToQuiet) {
        // The other descriptor was already found ready in this round, and silencing it must keep
        // the round from calling it.
        loop_.Modify(other.read_fd, 0);
        return;
      }
      // The other descriptor's number now names a different, idle pipe.
      const int number = other.read_fd;
      // After unwatch, close and dup2, the same number names the idle pipe `fresh`. A ready event
      // left over in this round's batch for that number must not reach the new callback.
      loop_.Unwatch(number);
      close(number);
      // On success, dup2 returns the target number.
      ASSERT_EQ(dup2(fresh.read_fd, number), number);
      loop_.Watch(number, EPOLLIN, kNoWindow, [&](int, std::uint32_t) { ++fresh_calls; });
    };
    for (Pipe* p : {p1.get(), p2.get()}) {
      p->Fill();
      // Both pipes are filled before the round, so both are ready in the same round.
      ASSERT_TRUE(loop_.Watch(p->read_fd, EPOLLIN, kNoWindow, on_ready));
    }
    loop_.RunOnce(milliseconds(0));
    EXPECT_EQ(called.size(), 1u);
    EXPECT_EQ(fresh_calls, 0);
    // In the second round the silenced pipe stays quiet, and the replaced number points at the
    // empty fresh pipe, so neither one calls back.
    loop_.RunOnce(milliseconds(0));
    EXPECT_EQ(fresh_calls, 0);
    for (Pipe* p : {p1.get(), p2.get()}) {
      loop_.Unwatch(p->read_fd);
    }
  }
}

TEST_F(EventLoopTest, CallbackMayUnwatchAndCloseItsOwnDescriptor) {
  // Held by a unique_ptr so that the callback can destroy the pipe.
  auto pipe = std::make_unique<Pipe>();
  pipe->Fill();
  // Long enough to live on the heap, so a destroyed callback shows under ASan.
  const std::string label(64, 'c');
  Log seen;
  // label is read after Unwatch, so the loop must keep the callback object alive until it returns.
  ASSERT_TRUE(loop_.Watch(pipe->read_fd, EPOLLIN, kNoWindow, [&, label](int fd, std::uint32_t) {
    loop_.Unwatch(fd);
    pipe.reset();
    seen.push_back(label);
  }));
  loop_.RunOnce(milliseconds(0));
  // The second round finds the descriptor gone and unwatched, so seen keeps one entry.
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(seen, (Log{label}));
}

TEST_F(EventLoopTest, TimerFirstRunsOnePeriodAfterAddingThenEveryPeriod) {
  int runs = 0;
  // A nonzero id means that the timer was accepted.
  ASSERT_NE(loop_.AddTimer(milliseconds(1000), [&] { ++runs; }), 0u);
  struct Step {
    int at_ms;
    int runs;
  };
  // At 4500 the timer is two and a half periods late: it runs once, and the
  // next deadline stays on the original phase (5000, not 5500).
  for (Step step : {Step{999, 0}, Step{1000, 1}, Step{1500, 1}, Step{2000, 2}, Step{4500, 3},
                    Step{4999, 3}, Step{5000, 4}}) {
    // Each step sets an absolute time and runs one round without waiting. The first run comes at
    // 1000, a full period after adding, and not at 999.
    AdvanceTo(milliseconds(step.at_ms));
    loop_.RunOnce(milliseconds(0));
    EXPECT_EQ(runs, step.runs) << "at " << step.at_ms;
  }
}

TEST_F(EventLoopTest, TimerCallbackMayRemoveTimersAndAddNewOnes) {
  Log log;
  EventLoop::TimerId a = 0, b = 0;
  const std::string label(64, 'a');  // heap-held, so a freed callback shows under ASan
  // a removes itself and b while both are due in the same round. b must not run, although the
  // round already found it due.
  a = loop_.AddTimer(milliseconds(100), [&, label] {
    loop_.RemoveTimer(a);
    loop_.RemoveTimer(b);
    // c's first deadline is one period after adding, at 200, so it does not run in this round at
    // 100.
    loop_.AddTimer(milliseconds(100), [&] { log.push_back("c"); });
    // label is read after RemoveTimer(a), so a's callback must outlive its own removal.
    log.push_back(label.substr(0, 1));
  });
  b = loop_.AddTimer(milliseconds(100), [&] { log.push_back("b"); });
  AdvanceTo(milliseconds(100));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log, (Log{"a"}));
  AdvanceTo(milliseconds(200));
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log, (Log{"a", "c"}));
}

TEST_F(EventLoopTest, PumpHoldsTheWindowAndItsGroupAndDeliversTheRestInOrder) {
  LogWindow* session = AddWindow("s");
  LogWindow* socket = AddWindow("k", session->handle);
  LogWindow* other = AddWindow("o");
  session->hook = [&](std::uint32_t message) {
    if (message == 1) {
      // Holds s and k, which is in s's group. The pump delivers o:3 and o:5 in order, and k:2 and
      // s:4 stay queued. After the pump returns, the round delivers them in their original order.
      loop_.PumpPending(session->handle);
      log_.push_back("s:1 returns");
    }
  };
  loop_.Post(session->handle, 1);
  loop_.Post(socket->handle, 2);
  loop_.Post(other->handle, 3);
  loop_.Post(session->handle, 4);
  loop_.Post(other->handle, 5);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"s:1", "o:3", "o:5", "s:1 returns", "k:2", "s:4"}));

  // Holding no window holds nothing, ungrouped windows included.
  log_.clear();
  loop_.Post(other->handle, 6);
  // kNoWindow holds nothing, so o:6 is delivered at once.
  loop_.PumpPending(kNoWindow);
  EXPECT_EQ(log_, (Log{"o:6"}));
}

TEST_F(EventLoopTest, PumpRunsDueTimersAndReadyWatchesExceptHeldOnes) {
  LogWindow* session = AddWindow("s");
  LogWindow* socket = AddWindow("k", session->handle);
  LogWindow* other = AddWindow("o");
  // One pipe is watched for the held socket window, one for the other window, and one for no
  // window.
  Pipe socket_pipe, other_pipe, free_pipe;
  auto watch = [&](const Pipe& pipe, WindowHandle owner, const std::string& name) {
    ASSERT_TRUE(loop_.Watch(pipe.read_fd, EPOLLIN, owner, [&pipe, this, name](int, std::uint32_t) {
      pipe.Drain();
      log_.push_back(name);
    }));
  };
  watch(socket_pipe, socket->handle, "fd k");
  watch(free_pipe, kNoWindow, "fd free");
  // The message that this watch posts during the pump is delivered within that same pump, as o:7
  // right after "fd o".
  ASSERT_TRUE(loop_.Watch(other_pipe.read_fd, EPOLLIN, other->handle, [&](int, std::uint32_t) {
    other_pipe.Drain();
    log_.push_back("fd o");
    loop_.Post(other->handle, 7);  // readiness turned into a message, as sockets do
  }));
  // Due at 1000. The pump runs it, but its message goes to the held socket window and waits.
  loop_.AddTimer(milliseconds(1000), [&] { loop_.Post(socket->handle, 8); });

  session->hook = [&](std::uint32_t) {
    for (const Pipe* p : {&socket_pipe, &other_pipe, &free_pipe}) {
      p->Fill();
    }
    // The pipes are filled and time moves inside the handler, so only the pump can see them.
    AdvanceTo(milliseconds(1000));
    loop_.PumpPending(session->handle);
    log_.push_back("s:1 returns");
  };
  loop_.Post(session->handle, 1);
  loop_.RunOnce(milliseconds(0));
  // Sorts entries 1 and 2 of the log.
  std::sort(log_.begin() + 1, log_.begin() + 3);  // the two watches run in either order
  EXPECT_EQ(log_, (Log{"s:1", "fd free", "fd o", "o:7", "s:1 returns"}));

  // Once the hold ends, the held watch is still ready and its message waits.
  log_.clear();
  loop_.RunOnce(milliseconds(0));
  // The held watch was never dispatched and still has its byte, so it runs first. The queued k:8
  // follows. The timer's next deadline is 2000, so it does not run again.
  EXPECT_EQ(log_, (Log{"fd k", "k:8"}));
  for (const Pipe* p : {&socket_pipe, &other_pipe, &free_pipe}) {
    loop_.Unwatch(p->read_fd);
  }
}

TEST_F(EventLoopTest, NestedPumpsHoldEveryOuterWindow) {
  LogWindow* s = AddWindow("s");
  LogWindow* o = AddWindow("o");
  LogWindow* p = AddWindow("p");
  s->hook = [&](std::uint32_t message) {
    if (message == 1) {
      // The outer pump holds s. o:2 pumps again while s is still held, so the inner pump delivers
      // only p:4. After it returns, the outer pump delivers o:5, and s:3 waits for the round.
      loop_.PumpPending(s->handle);
      log_.push_back("s:1 returns");
    }
  };
  o->hook = [&](std::uint32_t message) {
    if (message == 2) {
      loop_.PumpPending(o->handle);
      log_.push_back("o:2 returns");
    }
  };
  loop_.Post(s->handle, 1);
  loop_.Post(o->handle, 2);
  loop_.Post(s->handle, 3);
  loop_.Post(p->handle, 4);
  loop_.Post(o->handle, 5);
  loop_.RunOnce(milliseconds(0));
  EXPECT_EQ(log_, (Log{"s:1", "o:2", "p:4", "o:2 returns", "o:5", "s:1 returns", "s:3"}));
}

TEST_F(EventLoopTest, PumpInsideACallbackDispatchesEverythingOnce) {
  // The first callback of the round pumps; the pump then dispatches what the
  // outer round had already found ready, which the outer round must skip.
  for (bool pump_in_timer : {true, false}) {
    SCOPED_TRACE(pump_in_timer ? "timer pumps" : "watch pumps");
    AdvanceTo(milliseconds(0));
    Log log;
    EventLoop loop([this] { return now_; });
    bool pumped = false;
    // The pumped flag limits this to one nested pump, so the pump does not recurse into itself.
    auto pump_once = [&] {
      if (!pumped) {
        pumped = true;
        loop.PumpPending(kNoWindow);
      }
    };
    Pipe p1, p2;
    for (const Pipe* p : {&p1, &p2}) {
      p->Fill();
      loop.Watch(p->read_fd, EPOLLIN, kNoWindow, [&, p](int, std::uint32_t) {
        // "fd with nothing to read" would show a descriptor dispatched twice, once by the pump and
        // once by the outer round, because the first Drain emptied it.
        log.push_back(p->Drain() ? "fd" : "fd with nothing to read");
        if (!pump_in_timer) {
          pump_once();
        }
      });
    }
    if (pump_in_timer) {
      for (const char* name : {"t1", "t2"}) {
        // Both timers are due at 10 ms.
        loop.AddTimer(milliseconds(10), [&, name] {
          log.push_back(name);
          pump_once();
        });
      }
    }
    AdvanceTo(milliseconds(10));
    loop.RunOnce(milliseconds(0));
    // Sorted because order within a round may vary. Each callback must appear exactly once.
    std::sort(log.begin(), log.end());
    if (pump_in_timer) {
      EXPECT_EQ(log, (Log{"fd", "fd", "t1", "t2"}));
    } else {
      EXPECT_EQ(log, (Log{"fd", "fd"}));
    }
    loop.Unwatch(p1.read_fd);
    loop.Unwatch(p2.read_fd);
  }
}

TEST(EventLoopSignalTest, WatchedSignalsArriveThroughTheLoop) {
  EventLoop loop;
  std::vector<int> seen;
  // Per the comment on raise below, watched signals are blocked, so raising them does not end the
  // process. They wait for the loop instead.
  ASSERT_TRUE(loop.WatchSignals({SIGUSR1, SIGUSR2}, [&](int signal_number) {
    seen.push_back(signal_number);
    if (signal_number == SIGUSR2) {
      loop.Stop();
    }
  }));
  raise(SIGUSR1);  // blocked now, so it waits for the loop
  raise(SIGUSR2);
  // At most five rounds of up to one second each. The SIGUSR2 callback stops the loop early.
  for (int i = 0; i < 5 && !loop.stopped(); ++i) {
    loop.RunOnce(milliseconds(1000));
  }
  EXPECT_EQ(seen, (std::vector<int>{SIGUSR1, SIGUSR2}));
}

// The real clock runs here; the bounds are generous on purpose.
TEST(EventLoopRealClockTest, TimerDescriptorWakesAnIdleWait) {
  // Without a clock argument, the loop runs on the real clock.
  EventLoop loop;
  ASSERT_TRUE(loop.ok());
  int runs = 0;
  loop.AddTimer(milliseconds(20), [&] { ++runs; });
  const auto start = std::chrono::steady_clock::now();
  // The loop gives up after five seconds.
  while (runs == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    loop.RunOnce(milliseconds(5000));
  }
  EXPECT_EQ(runs, 1);
  // Returning in under 4 seconds shows that the timer cut the idle wait short, rather than the
  // 5-second RunOnce timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// What an outer loop (Qt's) relies on when it drives this one through fd().
TEST(EventLoopRealClockTest, LoopDescriptorIsReadableWhileWorkWaits) {
  EventLoop loop;
  ASSERT_TRUE(loop.ok());
  auto readable = [&](int wait_ms) {
    // poll on loop.fd() checks readiness without running the loop.
    pollfd p{loop.fd(), POLLIN, 0};
    return poll(&p, 1, wait_ms) == 1;
  };
  Log log;
  LogWindow window("w", &log);
  const WindowHandle handle = loop.Register(&window);
  // With nothing pending, the descriptor is not readable.
  EXPECT_FALSE(readable(0));
  loop.Post(handle, 1);
  EXPECT_TRUE(readable(0));
  loop.RunOnce(milliseconds(0));
  EXPECT_EQ(log, (Log{"w:1"}));
  EXPECT_FALSE(readable(0));

  int runs = 0;
  loop.AddTimer(milliseconds(20), [&] { ++runs; });
  // The timer is not due yet, so the descriptor is not readable. Waiting up to 3 s lets it become
  // readable once the 20 ms deadline passes.
  EXPECT_FALSE(readable(0));
  EXPECT_TRUE(readable(3000));
  loop.RunOnce(milliseconds(0));
  EXPECT_EQ(runs, 1);
  // After the timer has run, the descriptor is not readable until its next deadline.
  EXPECT_FALSE(readable(0));
}

}  // namespace
}  // namespace korvex
