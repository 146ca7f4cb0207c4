#include "net/socket_error.h"

#include <cerrno>
#include <cstdio>

namespace korvex {

namespace {

struct ErrorText {
  int code;
  std::string_view message;
};

// Byte for byte the texts the administrator sees in the event pane; the
// misspelling of the undefined-code text is part of that output.
constexpr ErrorText kErrorTexts[] = {
    {10004, "(WSAEINTR) Interrupted system call."},
    {10009, "(WSAEBADF) Bad file number."},
    {10013, "(WSAEACCES) Permission denied."},
    {10014, "(WSAEFAULT) Bad address passed."},
    {10022, "(WSAEINVAL) Invalid parameter passed."},
    {10024, "(WSAEMFILE) Too many open files."},
    {10035, "(WSAEWOULDBLOCK) Operation would block."},
    {10036, "(WSAEINPROGRESS) Operation is now in progress."},
    {10037, "(WSAEALREADY) Operation is already in progress."},
    {10038, "(WSAENOTSOCK) Socket operation on non-socket."},
    {10039, "(WSAEDESTADDRREQ) Destination address required."},
    {10040, "(WSAEMSGSIZE) Message is too long."},
    {10041, "(WSAEPROTOTYPE) The protocol is of the wrong type for the socket."},
    {10042, "(WSAENOPROTOOPT) The requested protocol is not available."},
    {10043, "(WSAEPROTONOSUPPORT) The requested protocol is not supported."},
    {10044, "(WSAESOCKTNOSUPPORT) The specified socket type is not supported."},
    {10045, "(WSAEOPNOTSUPP) The specified operation is not supported."},
    {10046, "(WSAEPFNOSUPPORT) The specified protocol family is not supported."},
    {10047, "(WSAEAFNOSUPPORT) The specified address family is not supported."},
    {10048, "(WSAEADDRINUSE) The specified address is already in use."},
    {10049, "(WSAEADDRNOTAVAIL) The requested address is unassignable."},
    {10050, "(WSAENETDOWN) The network appears to be down."},
    {10051, "(WSAENETUNREACH) The network is unreachable."},
    {10052, "(WSAENETRESET) The network dropped the connection on reset."},
    {10053, "(WSAECONNABORTED) Software caused a connection abort."},
    {10054, "(WSAECONNRESET) Connection was reset by peer."},
    {10055, "(WSAENOBUFS) Out of buffer space."},
    {10056, "(WSAEISCONN) Socket is already connected."},
    {10057, "(WSAENOTCONN) Socket is not presently connected."},
    {10058, "(WSAESHUTDOWN) Can't send data because socket is shut down."},
    {10059, "(WSAETOOMANYREFS) Too many references, unable to splice."},
    {10060, "(WSAETIMEDOUT) The connection timed out."},
    {10061, "(WSAECONNREFUSED) The connection was refused."},
    {10062, "(WSAELOOP) Too many symbolic link levels."},
    {10063, "(WSAENAMETOOLONG) File name is too long."},
    {10064, "(WSAEHOSTDOWN) The host appears to be down."},
    {10065, "(WSAEHOSTUNREACH) The host is unreachable."},
    {10066, "(WSAENOTEMPTY) The directory is not empty."},
    {10067, "(WSAEPROCLIM) There are too many processes."},
    {10068, "(WSAEUSERS) There are too many users."},
    {10069, "(WSAEDQUOT) The disk quota is exceeded."},
    {10070, "(WSAESTALE) Bad NFS file handle."},
    {10071, "(WSAEREMOTE) There are too many levels of remote in the path."},
    {10091, "(WSASYSNOTREADY) Network sub-system is not ready or unusable."},
    {10092, "(WSAVERNOTSUPPORTED) The requested version is not supported."},
    {10093, "(WSANOTINITIALISED) Socket system is not initialized."},
    {10101, "(WSAEDISCO) Disconnect."},
    {11001, "(WSAHOST_NOT_FOUND) The host was not found."},
    {11002, "(WSATRY_AGAIN) Non-authoritative host not found."},
    {11003, "(WSANO_RECOVERY) Non-recoverable error."},
    {11004, "(WSANO_DATA) No information of the requested type was available."},
};

// "(???) An undefined error has occured."; the escapes keep "??)" from
// reading as a trigraph.
constexpr std::string_view kUndefinedErrorText = "(\?\?\?) An undefined error has occured.";

struct ErrnoCode {
  int errno_value;
  int code;
};

// Linux errno -> code of the same symbolic name. Linux numbers its errors
// differently from BSD, so the table goes by name; WSAEPROCLIM has no Linux
// counterpart. The rows after the first group fold Linux-only errors into the
// nearest code a caller already understands.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},
    // A non-blocking connect under way is reported as would-block, as the
    // Windows interface does; callers wait for FD_CONNECT either way.
    {EINPROGRESS, 10035},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
    // Linux-only conditions.
    {ENFILE, 10024},
    {ENOMEM, 10055},
    {EPERM, 10013},
    // Sending after the send side was shut down (MSG_NOSIGNAL turns the signal
    // into this error).
    {EPIPE, 10058},
};

}  // namespace

int SocketErrorFromErrno(int errno_value) {
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.errno_value == errno_value) {
      return row.code;
    }
  }
  return errno_value;
}

std::string_view SocketErrorMessage(int code) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.code == code) {
      return row.message;
    }
  }
  return kUndefinedErrorText;
}

SocketError::SocketError(int code, int capacity) : code_(0), capacity_(capacity) {
  SetCode(code);
}

void SocketError::SetCode(int code) {
  code_ = code;
  const std::string_view message = SocketErrorMessage(code);
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "Winsock Error %d ", code);
  text_ = prefix;
  text_.append(message);
  const std::size_t limit = capacity_ > 0 ? static_cast<std::size_t>(capacity_) - 1 : 0;
  if (text_.size() > limit) {
    text_.resize(limit);
  }
}

}  // namespace korvex
