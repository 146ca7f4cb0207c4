// SocketWindow: the notification part of a socket object. It turns the
// readiness of the owner's descriptor into reports (handle, event, error),
// delivers them one at a time through the event loop as message
// kMsgSocketEvent, and dispatches each one either to the socket's notify
// target window or to the owner's own event handlers.
//
// Ownership and lifetimes. Every Socket embeds exactly one SocketWindow and
// passes itself as owner; the loop must outlive both. The part registers
// itself with the loop at construction and unregisters in its destructor, so
// reports still queued for a destroyed socket are dropped by the loop. The
// part is registered in the loop's group of its notify target: holding the
// target during nested pumping (EventLoop::PumpPending) holds the socket's
// reports and descriptor watch too. The loop cannot move a window to another
// group, so naming a different target registers the part anew under a new
// handle; reports already queued for the old handle are posted again to the
// new one, in their order, so none is lost or duplicated.
//
// Only one notification part at a time receives the reports of a descriptor
// (per loop): a selection made through another part for the same descriptor
// (a hand-over, Socket::Assign) takes the reports away from the earlier one.
//
// The notification contract, emulated over level-triggered epoll:
//  - FD_READ: posted when data, or the peer's orderly end, can be read. Once
//    posted, EPOLLIN is disarmed until the owner calls a receive operation;
//    then it is armed again, so a receive that leaves data yields another
//    FD_READ. The end of the stream yields at most one FD_READ.
//  - FD_WRITE: edge-style. EPOLLOUT is armed only while a report is due: when
//    a connection has just been established, when a selection that includes
//    FD_WRITE is made, and after a send failed with would-block. It is
//    disarmed as soon as the report is posted, so a socket that simply stays
//    writable is reported once.
//  - FD_OOB: posted on EPOLLPRI, then disarmed until ReceiveUrgent.
//  - FD_ACCEPT: posted when a connection is pending, then disarmed until the
//    owner calls Accept.
//  - FD_CONNECT: posted once when an outgoing connect finishes, with the
//    error of a failed connect (10061 refused...). A successful connect is
//    followed at once by FD_WRITE when that is selected.
//  - FD_CLOSE: posted once. An orderly end (EPOLLRDHUP) gives error 0, but
//    while FD_READ is selected and unread data remain it waits until the data
//    have been received, so the owner always sees the FD_READ reports before
//    FD_CLOSE. A reset or abort (EPOLLERR, SO_ERROR, or a receive that failed
//    with ECONNRESET) gives FD_CLOSE with that error (10054) at once; with
//    FD_CLOSE not selected it gives one FD_READ, whose receive fails with
//    the error. Nothing further is reported for a reset connection.
//  - A new selection replaces the set at once and re-enables FD_READ,
//    FD_ACCEPT, FD_OOB and FD_WRITE, so whatever is ready then is reported
//    again; the empty set removes the descriptor from epoll. Reports already
//    queued are still delivered and go through the dispatch rules.
// The reports that one readiness produces are posted in the order FD_CONNECT,
// FD_READ, FD_WRITE, FD_OOB, FD_CLOSE; FD_ACCEPT stands alone.
// A stream socket that is neither connected, connecting nor listening is not
// watched at all (epoll reports such a socket as hung up); Listen and
// Connect bring its selection into force.
//
// Dispatch of a delivered report: a handle that is not the owner's current
// handle -> dropped, result 0; one of the six events with a notify target set
// and the event in the notify mask -> sent on unchanged, synchronously, with
// the target's result; otherwise the owner's handler for the event -> 1; any
// other event -> 1. A handler or target may destroy the socket; nothing is
// touched after it returns.
//
// Single-threaded: everything runs on the loop's thread.
#ifndef KORVEX_NET_SOCKET_WINDOW_H_
#define KORVEX_NET_SOCKET_WINDOW_H_

#include <cstdint>
#include <deque>

#include "platform/event_loop.h"

namespace korvex {

class Socket;

// The message that carries a report: wparam = the socket handle, lparam = the
// event in the low 16 bits and the error code (socket_error.h) in the next 16.
inline constexpr std::uint32_t kMsgSocketEvent = 1325;

inline constexpr int kFdRead = 1;
inline constexpr int kFdWrite = 2;
inline constexpr int kFdOob = 4;
inline constexpr int kFdAccept = 8;
inline constexpr int kFdConnect = 16;
inline constexpr int kFdClose = 32;
inline constexpr int kFdAllEvents = kFdRead | kFdWrite | kFdOob | kFdAccept | kFdConnect | kFdClose;

// The sets the server selects: a listener, a session's connection right after
// accept, a session while it streams a response body.
inline constexpr int kListenerEvents = kFdAccept;
inline constexpr int kSessionEvents = kFdRead | kFdWrite | kFdOob | kFdConnect | kFdClose;
inline constexpr int kStreamingEvents = kFdRead | kFdWrite | kFdClose;

inline constexpr std::intptr_t MakeSocketEventParam(int event, int error) {
  return static_cast<std::intptr_t>((static_cast<std::uint32_t>(event) & 0xFFFFu) |
                                    ((static_cast<std::uint32_t>(error) & 0xFFFFu) << 16));
}
inline constexpr int SocketEventOf(std::intptr_t lparam) {
  return static_cast<int>(static_cast<std::uint32_t>(lparam) & 0xFFFFu);
}
inline constexpr int SocketErrorOf(std::intptr_t lparam) {
  return static_cast<int>((static_cast<std::uint32_t>(lparam) >> 16) & 0xFFFFu);
}

class SocketWindow : public Window {
 public:
  // Registers with `loop`. A failed registration is not reported; the socket
  // then receives no reports.
  SocketWindow(EventLoop& loop, Socket* owner);
  ~SocketWindow() override;

  SocketWindow(const SocketWindow&) = delete;
  SocketWindow& operator=(const SocketWindow&) = delete;

  // kMsgSocketEvent goes through the dispatch rules; other messages -> 0.
  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override;

  // Records `events` as the selected set and makes this part the receiver of
  // the owner's current handle for exactly those events. Returns 0, or the
  // error code, which is also kept as window_error(); the set stays recorded
  // either way.
  int Select(int events);

  // Re-registers under the target's group when the target changes.
  void SetNotifyTarget(WindowHandle target);
  void SetNotifyMask(int mask) { notify_mask_ = mask; }

  // Takes over the selected set, notify target and notify mask of `other`
  // (the hand-over of a connection); makes no selection.
  void AdoptSettings(const SocketWindow& other);

  // Calls from the owner, each made after the platform call it names, which
  // re-enable reports under the contract above.
  void ReceiveCalled();
  void UrgentReceiveCalled();
  void AcceptCalled();
  void SendWouldBlock();
  void ConnectStarted();
  void ListenStarted();
  // A transfer on the owner's handle failed with a connection error (reset,
  // abort, time-out). Remembered for the handle, because reading the pending
  // error from the platform clears it.
  void NoteConnectionError(int code);
  // The connection error remembered for the owner's current handle, 0 if none.
  int ConnectionError();
  // Must be called before the owner closes or forgets its handle.
  void HandleReleased();

  WindowHandle handle() const { return handle_; }
  Socket* owner() const { return owner_; }
  int selected_events() const { return selected_events_; }
  WindowHandle notify_target() const { return notify_target_; }
  int notify_mask() const { return notify_mask_; }
  int window_error() const { return window_error_; }

 private:
  // What the descriptor is, as far as reporting goes. Stream sockets start as
  // kIdle and are looked at again until they are known to be connected or
  // listening.
  enum class Kind { kUnknown, kIdle, kConnecting, kConnected, kListening, kDatagram };

  // Everything known about one descriptor; reset whenever the owner's handle
  // changes.
  struct HandleState {
    int fd = -1;
    Kind kind = Kind::kUnknown;
    bool read_enabled = true;
    bool oob_enabled = true;
    bool accept_enabled = true;
    bool write_enabled = false;
    bool connect_pending = false;
    bool eof_read_reported = false;
    // An orderly end was seen while data were still unread.
    bool close_deferred = false;
    bool close_reported = false;
    int connection_error = 0;
  };

  struct QueuedReport {
    std::uintptr_t wparam;
    std::intptr_t lparam;
  };

  // Brings state_ in line with the owner's current handle.
  void SyncHandle();
  Kind Classify();
  std::uint32_t Interest();
  // Applies Interest() to the loop's watch. Returns 0 or an error code.
  int Rearm();
  void StopWatching();
  // Another part made a selection for our descriptor.
  void LoseSelection();
  void Claim(int fd);
  void Unclaim();

  void OnReady(int fd, std::uint32_t epoll_events);
  void OnConnectingReady(std::uint32_t epoll_events);
  // Returns false when the descriptor must no longer be watched.
  bool OnConnectedReady(std::uint32_t epoll_events);
  void PostReport(int event, int error);
  // Reads and clears the descriptor's pending error, as a code.
  int TakePendingError();
  bool Selected(int event) const { return (selected_events_ & event) != 0; }

  std::intptr_t Dispatch(std::uintptr_t wparam, std::intptr_t lparam);

  EventLoop& loop_;
  Socket* const owner_;
  WindowHandle handle_ = kNoWindow;

  int selected_events_ = 0;
  WindowHandle notify_target_ = kNoWindow;
  int notify_mask_ = kFdAllEvents;
  int window_error_ = 0;

  HandleState state_;
  // True while the platform selection of state_.fd points at this part.
  bool receiving_ = false;
  bool watching_ = false;
  int watched_fd_ = -1;
  std::uint32_t watched_events_ = 0;
  // Reports posted to handle_ and not yet delivered, oldest first.
  std::deque<QueuedReport> queued_;
};

}  // namespace korvex

#endif  // KORVEX_NET_SOCKET_WINDOW_H_
