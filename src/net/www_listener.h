// WwwListener: the web server's listening socket and the table of live
// sessions.
//
// The table has kSlotCount slots numbered 0 to 999, handed out round-robin:
// the cursor starts at 0, so the first connection after start-up takes slot
// 1. When the slot in turn is busy the next free slot is taken; only while
// every slot is busy do connections wait in the listen backlog, and they are
// taken as soon as a slot is freed, so the listener never stops accepting.
//
// Accept notifications (kMsgSocketEvent) go to the core window, which hands
// them to OnNotification; finished sessions post kMsgSessionDone to the core
// window, which calls CloseSession. Everything runs on the loop's thread.
// The loop, event log and factory must outlive the listener.
#ifndef KORVEX_NET_WWW_LISTENER_H_
#define KORVEX_NET_WWW_LISTENER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/session.h"
#include "net/socket_address.h"
#include "net/stream_socket.h"
#include "platform/event_loop.h"

namespace korvex {

class EventLog;

class WwwListener {
 public:
  static constexpr int kSlotCount = 1000;
  static constexpr int kBacklog = 5;

  // Makes the session for a slot; it is started at once with the accepted
  // connection.
  using SessionFactory = std::function<std::unique_ptr<Session>(int slot)>;

  // `notify_target` is the core window that receives the accept reports.
  WwwListener(EventLoop& loop, EventLog& events, WindowHandle notify_target,
              SessionFactory factory);
  // Ends every live session (each logs itself) and closes the listener.
  ~WwwListener();

  WwwListener(const WwwListener&) = delete;
  WwwListener& operator=(const WwwListener&) = delete;

  // Opens the port, on `bind_ip` when non-empty, else on all local
  // addresses. Reports each step and any failure as events; false when the
  // listener is not up.
  bool Open(std::uint16_t port, const std::string& bind_ip);

  // A report for the listening socket (wparam, lparam of kMsgSocketEvent).
  void OnNotification(std::uintptr_t handle, std::intptr_t lparam);

  // Logs and destroys the session of `slot` and frees the slot.
  void CloseSession(int slot);

  // The client of a busy slot; nullopt for a free one.
  std::optional<SocketAddress> ClientOf(int slot) const;
  int live_sessions() const { return live_sessions_; }
  bool is_open() const { return listening_ != nullptr; }
  // The port actually bound (useful when 0 was asked for).
  std::uint16_t bound_port() const;

 private:
  struct Slot {
    bool in_use = false;
    std::unique_ptr<Session> session;
    SocketAddress client;
  };

  void Accept();
  // The slot for the next connection, or -1 while all are busy.
  int NextSlot();
  bool Fail(const char* format);

  EventLoop& loop_;
  EventLog& events_;
  const WindowHandle notify_target_;
  const SessionFactory factory_;
  std::unique_ptr<StreamSocket> listening_;
  std::array<Slot, kSlotCount> slots_;
  int cursor_ = 0;
  int live_sessions_ = 0;
  // An accept report arrived while every slot was busy: the connection waits
  // in the backlog and no further report comes until an accept is made.
  bool accept_deferred_ = false;
};

}  // namespace korvex

#endif  // KORVEX_NET_WWW_LISTENER_H_
