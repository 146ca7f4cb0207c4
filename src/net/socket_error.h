// Socket error codes and their texts.
//
// Every error the socket layer stores is a code in the 10000-based numbering
// of the classic Windows Sockets interface (10000 plus the BSD error number
// for the first group, 11001..11004 for name resolution). Code elsewhere in
// the system compares against these numbers (would-block 10035, reset 10054)
// and shows their texts, so Linux errno values are converted once, here,
// before they are stored anywhere.
//
// SocketError owns the text of one code, rebuilt whenever the code changes,
// cut to the capacity the caller names (a buffer of `capacity` bytes holds
// capacity - 1 characters).
#ifndef KORVEX_NET_SOCKET_ERROR_H_
#define KORVEX_NET_SOCKET_ERROR_H_

#include <string>
#include <string_view>

namespace korvex {

// Codes the layer and its callers name in code.
inline constexpr int kSocketErrorBadHandle = 10009;          // WSAEBADF
inline constexpr int kSocketErrorInvalid = 10022;            // WSAEINVAL
inline constexpr int kSocketErrorWouldBlock = 10035;         // WSAEWOULDBLOCK
inline constexpr int kSocketErrorNotSocket = 10038;          // WSAENOTSOCK
inline constexpr int kSocketErrorMessageSize = 10040;        // WSAEMSGSIZE
inline constexpr int kSocketErrorAddressInUse = 10048;       // WSAEADDRINUSE
inline constexpr int kSocketErrorConnectionAborted = 10053;  // WSAECONNABORTED
inline constexpr int kSocketErrorConnectionReset = 10054;    // WSAECONNRESET
inline constexpr int kSocketErrorShutdown = 10058;           // WSAESHUTDOWN
inline constexpr int kSocketErrorTimedOut = 10060;           // WSAETIMEDOUT
inline constexpr int kSocketErrorConnectionRefused = 10061;  // WSAECONNREFUSED
inline constexpr int kSocketErrorNotInitialised = 10093;     // WSANOTINITIALISED

// The code of the same symbolic name as the Linux errno value. EAGAIN,
// EWOULDBLOCK and EINPROGRESS (a non-blocking connect under way) all become
// 10035. An errno without a counterpart is returned unchanged: it stays below
// 10000, so it can never be mistaken for a socket code, and its text is the
// one for undefined codes.
int SocketErrorFromErrno(int errno_value);

// The message of the table for `code` ("(WSAEWOULDBLOCK) Operation would
// block."), or "(???) An undefined error has occured." for any other code.
// The view refers to static storage.
std::string_view SocketErrorMessage(int code);

class SocketError {
 public:
  // `capacity` bounds the text like a buffer of that many bytes; the system
  // uses 128.
  explicit SocketError(int code, int capacity = 128);

  // Stores the code and rebuilds the text.
  void SetCode(int code);

  int code() const { return code_; }
  int capacity() const { return capacity_; }

  // "Winsock Error <code> <message>", at most capacity - 1 characters.
  const std::string& Text() const { return text_; }

 private:
  int code_;
  int capacity_;
  std::string text_;
};

}  // namespace korvex

#endif  // KORVEX_NET_SOCKET_ERROR_H_
