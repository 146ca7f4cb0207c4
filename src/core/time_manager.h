// TimeManager: the timer table. One periodic loop timer of one second is
// turned into many periodic notifications: a caller registers (window,
// message, interval in seconds) and, every time that interval has passed,
// the table posts the message to the window with wparam 0 and lparam the
// interval. Delivery is deferred to the loop like any posted message, and a
// window that no longer exists simply receives nothing.
//
// The table is a fixed array of kEntryCount entries scanned linearly by
// index; lookups take the first matching index, and the table itself never
// allocates. The core window owns the one instance, removes its own entries
// before destroying it, and keeps the loop alive longer than the table.
#ifndef KORVEX_CORE_TIME_MANAGER_H_
#define KORVEX_CORE_TIME_MANAGER_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/event_loop.h"

namespace korvex {

class TimeManager {
 public:
  static constexpr std::size_t kEntryCount = 3000;

  struct Entry {
    std::int32_t active;    // 0: free
    WindowHandle window;    // kNoWindow: counts and fires, but posts nothing
    std::int32_t interval;  // in ticks of one second; 0 and 1 post every tick
    std::int32_t count;     // ticks since the last post
    std::uint32_t message;
    std::int32_t fired;  // 1 once it has posted since it was registered
  };

  // `loop` must outlive this object. No timer runs before Start.
  explicit TimeManager(EventLoop& loop);
  // Removes the loop timer.
  ~TimeManager();

  TimeManager(const TimeManager&) = delete;
  TimeManager& operator=(const TimeManager&) = delete;

  // Starts (or restarts) the one-second loop timer and frees every entry,
  // clearing all their fields. False when the loop refuses the timer.
  bool Start();

  // Registers a periodic entry in the first free slot; the first post comes
  // `interval` ticks later. The same window and message registered twice
  // make two independent entries. False when every entry is taken.
  bool Add(WindowHandle window, std::uint32_t message, std::int32_t interval);

  // Frees the first entry by index whose window and message match, active or
  // not. Only `active` is cleared, so the freed entry keeps matching until
  // Add reuses it: removing the same pair again succeeds without touching a
  // later duplicate. False when no entry matches.
  bool Remove(WindowHandle window, std::uint32_t message);

  // One second has passed. Run by the loop timer; public so tests can drive
  // the table without a clock.
  void Tick();

  // Precondition: index < kEntryCount.
  const Entry& entry(std::size_t index) const { return entries_[index]; }

 private:
  EventLoop& loop_;
  EventLoop::TimerId timer_ = 0;

  // The mail server's user list is not held here: its type belongs to the
  // store library, above this one. The core window owns it beside this table
  // (CoreWindow::user_list(): loaded at set-up, reloaded by the semaphore
  // poll, consulted by the account look-up).

  std::array<Entry, kEntryCount> entries_{};
};

}  // namespace korvex

#endif  // KORVEX_CORE_TIME_MANAGER_H_
