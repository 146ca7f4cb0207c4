/*
 * Implements the connection-oriented socket on top of Socket: listening, accepting, connecting and
 * sending, with the event handlers reporting outcomes back into the object. The connection state
 * moves to listening in Listen, to connected-at-once in ConnectRemote, and to connected or idle in
 * OnConnect. Listen, Accept and ConnectRemote also keep window_ informed, so that the next accept
 * or connect report is expected.
 */
#include "net/stream_socket.h"

#include <sys/socket.h>

#include <cerrno>

#include "net/socket_error.h"

namespace korvex {

StreamSocket::StreamSocket(EventLoop& loop) : Socket(loop) {}

StreamSocket::StreamSocket(EventLoop& loop, const SocketAddress& address, int family, int type,
                           int protocol)
    : Socket(loop, address, family, type, protocol) {}

StreamSocket::StreamSocket(EventLoop& loop, int handle) : Socket(loop, handle) {}

int StreamSocket::OnRead(int, int error) {
  return StoreReportError(error);
}

int StreamSocket::OnWrite(int, int error) {
  return StoreReportError(error);
}

int StreamSocket::OnOutOfBand(int, int error) {
  return StoreReportError(error);
}

int StreamSocket::OnAccept(int, int) {
  return 0;
}

// A failed connect report puts the state back to idle and stores the error. A successful one sets
// connected even after a connect that already gave connected-at-once.
int StreamSocket::OnConnect(int, int error) {
  if (error != 0) {
    connection_state_ = kStreamIdle;
    last_error_ = error;
    return -1;
  }
  connection_state_ = kStreamConnected;
  return 0;
}

int StreamSocket::OnClose(int, int error) {
  return StoreReportError(error);
}

int StreamSocket::Listen(int backlog) {
  if (!RequireHandle()) {
    return -1;
  }
  if (::listen(handle_, backlog) != 0) {
    return Fail(errno);
  }
  connection_state_ = kStreamListening;
  window_.ListenStarted();
  return 0;
}

int StreamSocket::Accept(StreamSocket* into) {
  if (!RequireHandle()) {
    return -1;
  }
  // An object that already holds a descriptor is refused, so its handle is never overwritten by
  // the accepted one.
  if (into->handle_ >= 0) {
    last_error_ = kSocketErrorInvalid;
    return -1;
  }
  sockaddr_storage peer;
  socklen_t length = sizeof(peer);
  const int fd =
      ::accept4(handle_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // errno is read right after accept4, before window_.AcceptCalled() runs and could change it, so
  // that Fail sees the accept's own error.
  const int error = errno;
  // Every accept call re-enables FD_ACCEPT, whatever its outcome.
  window_.AcceptCalled();
  if (fd < 0) {
    return Fail(error);
  }
  into->handle_ = fd;
  into->remote_address_ = SocketAddress(*reinterpret_cast<const sockaddr*>(&peer));
  into->connection_state_ = kStreamConnected;
  into->family_ = family_;
  into->type_ = type_;
  into->protocol_ = protocol_;
  return 0;
}

int StreamSocket::Connect(const SocketAddress& address) {
  SetRemoteAddress(address);
  return ConnectRemote();
}

int StreamSocket::ConnectRemote() {
  if (!RequireHandle()) {
    return -1;
  }
  if (::connect(handle_, remote_address_.raw(), SocketAddress::kSize) == 0) {
    connection_state_ = kStreamConnectedAtOnce;
    window_.ConnectStarted();
    return 0;
  }
  const int error = errno;
  // A pending non-blocking connect still tells window_ to expect the connect report. The result
  // still goes through Fail, so the caller gets a failure result and must wait for OnConnect.
  if (error == EINPROGRESS) {
    window_.ConnectStarted();
  }
  return Fail(error);
}

int StreamSocket::Receive(char* buffer, std::size_t* count) {
  return ReceiveWithFlags(buffer, count, 0);
}

int StreamSocket::Send(const char* data, std::size_t* count, int flags) {
  const int code = SendWithFlags(data, count, flags);
  // Only a non-zero code goes through TransferFailed, which gets count as well. SendRaw hands the
  // same code back untouched.
  return code == 0 ? 0 : TransferFailed(code, count);
}

int StreamSocket::SendRaw(const char* data, std::size_t* count, int flags) {
  return SendWithFlags(data, count, flags);
}

}  // namespace korvex
