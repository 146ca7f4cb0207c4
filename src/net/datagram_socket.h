// DatagramSocket: a connectionless Socket (UDP) that sends and receives
// whole datagrams with their addresses.
//
// OnRead and OnWrite store a non-zero report error as last error and return
// -1, else 0; the other handlers are Socket's. Ownership and results as for
// Socket (socket.h).
#ifndef KORVEX_NET_DATAGRAM_SOCKET_H_
#define KORVEX_NET_DATAGRAM_SOCKET_H_

#include <cstddef>

#include "net/socket.h"

namespace korvex {

class DatagramSocket : public Socket {
 public:
  explicit DatagramSocket(EventLoop& loop);
  DatagramSocket(EventLoop& loop, const SocketAddress& address, int family, int type, int protocol);
  DatagramSocket(EventLoop& loop, int handle);
  ~DatagramSocket() override = default;

  int OnRead(int handle, int error) override;
  int OnWrite(int handle, int error) override;

  // Receives one datagram; *count in: room in buffer, out: its length. A
  // datagram longer than the room fails with 10040 (its first part is in the
  // buffer, the rest is lost), as the original interface does. `from` may be
  // null.
  int ReceiveFrom(char* buffer, std::size_t* count, SocketAddress* from);
  // Sends one datagram of *count bytes to `address`; out: bytes sent.
  int SendTo(const char* data, std::size_t* count, const SocketAddress& address);
  // SendTo the stored remote address.
  int SendToRemote(const char* data, std::size_t* count);
};

}  // namespace korvex

#endif  // KORVEX_NET_DATAGRAM_SOCKET_H_
