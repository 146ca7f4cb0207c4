/*
 * Implements Socket over a non-blocking POSIX descriptor: each operation checks the handle, calls
 * the platform, and maps errno to the 10000-based code kept as last error. The embedded window_
 * learns of every handle release, every receive call and every would-block send. It also keeps the
 * connection error that receives and sends consult when Linux reports end of stream or EPIPE after
 * a reset. Create needs family, type and protocol set first, by constructor or SetKind. Assign
 * moves a live handle between objects and selects its events again on the receiver.
 */
#include "net/socket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/socket_error.h"

namespace korvex {

namespace {

// The family-0 address a socket holds before anything is stored.
SocketAddress EmptyAddress() {
  // Family 0 is passed explicitly, so Family() reads 0 until a real address is stored.
  return SocketAddress(0, static_cast<std::uint32_t>(0), 0);
}

// These are the errors that mean the connection itself is gone; only they reach the window through
// NoteTransferError.
bool IsConnectionError(int code) {
  return code == kSocketErrorConnectionReset || code == kSocketErrorConnectionAborted ||
         code == kSocketErrorTimedOut;
}

// A descriptor passed in may be blocking. O_NONBLOCK is added only when it is missing, and a
// failed F_GETFL leaves the descriptor unchanged.
void MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
}

}  // namespace

Socket::Socket(EventLoop& loop)
    : local_address_(EmptyAddress()), remote_address_(EmptyAddress()), window_(loop, this) {}

Socket::Socket(EventLoop& loop, const SocketAddress& address, int family, int type, int protocol)
    : local_address_(address),
      remote_address_(EmptyAddress()),
      family_(family),
      type_(type),
      protocol_(protocol),
      window_(loop, this) {}

Socket::Socket(EventLoop& loop, int handle)
    : handle_(handle),
      local_address_(EmptyAddress()),
      remote_address_(EmptyAddress()),
      window_(loop, this) {
  // A negative handle leaves both addresses and family_ at 0. On an unconnected handle the peer
  // lookup fails, which leaves the remote address at family 0 and that error in last_error_.
  if (handle_ >= 0) {
    MakeNonBlocking(handle_);
    GetLocalName(&local_address_, nullptr, handle_);
    GetPeerName(&remote_address_, nullptr, handle_);
    family_ = local_address_.Family();
  }
}

Socket::~Socket() {
  if (handle_ >= 0 && !keep_open_) {
    // Linger off: the close returns at once and the platform still sends
    // what is queued, then ends the connection in order.
    SetLinger(false, 60);
    Close();
  }
}

bool Socket::RequireHandle() {
  if (handle_ < 0) {
    last_error_ = kSocketErrorNotSocket;
    return false;
  }
  return true;
}

int Socket::Fail(int errno_value) {
  last_error_ = SocketErrorFromErrno(errno_value);
  return -1;
}

int Socket::Close() {
  if (handle_ < 0) {
    return 0;
  }
  // The window hears of the release while the number still names this socket; after close the
  // platform may give the same number to a new descriptor.
  window_.HandleReleased();
  const int result = ::close(handle_);
  const int error = errno;
  // The handle is dropped even when close fails, so a second Close returns 0.
  handle_ = -1;
  bound_ = false;
  return result == 0 ? 0 : Fail(error);
}

int Socket::Shutdown(int how) {
  if (handle_ < 0) {
    return 0;
  }
  // On failure the handle is kept and only last error changes.
  if (::shutdown(handle_, how) != 0) {
    return Fail(errno);
  }
  window_.HandleReleased();
  handle_ = -1;
  bound_ = false;
  return 0;
}

void Socket::SetNotifyMask(int mask) {
  window_.SetNotifyMask(mask);
}

void Socket::SetNotifyTarget(WindowHandle target) {
  window_.SetNotifyTarget(target);
}

int Socket::Create() {
  if (handle_ >= 0) {
    last_error_ = kSocketErrorInvalid;
    return -1;
  }
  // Non-blocking and close-on-exec are requested at creation time, while type_ keeps the caller's
  // value.
  const int fd = ::socket(family_, type_ | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol_);
  if (fd < 0) {
    return Fail(errno);
  }
  handle_ = fd;
  return 0;
}

int Socket::Bind(const SocketAddress& address) {
  // The address is stored before the handle check, so even a failed Bind changes local_address_,
  // and BindLocal later binds to it.
  local_address_ = address;
  if (!RequireHandle()) {
    return -1;
  }
  if (::bind(handle_, local_address_.raw(), SocketAddress::kSize) != 0) {
    return Fail(errno);
  }
  bound_ = true;
  return 0;
}

int Socket::BindLocal() {
  return Bind(local_address_);
}

void Socket::SetLocalAddress(const SocketAddress& address) {
  local_address_ = address;
}

void Socket::SetRemoteAddress(const SocketAddress& address) {
  remote_address_ = address;
}

void Socket::SetKind(int family, int type, int protocol) {
  family_ = family;
  type_ = type;
  protocol_ = protocol;
}

int Socket::SelectAccept() {
  return SelectEvents(kListenerEvents);
}

int Socket::SelectAll() {
  return SelectEvents(kSessionEvents);
}

int Socket::SelectEvents(int events) {
  // Select returns 0 or an error code; a non-zero code becomes last error.
  const int error = window_.Select(events);
  if (error != 0) {
    last_error_ = error;
    return -1;
  }
  return 0;
}

int Socket::CancelEvents() {
  // Selecting the empty set stops all reports for the handle.
  return SelectEvents(0);
}

int Socket::ProtocolNumber(const char* name) {
  if (name == nullptr || std::strcmp(name, "tcp") == 0) {
    return 6;
  }
  if (std::strcmp(name, "udp") == 0) {
    return 17;
  }
  return 0;
}

int Socket::BytesAvailable() {
  int bytes = 0;
  // A missing handle and a failed ioctl both read as 0, the same as an empty queue.
  if (handle_ < 0 || ioctl(handle_, FIONREAD, &bytes) != 0) {
    return 0;
  }
  return bytes;
}

int Socket::Available() {
  return BytesAvailable();
}

int Socket::GetLocalName(SocketAddress* address, int* length, int handle) {
  // The room check comes before any platform call: a *length of 8 fails and leaves *address
  // unchanged.
  if (length != nullptr && *length < static_cast<int>(SocketAddress::kSize)) {
    last_error_ = SocketErrorFromErrno(EFAULT);
    return -1;
  }
  sockaddr_storage storage;
  socklen_t size = sizeof(storage);
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    return Fail(errno);
  }
  *address = SocketAddress(*reinterpret_cast<const sockaddr*>(&storage));
  if (length != nullptr) {
    *length = static_cast<int>(size);
  }
  return 0;
}

int Socket::LocalName(SocketAddress* address, int* length) {
  return GetLocalName(address, length, handle_);
}

int Socket::GetPeerName(SocketAddress* address, int* length, int handle) {
  // Descriptor 0 can be queried only when it is the own handle, because a 0 argument is always
  // replaced.
  if (handle == 0) {
    handle = handle_;
  }
  if (length != nullptr && *length < static_cast<int>(SocketAddress::kSize)) {
    last_error_ = SocketErrorFromErrno(EFAULT);
    return -1;
  }
  sockaddr_storage storage;
  socklen_t size = sizeof(storage);
  if (::getpeername(handle, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
    return Fail(errno);
  }
  *address = SocketAddress(*reinterpret_cast<const sockaddr*>(&storage));
  if (length != nullptr) {
    *length = static_cast<int>(size);
  }
  return 0;
}

int Socket::PeerName(SocketAddress* address, int* length) {
  return GetPeerName(address, length, handle_);
}

void Socket::SetBufferSize(int size) {
  // Zero or negative sizes keep the previous value, which starts at 8192.
  if (size > 0) {
    buffer_size_ = size;
  }
}

int Socket::OnRead(int, int) {
  return 0;
}
int Socket::OnWrite(int, int) {
  return 0;
}
int Socket::OnOutOfBand(int, int) {
  return 0;
}
int Socket::OnAccept(int, int) {
  return 0;
}
int Socket::OnConnect(int, int) {
  return 0;
}
int Socket::OnClose(int, int) {
  return 0;
}

int Socket::TransferFailed(int code, std::size_t* count) {
  *count = 0;
  last_error_ = code;
  return code == kSocketErrorWouldBlock ? 0 : -1;
}

int Socket::StoreReportError(int error) {
  if (error != 0) {
    last_error_ = error;
    return -1;
  }
  return 0;
}

void Socket::NoteTransferError(int code) {
  if (IsConnectionError(code)) {
    window_.NoteConnectionError(code);
  }
}

int Socket::ReceiveWithFlags(char* buffer, std::size_t* count, int flags) {
  if (!RequireHandle()) {
    *count = 0;
    return -1;
  }
  const ssize_t received = ::recv(handle_, buffer, *count, flags);
  // errno is saved before the window calls below.
  const int error = errno;
  // Urgent and normal receives are counted separately on the window.
  if ((flags & MSG_OOB) != 0) {
    window_.UrgentReceiveCalled();
  } else {
    window_.ReceiveCalled();
  }
  if (received > 0) {
    *count = static_cast<std::size_t>(received);
    return 0;
  }
  if (received == 0) {
    // After a reset whose error the notification part already took from the
    // platform, Linux reports an end of stream; the caller must see the reset.
    const int reset = window_.ConnectionError();
    // The reset is reported only when room was asked for; a zero-length receive still ends as a
    // plain 0.
    if (reset != 0 && *count > 0) {
      return TransferFailed(reset, count);
    }
    *count = 0;
    // Result 0 with count 0 here means the peer ended the stream in order.
    return 0;
  }
  const int code = SocketErrorFromErrno(error);
  // Connection-level errors reach the window before the result is formed.
  NoteTransferError(code);
  return TransferFailed(code, count);
}

int Socket::SendWithFlags(const char* data, std::size_t* count, int flags) {
  if (handle_ < 0) {
    *count = 0;
    return kSocketErrorNotSocket;
  }
  // MSG_NOSIGNAL is always added, so a broken connection yields EPIPE's code instead of SIGPIPE.
  const ssize_t sent = ::send(handle_, data, *count, flags | MSG_NOSIGNAL);
  if (sent >= 0) {
    *count = static_cast<std::size_t>(sent);
    return 0;
  }
  int code = SocketErrorFromErrno(errno);
  *count = 0;
  // Would-block only marks the window. EPIPE after a taken reset becomes the reset code. Anything
  // else goes to NoteTransferError, which ignores errors other than the connection ones.
  if (code == kSocketErrorWouldBlock) {
    window_.SendWouldBlock();
  } else if (code == kSocketErrorShutdown && window_.ConnectionError() != 0) {
    // Linux answers EPIPE once the reset has been taken from the socket.
    code = window_.ConnectionError();
  } else {
    NoteTransferError(code);
  }
  return code;
}

int Socket::ReceiveUrgent(char* buffer, std::size_t* count) {
  return ReceiveWithFlags(buffer, count, MSG_OOB);
}

int Socket::SendUrgent(const char* data, std::size_t* count, int flags) {
  const int code = SendWithFlags(data, count, flags | MSG_OOB);
  // SendWithFlags leaves last error alone, so the code is stored here; would-block then gives 0
  // with count 0.
  return code == 0 ? 0 : TransferFailed(code, count);
}

int Socket::Assign(Socket& from) {
  family_ = from.family_;
  type_ = from.type_;
  protocol_ = from.protocol_;
  last_error_ = from.last_error_;
  // The window is told of a release only when this object held a different, open descriptor.
  if (handle_ >= 0 && handle_ != from.handle_) {
    window_.HandleReleased();
  }
  handle_ = from.handle_;
  local_address_ = from.local_address_;
  remote_address_ = from.remote_address_;
  keep_open_ = from.keep_open_;
  // The settings are adopted before the selection below, so that selection runs with from's notify
  // target and mask.
  window_.AdoptSettings(from.window_);
  if (handle_ < 0) {
    return 0;
  }
  return SelectEvents(from.window_.selected_events());
}

int Socket::SetOption(int name, int value) {
  if (!RequireHandle()) {
    return -1;
  }
  // Every option here is a socket-level int, so bools travel as 0 or 1.
  if (::setsockopt(handle_, SOL_SOCKET, name, &value, sizeof(value)) != 0) {
    return Fail(errno);
  }
  return 0;
}

int Socket::GetOption(int name, int* value) {
  if (!RequireHandle()) {
    return -1;
  }
  int stored = 0;
  socklen_t length = sizeof(stored);
  if (::getsockopt(handle_, SOL_SOCKET, name, &stored, &length) != 0) {
    return Fail(errno);
  }
  *value = stored;
  return 0;
}

int Socket::GetBoolOption(int name, bool* on) {
  int value = 0;
  if (GetOption(name, &value) != 0) {
    return -1;
  }
  *on = value != 0;
  return 0;
}

int Socket::SetBroadcast(bool on) {
  return SetOption(SO_BROADCAST, on ? 1 : 0);
}

int Socket::GetBroadcast(bool* on) {
  return GetBoolOption(SO_BROADCAST, on);
}

int Socket::SetDebug(bool on) {
  return SetOption(SO_DEBUG, on ? 1 : 0);
}

int Socket::GetDebug(bool* on) {
  return GetBoolOption(SO_DEBUG, on);
}

int Socket::SetLinger(bool on, std::uint16_t seconds) {
  if (!RequireHandle()) {
    return -1;
  }
  linger value;
  value.l_onoff = on ? 1 : 0;
  value.l_linger = seconds;
  if (::setsockopt(handle_, SOL_SOCKET, SO_LINGER, &value, sizeof(value)) != 0) {
    return Fail(errno);
  }
  return 0;
}

int Socket::GetLinger(bool* on, std::uint16_t* seconds) {
  if (!RequireHandle()) {
    return -1;
  }
  linger value;
  socklen_t length = sizeof(value);
  if (::getsockopt(handle_, SOL_SOCKET, SO_LINGER, &value, &length) != 0) {
    return Fail(errno);
  }
  *on = value.l_onoff != 0;
  *seconds = static_cast<std::uint16_t>(value.l_linger);
  return 0;
}

int Socket::SetRoute(bool allowed) {
  // SO_DONTROUTE is the inverse: allowed true writes 0.
  return SetOption(SO_DONTROUTE, allowed ? 0 : 1);
}

int Socket::GetRoute(bool* allowed) {
  int value = 0;
  const int result = GetOption(SO_DONTROUTE, &value);
  if (result == 0) {
    *allowed = value == 0;
  }
  return result;
}

int Socket::SetKeepAlive(bool on) {
  return SetOption(SO_KEEPALIVE, on ? 1 : 0);
}

int Socket::GetKeepAlive(bool* on) {
  return GetBoolOption(SO_KEEPALIVE, on);
}

int Socket::SetOobInline(bool on) {
  return SetOption(SO_OOBINLINE, on ? 1 : 0);
}

int Socket::GetOobInline(bool* on) {
  return GetBoolOption(SO_OOBINLINE, on);
}

int Socket::SetReceiveBuffer(int bytes) {
  // The value is passed as given; Linux doubles SO_RCVBUF internally, so GetReceiveBuffer can read
  // back twice the set size.
  return SetOption(SO_RCVBUF, bytes);
}

int Socket::GetReceiveBuffer(int* bytes) {
  return GetOption(SO_RCVBUF, bytes);
}

int Socket::SetSendBuffer(int bytes) {
  return SetOption(SO_SNDBUF, bytes);
}

int Socket::GetSendBuffer(int* bytes) {
  return GetOption(SO_SNDBUF, bytes);
}

int Socket::SetReuseAddress(bool on) {
  return SetOption(SO_REUSEADDR, on ? 1 : 0);
}

int Socket::GetReuseAddress(bool* on) {
  return GetBoolOption(SO_REUSEADDR, on);
}

}  // namespace korvex
