#include "platform/event_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvex {

namespace {

// Descriptors reported by one poll; more ready ones are reported next round.
constexpr int kMaxEvents = 64;

}  // namespace

struct EventLoop::Impl {
  struct WindowEntry {
    Window* window;
    WindowHandle group;
  };

  struct Message {
    std::uint64_t seq;
    WindowHandle target;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
  };

  // Shared so that the ready list of a round keeps the watch (and the
  // running callback) alive when a callback unwatches it; `removed` then
  // tells the round not to dispatch it.
  struct FdWatch {
    int fd;
    std::uint32_t events;  // 0: quiet, and then not in the epoll set at all
    WindowHandle owner;
    FdCallback callback;
    bool removed = false;
  };

  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point deadline;
    // Shared so that a callback may remove its own timer while it runs.
    std::shared_ptr<TimerCallback> callback;
  };

  struct Ready {
    std::shared_ptr<FdWatch> watch;
    std::uint32_t events;
  };

  explicit Impl(NowFunction now_function);
  ~Impl();

  bool IsHeld(WindowHandle handle) const;
  bool EpollControl(int operation, int fd, std::uint32_t events);
  void Wake();
  void ArmTimerFd();
  void DispatchRound(int wait_ms);
  std::vector<Ready> Poll(int wait_ms);
  void RunDueTimers();
  void DispatchReady(const std::vector<Ready>& ready, std::uint64_t poll);
  void DeliverMessages();

  NowFunction now;
  int epoll_fd = -1;
  int timer_fd = -1;  // armed at the nearest deadline so an idle poll wakes
  // The deadline the timer descriptor is armed for: max when disarmed, min
  // when unknown (it has expired). Re-arming only on a change keeps nested
  // pumping, which runs a round per row of a long page, from paying a system
  // call each time.
  Clock::time_point armed_for = Clock::time_point::min();
  int wake_fd = -1;  // readable exactly while messages are queued
  std::vector<int> signal_fds;
  bool wake_signalled = false;
  bool stopped = false;

  WindowHandle last_handle = kNoWindow;
  std::unordered_map<WindowHandle, WindowEntry> windows;

  // Ordered by seq. Held messages stay in place while later ones pass them.
  std::deque<Message> messages;
  std::uint64_t next_seq = 0;

  std::unordered_map<int, std::shared_ptr<FdWatch>> watches;
  // Counts polls. A ready list is stale once a nested pump has polled again:
  // that poll has dispatched or held whatever was still ready.
  std::uint64_t poll_count = 0;

  TimerId last_timer = 0;
  std::map<TimerId, Timer> timers;

  // One entry per active PumpPending, innermost last.
  std::vector<WindowHandle> held;
};

EventLoop::Impl::Impl(NowFunction now_function) : now(std::move(now_function)) {
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_fd < 0 || timer_fd < 0 || wake_fd < 0 ||
      !EpollControl(EPOLL_CTL_ADD, timer_fd, EPOLLIN) ||
      !EpollControl(EPOLL_CTL_ADD, wake_fd, EPOLLIN)) {
    for (int* fd : {&epoll_fd, &timer_fd, &wake_fd}) {
      if (*fd >= 0) {
        close(*fd);
      }
      *fd = -1;
    }
  }
}

EventLoop::Impl::~Impl() {
  for (int fd : signal_fds) {
    close(fd);
  }
  for (int fd : {epoll_fd, timer_fd, wake_fd}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// True for events that an active PumpPending holds back. kNoWindow is never
// held: watches without owner and ungrouped windows pass.
bool EventLoop::Impl::IsHeld(WindowHandle handle) const {
  if (held.empty() || handle == kNoWindow) {
    return false;
  }
  WindowHandle group = kNoWindow;
  auto it = windows.find(handle);
  if (it != windows.end()) {
    group = it->second.group;
  }
  for (WindowHandle h : held) {
    if (h != kNoWindow && (h == handle || h == group)) {
      return true;
    }
  }
  return false;
}

bool EventLoop::Impl::EpollControl(int operation, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return epoll_ctl(epoll_fd, operation, fd, &event) == 0;
}

void EventLoop::Impl::Wake() {
  if (!wake_signalled && wake_fd >= 0) {
    const std::uint64_t one = 1;
    wake_signalled = write(wake_fd, &one, sizeof(one)) == sizeof(one);
  }
}

// The timer descriptor only wakes the poll; whether a timer is due is
// decided by the injected clock. Arming relative to that clock keeps a fake
// clock harmless: the loop then merely wakes, finds nothing due and re-arms.
void EventLoop::Impl::ArmTimerFd() {
  if (timer_fd < 0) {
    return;
  }
  Clock::time_point nearest = Clock::time_point::max();
  for (const auto& [id, timer] : timers) {
    nearest = std::min(nearest, timer.deadline);
  }
  if (nearest == armed_for) {
    return;
  }
  armed_for = nearest;
  itimerspec setting{};
  if (!timers.empty()) {
    auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(nearest - now());
    // An all-zero it_value would disarm; a due timer fires at once instead.
    delay = std::max(delay, std::chrono::nanoseconds(1));
    setting.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000000000);
    setting.it_value.tv_nsec = static_cast<long>(delay.count() % 1000000000);
  }
  timerfd_settime(timer_fd, 0, &setting, nullptr);
}

std::vector<EventLoop::Impl::Ready> EventLoop::Impl::Poll(int wait_ms) {
  std::vector<Ready> ready;
  epoll_event events[kMaxEvents];
  const int count = epoll_wait(epoll_fd, events, kMaxEvents, wait_ms);
  ++poll_count;
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == timer_fd) {
      armed_for = Clock::time_point::min();
      std::uint64_t expirations;
      [[maybe_unused]] ssize_t n = read(timer_fd, &expirations, sizeof(expirations));
    } else if (fd != wake_fd) {
      auto it = watches.find(fd);
      if (it != watches.end()) {
        ready.push_back({it->second, events[i].events});
      }
    }
  }
  return ready;
}

void EventLoop::Impl::RunDueTimers() {
  const Clock::time_point time = now();
  std::vector<std::pair<Clock::time_point, TimerId>> due;
  for (const auto& [id, timer] : timers) {
    if (timer.deadline <= time) {
      due.emplace_back(timer.deadline, id);
    }
  }
  std::sort(due.begin(), due.end());
  for (const auto& [deadline, id] : due) {
    if (stopped) {
      break;
    }
    auto it = timers.find(id);
    // Gone, or already run by a pump nested in an earlier callback.
    if (it == timers.end() || it->second.deadline > time) {
      continue;
    }
    Timer& timer = it->second;
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(time - timer.deadline);
    timer.deadline += timer.period * (late / timer.period + 1);
    std::shared_ptr<TimerCallback> callback = timer.callback;
    (*callback)();
  }
  ArmTimerFd();
}

void EventLoop::Impl::DispatchReady(const std::vector<Ready>& ready, std::uint64_t poll) {
  for (const Ready& r : ready) {
    if (stopped || poll != poll_count) {
      break;
    }
    FdWatch& watch = *r.watch;
    if (watch.removed || watch.events == 0 || IsHeld(watch.owner)) {
      continue;
    }
    const std::uint32_t events = r.events & (watch.events | EPOLLERR | EPOLLHUP);
    if (events != 0) {
      watch.callback(watch.fd, events);
    }
  }
}

void EventLoop::Impl::DeliverMessages() {
  const std::uint64_t limit = next_seq;
  while (!stopped) {
    auto it = messages.begin();
    while (it != messages.end() && it->seq < limit && IsHeld(it->target)) {
      ++it;
    }
    if (it == messages.end() || it->seq >= limit) {
      break;
    }
    const Message m = *it;
    messages.erase(it);
    auto target = windows.find(m.target);
    if (target != windows.end()) {
      target->second.window->OnMessage(m.message, m.wparam, m.lparam);
    }
  }
  if (messages.empty() && wake_signalled) {
    std::uint64_t count;
    [[maybe_unused]] ssize_t n = read(wake_fd, &count, sizeof(count));
    wake_signalled = false;
  }
}

void EventLoop::Impl::DispatchRound(int wait_ms) {
  if (stopped || epoll_fd < 0) {
    return;
  }
  const std::vector<Ready> ready = Poll(wait_ms);
  const std::uint64_t poll = poll_count;
  RunDueTimers();
  DispatchReady(ready, poll);
  DeliverMessages();
}

EventLoop::EventLoop() : EventLoop([] { return Clock::now(); }) {}

EventLoop::EventLoop(NowFunction now) : impl_(std::make_unique<Impl>(std::move(now))) {}

EventLoop::~EventLoop() = default;

bool EventLoop::ok() const {
  return impl_->epoll_fd >= 0;
}

int EventLoop::fd() const {
  return impl_->epoll_fd;
}

WindowHandle EventLoop::Register(Window* window, WindowHandle group) {
  if (window == nullptr) {
    return kNoWindow;
  }
  const WindowHandle handle = ++impl_->last_handle;
  impl_->windows[handle] = {window, group};
  return handle;
}

void EventLoop::Unregister(WindowHandle handle) {
  impl_->windows.erase(handle);
}

bool EventLoop::IsRegistered(WindowHandle handle) const {
  return impl_->windows.count(handle) != 0;
}

void EventLoop::Post(WindowHandle target, std::uint32_t message, std::uintptr_t wparam,
                     std::intptr_t lparam) {
  impl_->messages.push_back({impl_->next_seq++, target, message, wparam, lparam});
  impl_->Wake();
}

std::intptr_t EventLoop::Send(WindowHandle target, std::uint32_t message, std::uintptr_t wparam,
                              std::intptr_t lparam) {
  auto it = impl_->windows.find(target);
  if (it == impl_->windows.end()) {
    return 0;
  }
  return it->second.window->OnMessage(message, wparam, lparam);
}

bool EventLoop::Watch(int fd, std::uint32_t epoll_events, WindowHandle owner, FdCallback callback) {
  if (!ok() || !callback || fd < 0) {
    errno = EINVAL;
    return false;
  }
  if (impl_->watches.count(fd) != 0) {
    errno = EEXIST;
    return false;
  }
  if (epoll_events != 0 && !impl_->EpollControl(EPOLL_CTL_ADD, fd, epoll_events)) {
    return false;
  }
  impl_->watches[fd] =
      std::make_shared<Impl::FdWatch>(Impl::FdWatch{fd, epoll_events, owner, std::move(callback)});
  return true;
}

// A quiet watch leaves the epoll set: epoll reports hang-ups and errors even
// for an empty event mask, and level-triggered they would spin the loop.
bool EventLoop::Modify(int fd, std::uint32_t epoll_events) {
  auto it = impl_->watches.find(fd);
  if (it == impl_->watches.end()) {
    errno = ENOENT;
    return false;
  }
  Impl::FdWatch& watch = *it->second;
  bool done;
  if (epoll_events == 0) {
    done = watch.events == 0 || impl_->EpollControl(EPOLL_CTL_DEL, fd, 0);
  } else {
    done = impl_->EpollControl(watch.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, epoll_events);
  }
  if (done) {
    watch.events = epoll_events;
  }
  return done;
}

void EventLoop::Unwatch(int fd) {
  auto it = impl_->watches.find(fd);
  if (it == impl_->watches.end()) {
    return;
  }
  if (it->second->events != 0) {
    impl_->EpollControl(EPOLL_CTL_DEL, fd, 0);
  }
  it->second->removed = true;
  impl_->watches.erase(it);
}

bool EventLoop::WatchSignals(std::initializer_list<int> signals,
                             std::function<void(int signal)> callback) {
  if (!ok() || signals.size() == 0 || !callback) {
    return false;
  }
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : signals) {
    if (sigaddset(&set, signal_number) != 0) {
      return false;
    }
  }
  sigset_t previous;
  if (sigprocmask(SIG_BLOCK, &set, &previous) != 0) {
    return false;
  }
  const int signal_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  auto on_ready = [callback = std::move(callback)](int fd, std::uint32_t) {
    signalfd_siginfo info;
    while (read(fd, &info, sizeof(info)) == sizeof(info)) {
      callback(static_cast<int>(info.ssi_signo));
    }
  };
  if (signal_fd < 0 || !Watch(signal_fd, EPOLLIN, kNoWindow, std::move(on_ready))) {
    if (signal_fd >= 0) {
      close(signal_fd);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  impl_->signal_fds.push_back(signal_fd);
  return true;
}

EventLoop::TimerId EventLoop::AddTimer(std::chrono::milliseconds period, TimerCallback callback) {
  if (period <= std::chrono::milliseconds::zero() || !callback) {
    return 0;
  }
  const TimerId id = ++impl_->last_timer;
  impl_->timers[id] = {period, impl_->now() + period,
                       std::make_shared<TimerCallback>(std::move(callback))};
  impl_->ArmTimerFd();
  return id;
}

void EventLoop::RemoveTimer(TimerId id) {
  if (impl_->timers.erase(id) != 0) {
    impl_->ArmTimerFd();
  }
}

bool EventLoop::RunOnce(std::chrono::milliseconds timeout) {
  int wait_ms = timeout.count() < 0
                    ? -1
                    : static_cast<int>(std::min<std::int64_t>(timeout.count(), 0x7fffffff));
  if (!impl_->messages.empty()) {
    wait_ms = 0;
  }
  impl_->DispatchRound(wait_ms);
  return !impl_->stopped;
}

void EventLoop::Run() {
  while (RunOnce(std::chrono::milliseconds(-1))) {
  }
}

void EventLoop::Stop() {
  impl_->stopped = true;
}

bool EventLoop::stopped() const {
  return impl_->stopped;
}

void EventLoop::PumpPending(WindowHandle held) {
  impl_->held.push_back(held);
  impl_->DispatchRound(0);
  impl_->held.pop_back();
}

}  // namespace korvex
