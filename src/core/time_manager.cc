/*
 * Drives a fixed table of periodic entries from one loop timer: Start installs the timer and
 * clears the table, Add and Remove edit entries, and each Tick counts active entries up and posts
 * when an interval is reached.
 */
#include "core/time_manager.h"

#include <chrono>

namespace korvex {

namespace {

constexpr std::chrono::milliseconds kTickPeriod(1000);

}  // namespace

TimeManager::TimeManager(EventLoop& loop) : loop_(loop) {}

TimeManager::~TimeManager() {
  if (timer_ != 0) {
    loop_.RemoveTimer(timer_);
  }
}

bool TimeManager::Start() {
  if (timer_ != 0) {
    loop_.RemoveTimer(timer_);
  }
  // The callback captures this, which is why the destructor must remove the timer before the
  // object goes.
  timer_ = loop_.AddTimer(kTickPeriod, [this] { Tick(); });
  entries_.fill(Entry{});
  return timer_ != 0;
}

bool TimeManager::Add(WindowHandle window, std::uint32_t message, std::int32_t interval) {
  for (Entry& e : entries_) {
    if (e.active == 0) {
      e = Entry{1, window, interval, 0, message, 0};
      return true;
    }
  }
  return false;
}

bool TimeManager::Remove(WindowHandle window, std::uint32_t message) {
  for (Entry& e : entries_) {
    if (e.window == window && e.message == message) {
      e.active = 0;
      return true;
    }
  }
  return false;
}

void TimeManager::Tick() {
  for (Entry& e : entries_) {
    if (e.active == 0) {
      continue;
    }
    ++e.count;
    // Interval 3 counts 1, 2, 3, then posts and restarts from 0, so it posts on every third tick.
    if (e.count >= e.interval) {
      e.count = 0;
      e.fired = 1;
      if (e.window != kNoWindow) {
        loop_.Post(e.window, e.message, 0, e.interval);
      }
    }
  }
}

}  // namespace korvex
