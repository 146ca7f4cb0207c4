/*
 * Turns epoll readiness of the owner's descriptor into queued kMsgSocketEvent reports, which are
 * dispatched to a notify target or to the owner's handlers. Select claims the descriptor in a
 * per-loop table and arms a watch. Rearm recomputes the wanted epoll events from HandleState
 * through Classify and Interest, and OnReady posts reports and disarms the event that fired. The
 * owner's *Called methods re-enable events after its platform calls; each first syncs state_ with
 * the owner's current handle so that state from an earlier descriptor is discarded. queued_
 * mirrors reports that are posted but not yet delivered, so they can be posted again after
 * re-registration.
 */
#include "net/socket_window.h"

#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <utility>

#include "net/socket.h"
#include "net/socket_error.h"

namespace korvex {

namespace {

// Which notification part receives the reports of a descriptor, per loop. The
// platform keeps one selection per socket; this table lets a selection made
// through another part take the descriptor over, as a hand-over needs.
// Intentionally leaked: parts may be destroyed during static destruction.
std::map<std::pair<const EventLoop*, int>, SocketWindow*>& Receivers() {
  // Allocated once on first use and never freed. It is keyed by loop and descriptor, so the same
  // descriptor number in two loops has separate receivers.
  static auto* receivers = new std::map<std::pair<const EventLoop*, int>, SocketWindow*>;
  return *receivers;
}

// errno is cleared before each loop call, so a failure that sets no errno gives 10022 rather than
// a stale code.
int LastErrnoCode() {
  return errno != 0 ? SocketErrorFromErrno(errno) : kSocketErrorInvalid;
}

}  // namespace

SocketWindow::SocketWindow(EventLoop& loop, Socket* owner) : loop_(loop), owner_(owner) {
  handle_ = loop_.Register(this, kNoWindow);
}

SocketWindow::~SocketWindow() {
  // Only a receiving part holds a table entry and possibly a watch whose callback captures this
  // object, and both are dropped here.
  if (receiving_) {
    StopWatching();
    Unclaim();
  }
  if (handle_ != kNoWindow) {
    loop_.Unregister(handle_);
  }
}

std::intptr_t SocketWindow::OnMessage(std::uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam) {
  if (message != kMsgSocketEvent) {
    return 0;
  }
  // Removes the delivered report from queued_. Only the oldest entry is compared, and a message
  // that does not match it leaves the queue as it is.
  if (!queued_.empty() && queued_.front().wparam == wparam && queued_.front().lparam == lparam) {
    queued_.pop_front();
  }
  return Dispatch(wparam, lparam);
}

std::intptr_t SocketWindow::Dispatch(std::uintptr_t wparam, std::intptr_t lparam) {
  const int current = owner_->handle();
  // A report queued for an earlier descriptor, or delivered after the handle was released (handle
  // -1), is dropped with result 0.
  if (current < 0 || wparam != static_cast<std::uintptr_t>(current)) {
    return 0;
  }
  const int handle = current;
  const int event = SocketEventOf(lparam);
  const int error = SocketErrorOf(lparam);
  switch (event) {
    case kFdRead:
    case kFdWrite:
    case kFdOob:
    case kFdAccept:
    case kFdConnect:
    case kFdClose:
      break;
    default:
      return 1;
  }
  // The lparam goes on unchanged, so the target decodes the same event and error; returning at
  // once avoids touching this object after the send.
  if (notify_target_ != kNoWindow && (notify_mask_ & event) != 0) {
    // The target may destroy the socket, and this part with it.
    return loop_.Send(notify_target_, kMsgSocketEvent, wparam, lparam);
  }
  switch (event) {
    case kFdRead:
      owner_->OnRead(handle, error);
      break;
    case kFdWrite:
      owner_->OnWrite(handle, error);
      break;
    case kFdOob:
      owner_->OnOutOfBand(handle, error);
      break;
    case kFdAccept:
      owner_->OnAccept(handle, error);
      break;
    case kFdConnect:
      owner_->OnConnect(handle, error);
      break;
    case kFdClose:
      owner_->OnClose(handle, error);
      break;
  }
  return 1;
}

int SocketWindow::Select(int events) {
  // The set is stored before any check, so a later Rearm uses it even when this selection fails.
  selected_events_ = events;
  window_error_ = 0;
  const int fd = owner_->handle();
  if (fd < 0) {
    window_error_ = kSocketErrorNotSocket;
    return window_error_;
  }
  int type = 0;
  socklen_t length = sizeof(type);
  // SO_TYPE only succeeds on a socket, so a closed or non-socket descriptor fails here with its
  // errno converted, for example ENOTSOCK to 10038.
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    window_error_ = SocketErrorFromErrno(errno);
    return window_error_;
  }
  // Claiming may make another part lose its watch. Everything is then re-enabled so that what is
  // ready now is reported again, and FD_WRITE is armed once, only when it is selected.
  SyncHandle();
  Claim(fd);
  receiving_ = true;
  state_.read_enabled = true;
  state_.oob_enabled = true;
  state_.accept_enabled = true;
  state_.write_enabled = Selected(kFdWrite);
  state_.close_deferred = false;
  window_error_ = Rearm();
  return window_error_;
}

void SocketWindow::SetNotifyTarget(WindowHandle target) {
  if (target == notify_target_) {
    return;
  }
  // Stored before re-registering so that Register places the new handle in the target's group.
  notify_target_ = target;
  // The loop fixes a window's group at registration: move to the target's
  // group under a new handle. Messages still queued for the old handle are
  // dropped by the loop, so the reports among them are posted again.
  if (handle_ != kNoWindow) {
    loop_.Unregister(handle_);
  }
  handle_ = loop_.Register(this, target);
  if (handle_ != kNoWindow) {
    for (const QueuedReport& report : queued_) {
      loop_.Post(handle_, kMsgSocketEvent, report.wparam, report.lparam);
    }
  } else {
    queued_.clear();
  }
  // The descriptor watch names its window too.
  if (watching_) {
    StopWatching();
    Rearm();
  }
}

void SocketWindow::AdoptSettings(const SocketWindow& other) {
  selected_events_ = other.selected_events_;
  notify_mask_ = other.notify_mask_;
  SetNotifyTarget(other.notify_target_);
}

void SocketWindow::ReceiveCalled() {
  SyncHandle();
  state_.read_enabled = true;
  // Clearing close_deferred lets Interest arm EPOLLRDHUP again, so a FD_CLOSE held back for unread
  // data is reported once the receive has drained them.
  state_.close_deferred = false;
  Rearm();
}

void SocketWindow::UrgentReceiveCalled() {
  SyncHandle();
  state_.oob_enabled = true;
  Rearm();
}

void SocketWindow::AcceptCalled() {
  SyncHandle();
  state_.accept_enabled = true;
  Rearm();
}

void SocketWindow::SendWouldBlock() {
  SyncHandle();
  state_.write_enabled = true;
  Rearm();
}

void SocketWindow::ConnectStarted() {
  SyncHandle();
  state_.connect_pending = true;
  state_.kind = Kind::kConnecting;
  Rearm();
}

void SocketWindow::ListenStarted() {
  SyncHandle();
  state_.kind = Kind::kListening;
  state_.accept_enabled = true;
  Rearm();
}

void SocketWindow::NoteConnectionError(int code) {
  SyncHandle();
  // The first error is kept and later failures do not overwrite it; only a handle change, through
  // SyncHandle or HandleReleased, clears it.
  if (state_.connection_error == 0) {
    state_.connection_error = code;
  }
  Rearm();
}

int SocketWindow::ConnectionError() {
  SyncHandle();
  return state_.connection_error;
}

void SocketWindow::HandleReleased() {
  if (receiving_) {
    StopWatching();
    Unclaim();
    receiving_ = false;
  }
  state_ = HandleState();
}

void SocketWindow::SyncHandle() {
  const int fd = owner_->handle();
  // Runs at the head of each owner call, so state from a previous handle never leaks into the
  // current one.
  if (fd == state_.fd) {
    return;
  }
  if (receiving_) {
    StopWatching();
    Unclaim();
    receiving_ = false;
  }
  state_ = HandleState();
  state_.fd = fd;
}

SocketWindow::Kind SocketWindow::Classify() {
  const int fd = state_.fd;
  // The socket type is asked only once. A datagram socket stays kDatagram for good, while a stream
  // socket becomes kIdle and is examined again on each later call until a definite kind is found.
  if (state_.kind == Kind::kUnknown) {
    int type = 0;
    socklen_t length = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM) {
      state_.kind = Kind::kDatagram;
      return state_.kind;
    }
    state_.kind = Kind::kIdle;
  }
  if (state_.kind != Kind::kIdle) {
    return state_.kind;
  }
  if (state_.connect_pending) {
    state_.kind = Kind::kConnecting;
    return state_.kind;
  }
  int listening = 0;
  socklen_t length = sizeof(listening);
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0) {
    state_.kind = Kind::kListening;
    return state_.kind;
  }
  sockaddr_storage peer;
  length = sizeof(peer);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
    state_.kind = Kind::kConnected;
    return state_.kind;
  }
  // A connection that was reset before anyone looked at it (for instance
  // while it waited in the accept queue) no longer has a peer but still
  // holds its error: it must yield its FD_CLOSE.
  if (state_.connection_error == 0) {
    // Reading SO_ERROR clears it in the kernel, so it is stored here for ConnectionError and for
    // later reports.
    state_.connection_error = TakePendingError();
  }
  if (state_.connection_error != 0) {
    state_.kind = Kind::kConnected;
  }
  return state_.kind;
}

std::uint32_t SocketWindow::Interest() {
  if (!receiving_ || state_.fd < 0 || selected_events_ == 0) {
    return 0;
  }
  std::uint32_t interest = 0;
  // Example: a connected socket selected for FD_READ|FD_CLOSE with reads enabled asks for
  // EPOLLIN|EPOLLRDHUP. Once FD_READ is posted and read_enabled is cleared, it asks for EPOLLRDHUP
  // alone until ReceiveCalled.
  switch (Classify()) {
    case Kind::kUnknown:
    case Kind::kIdle:
      break;
    case Kind::kConnecting:
      interest = EPOLLOUT;
      break;
    case Kind::kListening:
      if (Selected(kFdAccept) && state_.accept_enabled) {
        interest = EPOLLIN;
      }
      break;
    case Kind::kDatagram:
      if (Selected(kFdRead) && state_.read_enabled) {
        interest |= EPOLLIN;
      }
      if (Selected(kFdWrite) && state_.write_enabled) {
        interest |= EPOLLOUT;
      }
      break;
    case Kind::kConnected:
      if (state_.connection_error != 0) {
        // Dead connection: only its FD_CLOSE (or, without FD_CLOSE selected,
        // one FD_READ whose receive reports the error) is still due.
        const bool close_due = Selected(kFdClose) && !state_.close_reported;
        const bool read_due = !Selected(kFdClose) && Selected(kFdRead) && state_.read_enabled &&
                              !state_.eof_read_reported;
        if (close_due || read_due) {
          interest = EPOLLIN;
        }
        break;
      }
      if (Selected(kFdRead) && state_.read_enabled && !state_.eof_read_reported) {
        interest |= EPOLLIN | EPOLLRDHUP;
      }
      if (Selected(kFdClose) && !state_.close_reported && !state_.close_deferred) {
        interest |= EPOLLRDHUP;
      }
      if (Selected(kFdWrite) && state_.write_enabled) {
        interest |= EPOLLOUT;
      }
      if (Selected(kFdOob) && state_.oob_enabled) {
        interest |= EPOLLPRI;
      }
      break;
  }
  return interest;
}

int SocketWindow::Rearm() {
  const std::uint32_t interest = Interest();
  if (interest == 0) {
    // Not even a quiet watch: epoll reports a hung-up descriptor whatever
    // events are asked for.
    StopWatching();
    return 0;
  }
  const int fd = state_.fd;
  if (watching_ && watched_fd_ == fd) {
    if (interest == watched_events_) {
      return 0;
    }
    errno = 0;
    if (!loop_.Modify(fd, interest)) {
      return LastErrnoCode();
    }
    watched_events_ = interest;
    return 0;
  }
  StopWatching();
  errno = 0;
  // The callback captures this part. watched_fd_ and watched_events_ record what was armed, so
  // StopWatching and the comparison above can find it.
  if (!loop_.Watch(fd, interest, handle_,
                   [this](int ready_fd, std::uint32_t events) { OnReady(ready_fd, events); })) {
    return LastErrnoCode();
  }
  watching_ = true;
  watched_fd_ = fd;
  watched_events_ = interest;
  return 0;
}

void SocketWindow::StopWatching() {
  if (watching_) {
    loop_.Unwatch(watched_fd_);
    watching_ = false;
    watched_fd_ = -1;
    watched_events_ = 0;
  }
}

void SocketWindow::LoseSelection() {
  StopWatching();
  receiving_ = false;
}

void SocketWindow::Claim(int fd) {
  auto& receivers = Receivers();
  // An existing entry for another part is taken over: that part stops watching and receiving but
  // keeps its state, as a hand-over requires.
  auto [it, inserted] = receivers.try_emplace({&loop_, fd}, this);
  if (!inserted && it->second != this) {
    it->second->LoseSelection();
    it->second = this;
  }
}

void SocketWindow::Unclaim() {
  auto& receivers = Receivers();
  auto it = receivers.find({&loop_, state_.fd});
  if (it != receivers.end() && it->second == this) {
    receivers.erase(it);
  }
}

int SocketWindow::TakePendingError() {
  int error = 0;
  socklen_t length = sizeof(error);
  // A failed query counts as no error; a nonzero errno value is converted, for example
  // ECONNREFUSED to 10061.
  if (getsockopt(state_.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return 0;
  }
  return error != 0 ? SocketErrorFromErrno(error) : 0;
}

void SocketWindow::PostReport(int event, int error) {
  if (handle_ == kNoWindow) {
    return;
  }
  const QueuedReport report{static_cast<std::uintptr_t>(state_.fd),
                            MakeSocketEventParam(event, error)};
  queued_.push_back(report);
  loop_.Post(handle_, kMsgSocketEvent, report.wparam, report.lparam);
}

void SocketWindow::OnReady(int fd, std::uint32_t epoll_events) {
  if (!watching_ || fd != watched_fd_ || fd != state_.fd) {
    return;
  }
  bool keep_watching = true;
  switch (state_.kind) {
    case Kind::kConnecting:
      OnConnectingReady(epoll_events);
      // Only a successful connect keeps the watch. A failed one goes back to kIdle and stays
      // unwatched until the owner acts again.
      keep_watching = state_.kind == Kind::kConnected;
      break;
    case Kind::kConnected:
      keep_watching = OnConnectedReady(epoll_events);
      break;
    case Kind::kListening:
      if ((epoll_events & EPOLLIN) != 0 && Selected(kFdAccept) && state_.accept_enabled) {
        PostReport(kFdAccept, 0);
        // Disarmed until AcceptCalled, so a backlog of pending connections yields one FD_ACCEPT
        // per Accept.
        state_.accept_enabled = false;
      }
      if ((epoll_events & (EPOLLERR | EPOLLHUP)) != 0) {
        TakePendingError();
        keep_watching = false;
      }
      break;
    case Kind::kDatagram:
      if ((epoll_events & EPOLLIN) != 0 && Selected(kFdRead) && state_.read_enabled) {
        PostReport(kFdRead, 0);
        state_.read_enabled = false;
      }
      if ((epoll_events & EPOLLOUT) != 0 && Selected(kFdWrite) && state_.write_enabled) {
        PostReport(kFdWrite, 0);
        state_.write_enabled = false;
      }
      if ((epoll_events & EPOLLERR) != 0) {
        // An ICMP error queued on the socket; it would be reported forever.
        TakePendingError();
      }
      keep_watching = (epoll_events & EPOLLHUP) == 0;
      break;
    case Kind::kUnknown:
    case Kind::kIdle:
      keep_watching = false;
      break;
  }
  if (keep_watching) {
    Rearm();
  } else {
    StopWatching();
  }
}

void SocketWindow::OnConnectingReady(std::uint32_t epoll_events) {
  if ((epoll_events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) {
    return;
  }
  const int error = TakePendingError();
  state_.connect_pending = false;
  if (error != 0) {
    // A failed connect leaves an unconnected socket: FD_CONNECT with the
    // error and nothing more.
    state_.kind = Kind::kIdle;
    if (Selected(kFdConnect)) {
      PostReport(kFdConnect, error);
    }
    return;
  }
  state_.kind = Kind::kConnected;
  if (Selected(kFdConnect)) {
    PostReport(kFdConnect, 0);
  }
  // Established: FD_WRITE once, right behind FD_CONNECT.
  if (Selected(kFdWrite)) {
    PostReport(kFdWrite, 0);
  }
  // Cleared even when FD_WRITE is not selected, so writability is reported again only after a
  // later SendWouldBlock or selection.
  state_.write_enabled = false;
}

bool SocketWindow::OnConnectedReady(std::uint32_t epoll_events) {
  const bool hung_up = (epoll_events & EPOLLHUP) != 0;
  // EPOLLERR or EPOLLHUP turn into a remembered error once; an error the owner noted earlier takes
  // precedence.
  if ((epoll_events & (EPOLLERR | EPOLLHUP)) != 0 && state_.connection_error == 0) {
    state_.connection_error = TakePendingError();
  }
  if (state_.connection_error != 0) {
    if (Selected(kFdClose)) {
      if (!state_.close_reported) {
        PostReport(kFdClose, state_.connection_error);
        state_.close_reported = true;
      }
    } else if (Selected(kFdRead) && state_.read_enabled && !state_.eof_read_reported) {
      // The receive this invites reports the reset.
      PostReport(kFdRead, 0);
      state_.read_enabled = false;
      state_.eof_read_reported = true;
    }
    return false;
  }

  const bool at_end = (epoll_events & (EPOLLRDHUP | EPOLLHUP)) != 0;
  const bool readable = (epoll_events & EPOLLIN) != 0 || at_end;
  int unread = 0;
  if (readable && ioctl(state_.fd, FIONREAD, &unread) != 0) {
    unread = 0;
  }
  if (readable && Selected(kFdRead) && state_.read_enabled) {
    // Example: a peer that ends with 10 bytes unread gives an ordinary FD_READ. Ending with 0
    // unread gives the single end-of-stream FD_READ, after which EPOLLIN is no longer asked for.
    if (unread > 0 || !at_end) {
      PostReport(kFdRead, 0);
      state_.read_enabled = false;
    } else if (!state_.eof_read_reported) {
      PostReport(kFdRead, 0);
      state_.read_enabled = false;
      state_.eof_read_reported = true;
    }
  }
  if ((epoll_events & EPOLLOUT) != 0 && Selected(kFdWrite) && state_.write_enabled) {
    PostReport(kFdWrite, 0);
    state_.write_enabled = false;
  }
  if ((epoll_events & EPOLLPRI) != 0 && Selected(kFdOob) && state_.oob_enabled) {
    PostReport(kFdOob, 0);
    state_.oob_enabled = false;
  }
  // FD_CLOSE is the last report of a connection: owners close on it.
  if (at_end && Selected(kFdClose) && !state_.close_reported) {
    // Continuing that example, 10 unread bytes defer FD_CLOSE. After ReceiveCalled re-arms and the
    // data are drained, the next readiness posts the end FD_READ and then FD_CLOSE, in that order.
    if (Selected(kFdRead) && unread > 0) {
      state_.close_deferred = true;
    } else {
      PostReport(kFdClose, 0);
      state_.close_reported = true;
    }
  }
  // A hung-up descriptor is reported by epoll on every wait; only a call of
  // the owner can make something new due, and each such call re-arms.
  return !hung_up;
}

}  // namespace korvex
