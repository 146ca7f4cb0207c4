// EventLoop: the one loop that drives the whole server on its one thread.
//
// It offers three services, in the manner of a small epoll reactor:
//  - windows: objects with one OnMessage method, registered under a handle.
//    Messages (message, wparam, lparam) are posted to a handle and delivered
//    later in FIFO order; a message whose handle no longer exists when it is
//    due is dropped. Send delivers at once (synchronously).
//  - file-descriptor watches: a callback runs when the descriptor is ready
//    for the requested epoll events. Each watch names the window it works
//    for, so nested pumping can hold it back (see PumpPending).
//  - timers: a callback every `period`, the first one `period` after it was
//    added. The nearest deadline bounds the wait for events.
//
// The clock is injectable so tests can move time. Everything is for the one
// server thread; nothing here is thread-safe. fd() exposes the epoll
// descriptor so another loop (Qt's) can drive this one with
// RunOnce(0) whenever it becomes readable.
#ifndef KORVEX_PLATFORM_EVENT_LOOP_H_
#define KORVEX_PLATFORM_EVENT_LOOP_H_

#include <chrono>
#include <cstdint>
#include <functional>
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

  // False when the epoll descriptor could not be created; nothing else works
  // then.
  bool ok() const;
  int fd() const;

  // --- Windows and messages ---
  // `group`: the window this one works for (a socket's notification part
  // names its session's window), so that holding the group during nested
  // pumping holds it too. `window` must stay alive until Unregister.
  WindowHandle Register(Window* window, WindowHandle group = kNoWindow);
  void Unregister(WindowHandle handle);
  bool IsRegistered(WindowHandle handle) const;
  void Post(WindowHandle target, std::uint32_t message, std::uintptr_t wparam = 0,
            std::intptr_t lparam = 0);
  // Calls the window's OnMessage now; 0 when there is no such window.
  std::intptr_t Send(WindowHandle target, std::uint32_t message, std::uintptr_t wparam = 0,
                     std::intptr_t lparam = 0);

  // --- Descriptor watches (epoll events: EPOLLIN, EPOLLOUT, EPOLLRDHUP...) ---
  // Level-triggered. `owner` is the window the watch works for (kNoWindow for
  // none). False when epoll refuses the descriptor.
  bool Watch(int fd, std::uint32_t epoll_events, WindowHandle owner, FdCallback callback);
  // Changes the events of an existing watch (0 keeps it registered but quiet).
  bool Modify(int fd, std::uint32_t epoll_events);
  // Must be called before the descriptor is closed.
  void Unwatch(int fd);

  // --- Timers ---
  TimerId AddTimer(std::chrono::milliseconds period, TimerCallback callback);
  void RemoveTimer(TimerId id);

  // --- Running ---
  // Waits at most `timeout` (negative: until something happens, bounded by
  // the nearest timer) and dispatches what is ready: due timers, ready
  // descriptors, then the posted messages that were queued. False once Stop
  // was called.
  bool RunOnce(std::chrono::milliseconds timeout);
  // Runs until Stop.
  void Run();
  void Stop();
  bool stopped() const;

  // Nested pumping for a long handler: dispatches everything ready now
  // without waiting, except events for `held` (its messages, its group's
  // messages and descriptor watches owned by it or its group), which stay
  // queued until the outer handler has returned.
  void PumpPending(WindowHandle held);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvex

#endif  // KORVEX_PLATFORM_EVENT_LOOP_H_
