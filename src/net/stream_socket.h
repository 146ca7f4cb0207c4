// StreamSocket: a connection-oriented Socket (TCP): listening, accepting,
// connecting and the byte-stream transfers.
//
// Connection state: 0 idle or a connect failed, 1 a connect succeeded at
// once, 2 connected (accepted, or an asynchronous connect completed), 3
// listening. Handlers: OnRead, OnWrite, OnOutOfBand and OnClose store a
// non-zero report error as last error and return -1, else 0; OnConnect moves
// the connection state to 2 (or to 0 with the error stored, returning -1).
//
// Ownership and results as for Socket (socket.h).
#ifndef KORVEX_NET_STREAM_SOCKET_H_
#define KORVEX_NET_STREAM_SOCKET_H_

#include <cstddef>

#include "net/socket.h"

namespace korvex {

inline constexpr int kStreamIdle = 0;
inline constexpr int kStreamConnectedAtOnce = 1;
inline constexpr int kStreamConnected = 2;
inline constexpr int kStreamListening = 3;

class StreamSocket : public Socket {
 public:
  explicit StreamSocket(EventLoop& loop);
  StreamSocket(EventLoop& loop, const SocketAddress& address, int family, int type, int protocol);
  StreamSocket(EventLoop& loop, int handle);
  ~StreamSocket() override = default;

  int OnRead(int handle, int error) override;
  int OnWrite(int handle, int error) override;
  int OnOutOfBand(int handle, int error) override;
  int OnAccept(int handle, int error) override;
  int OnConnect(int handle, int error) override;
  int OnClose(int handle, int error) override;

  // On success the connection state becomes 3.
  int Listen(int backlog);
  // Accepts one pending connection into `into`, which must hold no handle
  // (else 10022): its handle and remote address come from the platform, its
  // connection state becomes 2 and it takes this socket's family, type and
  // protocol. Errors, would-block (10035) included, are stored here.
  int Accept(StreamSocket* into);
  // SetRemoteAddress, then ConnectRemote.
  int Connect(const SocketAddress& address);
  // Starts a connect to the remote address. The descriptor is non-blocking,
  // so the usual result is -1 with 10035: FD_CONNECT reports the outcome.
  // Immediate success gives 0 and connection state 1 (FD_CONNECT follows
  // all the same).
  int ConnectRemote();

  // *count in: room in buffer; out: bytes received. Result 0 with count 0
  // and last error 10035 when nothing is there yet; 0 with count 0 and last
  // error untouched when the peer has closed in order.
  int Receive(char* buffer, std::size_t* count);
  // *count in: bytes to send; out: bytes the platform took.
  int Send(const char* data, std::size_t* count, int flags);
  // As Send, but returns the error code itself (0 on success, 10035 when the
  // platform would block) and leaves last error alone.
  int SendRaw(const char* data, std::size_t* count, int flags);

  int connection_state() const { return connection_state_; }

 private:
  int connection_state_ = kStreamIdle;
};

}  // namespace korvex

#endif  // KORVEX_NET_STREAM_SOCKET_H_
