/*
 * Carries out connectionless transfers on the inherited handle, one whole datagram per ReceiveFrom
 * or SendTo call. Each receive call, and each send that would block, is recorded on the
 * notification part. Failures go through TransferFailed, so would-block ends as result 0, count 0
 * and the code in last error. OnRead and OnWrite only store a report's error.
 */
#include "net/datagram_socket.h"

#include <sys/socket.h>

#include <cerrno>

#include "net/socket_error.h"

namespace korvex {

DatagramSocket::DatagramSocket(EventLoop& loop) : Socket(loop) {}

DatagramSocket::DatagramSocket(EventLoop& loop, const SocketAddress& address, int family, int type,
                               int protocol)
    : Socket(loop, address, family, type, protocol) {}

DatagramSocket::DatagramSocket(EventLoop& loop, int handle) : Socket(loop, handle) {}

int DatagramSocket::OnRead(int, int error) {
  return StoreReportError(error);
}

int DatagramSocket::OnWrite(int, int error) {
  return StoreReportError(error);
}

int DatagramSocket::ReceiveFrom(char* buffer, std::size_t* count, SocketAddress* from) {
  if (!RequireHandle()) {
    *count = 0;
    return -1;
  }
  // sockaddr_storage has room for any family's address, but SocketAddress keeps only its first 16
  // bytes.
  sockaddr_storage sender;
  socklen_t length = sizeof(sender);
  // MSG_TRUNC makes the platform return the datagram's real length.
  const ssize_t received =
      ::recvfrom(handle_, buffer, *count, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &length);
  // errno is taken at once, before the window call can overwrite it.
  const int error = errno;
  window_.ReceiveCalled();
  if (received < 0) {
    return TransferFailed(SocketErrorFromErrno(error), count);
  }
  // The sender is stored even when the datagram turns out too long, because recvfrom has already
  // filled it.
  if (from != nullptr) {
    *from = SocketAddress(*reinterpret_cast<const sockaddr*>(&sender));
  }
  // With MSG_TRUNC, a result above the room means the datagram was cut. For example, room 512 and
  // a 700-byte datagram give received 700, so the call fails and *count becomes 0 although 512
  // bytes are in the buffer.
  if (static_cast<std::size_t>(received) > *count) {
    return TransferFailed(kSocketErrorMessageSize, count);
  }
  *count = static_cast<std::size_t>(received);
  return 0;
}

int DatagramSocket::SendTo(const char* data, std::size_t* count, const SocketAddress& address) {
  if (!RequireHandle()) {
    *count = 0;
    return -1;
  }
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE, and the address length is always the
  // 16-byte IPv4 size.
  const ssize_t sent =
      ::sendto(handle_, data, *count, MSG_NOSIGNAL, address.raw(), SocketAddress::kSize);
  if (sent < 0) {
    const int code = SocketErrorFromErrno(errno);
    // Only would-block is noted on the window; every other error goes straight to TransferFailed
    // and gives -1.
    if (code == kSocketErrorWouldBlock) {
      window_.SendWouldBlock();
    }
    return TransferFailed(code, count);
  }
  *count = static_cast<std::size_t>(sent);
  return 0;
}

int DatagramSocket::SendToRemote(const char* data, std::size_t* count) {
  return SendTo(data, count, remote_address_);
}

}  // namespace korvex
