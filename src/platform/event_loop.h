// EventLoop: the one loop that drives the whole server on its one thread.
//
// It offers three services, in the manner of a small epoll reactor:
//  - windows: objects with one OnMessage method, registered under a handle.
//    Messages (message, wparam, lparam) are posted to a handle and delivered
//    later in FIFO order; a message whose handle no longer exists when it is
//    due is dropped. Send delivers at once (synchronously). Handles are never
//    reused within one run of the process.
//  - file-descriptor watches: a callback runs when the descriptor is ready
//    for the requested epoll events. Each watch names the window it works
//    for, so nested pumping can hold it back (see PumpPending).
//  - timers: a callback every `period`, the first one `period` after it was
//    added. The nearest deadline bounds the wait for events.
//
// Any callback or handler may add or remove windows, watches and timers
// (its own included), post, send, pump or stop; what it removes is not
// dispatched afterwards, even if it was already found ready.
//
// The clock is injectable so tests can move time: which timers are due is
// decided by that clock alone, so a test advances its fake clock and calls
// RunOnce(0). Everything is for the one server thread; nothing here is
// thread-safe. fd() exposes the epoll descriptor so another loop (Qt's) can
// drive this one with RunOnce(0) whenever it becomes readable: it is
// readable while a posted message waits, a timer is due or a watched
// descriptor is ready.
#ifndef KORVEX_PLATFORM_EVENT_LOOP_H_
#define KORVEX_PLATFORM_EVENT_LOOP_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace korvex {

// A registered window's handle; 0 names no window.
using WindowHandle = std::uint32_t;
inline constexpr WindowHandle kNoWindow = 0;

// Receives messages. Implementations register themselves with the loop and
// unregister before they are destroyed.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) = 0;
};

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // Returns the current time; tests pass a fake.
  using NowFunction = std::function<Clock::time_point()>;
  using FdCallback = std::function<void(int fd, std::uint32_t epoll_events)>;
  using TimerCallback = std::function<void()>;
  using TimerId = std::uint64_t;

  EventLoop();
  explicit EventLoop(NowFunction now);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // False when the loop's descriptors (epoll, timer, wake-up) could not be
  // created; nothing else works then.
  bool ok() const;
  int fd() const;

  // --- Windows and messages ---
  // `group`: the window this one works for (a socket's notification part
  // names its session's window), so that holding the group during nested
  // pumping holds it too. `window` must stay alive until Unregister. Returns
  // kNoWindow for a null window.
  WindowHandle Register(Window* window, WindowHandle group = kNoWindow);
  void Unregister(WindowHandle handle);
  bool IsRegistered(WindowHandle handle) const;
  void Post(WindowHandle target, std::uint32_t message, std::uintptr_t wparam = 0,
            std::intptr_t lparam = 0);
  // Calls the window's OnMessage now; 0 when there is no such window.
  std::intptr_t Send(WindowHandle target, std::uint32_t message, std::uintptr_t wparam = 0,
                     std::intptr_t lparam = 0);

  // --- Descriptor watches (epoll events: EPOLLIN, EPOLLOUT, EPOLLRDHUP...) ---
  // Level-triggered: do not pass EPOLLET or EPOLLONESHOT. `owner` is the
  // window the watch works for (kNoWindow for none). False when the
  // descriptor is already watched (errno EEXIST) or epoll refuses it (errno
  // from epoll_ctl).
  bool Watch(int fd, std::uint32_t epoll_events, WindowHandle owner, FdCallback callback);
  // Changes the events of an existing watch; takes effect at once, also for
  // readiness already found in the current round. 0 keeps the watch but
  // quiet, hang-ups and errors included. False when `fd` is not watched
  // (errno ENOENT) or epoll refuses the change.
  bool Modify(int fd, std::uint32_t epoll_events);
  // Must be called before the descriptor is closed.
  void Unwatch(int fd);

  // Blocks `signals` for the process (they stay blocked) and reports each
  // arrival to `callback` from the loop, like a descriptor watch without
  // owner. This is how SIGTERM and SIGINT reach the server: the callback runs
  // as an ordinary handler, so it may post, send or stop. False when a
  // signal number is invalid, the list is empty or the descriptor fails.
  bool WatchSignals(std::initializer_list<int> signals, std::function<void(int signal)> callback);

  // --- Timers ---
  // Ids are never 0; 0 means the timer was refused (period not positive or
  // no callback). A round that finds a timer several periods late runs it
  // once; later deadlines keep the original phase.
  TimerId AddTimer(std::chrono::milliseconds period, TimerCallback callback);
  void RemoveTimer(TimerId id);

  // --- Running ---
  // Waits at most `timeout` (negative: until something happens, bounded by
  // the nearest timer; no wait while a message is queued) and dispatches
  // what is ready: due timers, ready descriptors, then the posted messages
  // that were queued when the message round began (a message posted by a
  // handler of that round waits for the next one). False once Stop was
  // called.
  bool RunOnce(std::chrono::milliseconds timeout);
  // Runs until Stop.
  void Run();
  // Takes effect when the running callback or handler returns: nothing
  // more is dispatched, by this round or any later one. Whatever was still
  // ready stays queued.
  void Stop();
  bool stopped() const;

  // Nested pumping for a long handler: dispatches everything ready now
  // without waiting, except events for `held` (its messages, its group's
  // messages and descriptor watches owned by it or its group), which stay
  // queued until the outer handler has returned. Messages posted while the
  // pump dispatches descriptors and timers are delivered by the same pump.
  // Pumps nest; an inner pump holds what every outer pump holds as well.
  //
  // A held watch's readiness is not dispatched and not consumed: it comes
  // again from the level-triggered poll once the hold ends. An owner must
  // therefore not rely on one-shot readiness while it is held.
  void PumpPending(WindowHandle held);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvex

#endif  // KORVEX_PLATFORM_EVENT_LOOP_H_
