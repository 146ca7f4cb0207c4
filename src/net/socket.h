// Socket: a notification-driven socket object over a BSD socket descriptor.
//
// A Socket owns one descriptor (the "handle", -1 for none) and one embedded
// notification part (SocketWindow) through which readiness arrives as
// reports on the loop's thread; see socket_window.h for the contract. No
// operation waits: descriptors are always non-blocking.
//
// Results. Every operation returns 0 for success and -1 for failure with the
// error stored as last_error() in the 10000-based numbering of
// socket_error.h, unless its comment says otherwise. The transfer operations
// (receive and send in all their forms) treat would-block as success: result
// 0, count 0, last error 10035.
//
// Ownership. Destroying a Socket whose keep-open flag is clear closes its
// handle gracefully (linger off); with the flag set the handle is left open,
// because it has been handed to another object with Assign. The loop passed
// at construction must outlive the socket. Not copyable.
//
// Every operation of the original class interface that was virtual stays
// virtual, so a subclass may replace any of them; StreamSocket and
// DatagramSocket replace the six On... handlers.
#ifndef KORVEX_NET_SOCKET_H_
#define KORVEX_NET_SOCKET_H_

#include <cstddef>
#include <cstdint>

#include "net/socket_address.h"
#include "net/socket_window.h"
#include "platform/event_loop.h"

namespace korvex {

class Socket {
 public:
  // No handle, both addresses of family 0, family/type/protocol 0.
  explicit Socket(EventLoop& loop);
  // As above with the local address and the three creation arguments set; no
  // descriptor until Create.
  Socket(EventLoop& loop, const SocketAddress& address, int family, int type, int protocol);
  // Takes an open descriptor; the local and peer addresses are read from it
  // and the family taken from the local address.
  Socket(EventLoop& loop, int handle);
  virtual ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes the handle, if any; afterwards there is none and bound is 0. The
  // descriptor is released even when close reports an error (Linux frees it
  // either way); the error is still stored and returned as -1.
  virtual int Close();
  // how: 0 receive, 1 send, 2 both. On success the object forgets its handle
  // (bound 0) without closing the descriptor.
  virtual int Shutdown(int how);
  virtual void SetNotifyMask(int mask);
  virtual void SetNotifyTarget(WindowHandle target);
  // A new descriptor of the stored family, type and protocol. Fails with
  // 10022 while the object still holds a handle, so none is leaked.
  virtual int Create();
  // Stores `address` as the local address, binds, and sets bound on success.
  virtual int Bind(const SocketAddress& address);
  virtual int BindLocal();
  virtual void SetLocalAddress(const SocketAddress& address);
  virtual void SetRemoteAddress(const SocketAddress& address);
  virtual void SetKind(int family, int type, int protocol);
  // SelectEvents(8).
  virtual int SelectAccept();
  // SelectEvents(55).
  virtual int SelectAll();
  // Reports exactly `events` for the handle from now on (0: none). Fails with
  // 10038 when there is no handle; a failure is also the window error.
  virtual int SelectEvents(int events);
  virtual int CancelEvents();
  // 6 for nullptr or "tcp", 17 for "udp", 0 for anything else (exact,
  // case-sensitive).
  virtual int ProtocolNumber(const char* name);
  // Bytes readable at once (FIONREAD); 0 when the query fails.
  virtual int BytesAvailable();
  virtual int Available();
  // `length` (may be null): in, the room in *address (at least 16 bytes or
  // the call fails with 10014); out, the platform's length.
  virtual int GetLocalName(SocketAddress* address, int* length, int handle);
  virtual int LocalName(SocketAddress* address, int* length);
  // A `handle` of 0 stands for the own handle.
  virtual int GetPeerName(SocketAddress* address, int* length, int handle);
  virtual int PeerName(SocketAddress* address, int* length);
  // Ignored unless size > 0.
  virtual void SetBufferSize(int size);

  // Event handlers, called by the notification part with the report's handle
  // and error. Here they do nothing and return 0.
  virtual int OnRead(int handle, int error);
  virtual int OnWrite(int handle, int error);
  virtual int OnOutOfBand(int handle, int error);
  virtual int OnAccept(int handle, int error);
  virtual int OnConnect(int handle, int error);
  virtual int OnClose(int handle, int error);

  // Out-of-band transfers; *count in: room or bytes to send; out: bytes
  // transferred. `flags` are the platform's send flags.
  int ReceiveUrgent(char* buffer, std::size_t* count);
  int SendUrgent(const char* data, std::size_t* count, int flags);

  // Takes over the open handle of `from`: creation arguments, last error,
  // handle, addresses and keep-open flag, and from's notify settings and
  // selected set, which is then selected again here so that all further
  // reports for the handle arrive at this object. Bound, buffer size and
  // connection state are not taken. `from` keeps the handle number; the
  // caller sets its keep-open flag so that destroying it leaves the handle
  // open. Returns the result of the new selection (0 when from has no handle).
  int Assign(Socket& from);

  // Socket-level options. Setters return 0 or -1; getters fill their output
  // and return 0, or -1 leaving it untouched.
  int SetBroadcast(bool on);
  int GetBroadcast(bool* on);
  int SetDebug(bool on);
  int GetDebug(bool* on);
  int SetLinger(bool on, std::uint16_t seconds);
  int GetLinger(bool* on, std::uint16_t* seconds);
  // True = routing allowed, the negation of SO_DONTROUTE.
  int SetRoute(bool allowed);
  int GetRoute(bool* allowed);
  int SetKeepAlive(bool on);
  int GetKeepAlive(bool* on);
  int SetOobInline(bool on);
  int GetOobInline(bool* on);
  int SetReceiveBuffer(int bytes);
  int GetReceiveBuffer(int* bytes);
  int SetSendBuffer(int bytes);
  int GetSendBuffer(int* bytes);
  int SetReuseAddress(bool on);
  int GetReuseAddress(bool* on);

  int handle() const { return handle_; }
  bool bound() const { return bound_; }
  const SocketAddress& local_address() const { return local_address_; }
  const SocketAddress& remote_address() const { return remote_address_; }
  int family() const { return family_; }
  int type() const { return type_; }
  int protocol() const { return protocol_; }
  int last_error() const { return last_error_; }
  int buffer_size() const { return buffer_size_; }
  bool keep_open() const { return keep_open_; }
  void set_keep_open(bool keep_open) { keep_open_ = keep_open; }
  SocketWindow& window() { return window_; }
  const SocketWindow& window() const { return window_; }

 protected:
  // Stores 10038 and returns false when there is no handle.
  bool RequireHandle();
  // Stores the code of `errno_value` as last error; returns -1.
  int Fail(int errno_value);
  // One receive with `flags`, under the transfer results.
  int ReceiveWithFlags(char* buffer, std::size_t* count, int flags);
  // One send with `flags`; returns 0 or the error code and leaves last error
  // alone (SendRaw's contract; the other senders store it).
  int SendWithFlags(const char* data, std::size_t* count, int flags);
  // Applies the transfer results to a platform error code.
  int TransferFailed(int code, std::size_t* count);
  // The handlers' rule for a report: a non-zero error is stored as last
  // error and gives -1, else 0. Not virtual, so that overriding one handler
  // leaves the others alone.
  int StoreReportError(int error);
  // Reacts to a failed transfer's error on the connection.
  void NoteTransferError(int code);

  int handle_ = -1;
  bool bound_ = false;
  SocketAddress local_address_;
  SocketAddress remote_address_;
  int family_ = 0;
  int type_ = 0;
  int protocol_ = 0;
  int last_error_ = 0;
  int buffer_size_ = 8192;
  bool keep_open_ = false;
  SocketWindow window_;

 private:
  int SetOption(int name, int value);
  int GetOption(int name, int* value);
  int GetBoolOption(int name, bool* on);
};

}  // namespace korvex

#endif  // KORVEX_NET_SOCKET_H_
