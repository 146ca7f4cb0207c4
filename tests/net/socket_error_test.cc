#include "net/socket_error.h"

#include <cerrno>
#include <string>

#include "gtest/gtest.h"

namespace korvex {
namespace {

struct TextCase {
  int code;
  const char* text;
};

TEST(SocketErrorTest, TextNamesCodeAndMessage) {
  // The table covers both ends of the known range and also codes with no entry: 0, 12345 and
  // 11036.
  const TextCase cases[] = {
      {10004, "Winsock Error 10004 (WSAEINTR) Interrupted system call."},
      {10035, "Winsock Error 10035 (WSAEWOULDBLOCK) Operation would block."},
      {10048, "Winsock Error 10048 (WSAEADDRINUSE) The specified address is already in use."},
      {10054, "Winsock Error 10054 (WSAECONNRESET) Connection was reset by peer."},
      {10058, "Winsock Error 10058 (WSAESHUTDOWN) Can't send data because socket is shut down."},
      {10101, "Winsock Error 10101 (WSAEDISCO) Disconnect."},
      {11004,
       "Winsock Error 11004 (WSANO_DATA) No information of the requested type was available."},
      {12345, "Winsock Error 12345 (\?\?\?) An undefined error has occured."},
      {0, "Winsock Error 0 (\?\?\?) An undefined error has occured."},
      {10036 + 1000, "Winsock Error 11036 (\?\?\?) An undefined error has occured."},
  };
  for (const TextCase& c : cases) {
    // A capacity of 128 is large enough that no case is cut.
    EXPECT_EQ(SocketError(c.code, 128).Text(), c.text) << c.code;
  }
}

TEST(SocketErrorTest, SetCodeRebuildsText) {
  SocketError error(10061, 128);
  // SetCode must rebuild the text for the new code, not only store the number.
  error.SetCode(10060);
  EXPECT_EQ(error.code(), 10060);
  EXPECT_EQ(error.Text(), "Winsock Error 10060 (WSAETIMEDOUT) The connection timed out.");
}

TEST(SocketErrorTest, TextIsCutToCapacity) {
  // A capacity of 20 keeps 19 characters: "Winsock Error 10035" is exactly 19, and one place goes
  // to the terminator. By the same rule, a capacity of 1 leaves an empty text.
  EXPECT_EQ(SocketError(10035, 20).Text(), "Winsock Error 10035");
  EXPECT_EQ(SocketError(10035, 1).Text(), "");
}

struct ErrnoCase {
  int errno_value;
  int code;
  const char* name;  // the symbolic name the text must carry
};

TEST(SocketErrorTest, ErrnoBecomesCodeOfSameName) {
  // EAGAIN, EWOULDBLOCK and EINPROGRESS all map to the one would-block code 10035, so a pending
  // non-blocking connect reads as would-block.
  const ErrnoCase cases[] = {
      {EINTR, 10004, "(WSAEINTR)"},
      {EBADF, 10009, "(WSAEBADF)"},
      {EACCES, 10013, "(WSAEACCES)"},
      {EFAULT, 10014, "(WSAEFAULT)"},
      {EINVAL, 10022, "(WSAEINVAL)"},
      {EMFILE, 10024, "(WSAEMFILE)"},
      {EAGAIN, 10035, "(WSAEWOULDBLOCK)"},
      {EWOULDBLOCK, 10035, "(WSAEWOULDBLOCK)"},
      {EINPROGRESS, 10035, "(WSAEWOULDBLOCK)"},
      {EALREADY, 10037, "(WSAEALREADY)"},
      {ENOTSOCK, 10038, "(WSAENOTSOCK)"},
      {EDESTADDRREQ, 10039, "(WSAEDESTADDRREQ)"},
      {EMSGSIZE, 10040, "(WSAEMSGSIZE)"},
      {EPROTOTYPE, 10041, "(WSAEPROTOTYPE)"},
      {ENOPROTOOPT, 10042, "(WSAENOPROTOOPT)"},
      {EPROTONOSUPPORT, 10043, "(WSAEPROTONOSUPPORT)"},
      {ESOCKTNOSUPPORT, 10044, "(WSAESOCKTNOSUPPORT)"},
      {EOPNOTSUPP, 10045, "(WSAEOPNOTSUPP)"},
      {EPFNOSUPPORT, 10046, "(WSAEPFNOSUPPORT)"},
      {EAFNOSUPPORT, 10047, "(WSAEAFNOSUPPORT)"},
      {EADDRINUSE, 10048, "(WSAEADDRINUSE)"},
      {EADDRNOTAVAIL, 10049, "(WSAEADDRNOTAVAIL)"},
      {ENETDOWN, 10050, "(WSAENETDOWN)"},
      {ENETUNREACH, 10051, "(WSAENETUNREACH)"},
      {ENETRESET, 10052, "(WSAENETRESET)"},
      {ECONNABORTED, 10053, "(WSAECONNABORTED)"},
      {ECONNRESET, 10054, "(WSAECONNRESET)"},
      {ENOBUFS, 10055, "(WSAENOBUFS)"},
      {EISCONN, 10056, "(WSAEISCONN)"},
      {ENOTCONN, 10057, "(WSAENOTCONN)"},
      {ESHUTDOWN, 10058, "(WSAESHUTDOWN)"},
      {ETOOMANYREFS, 10059, "(WSAETOOMANYREFS)"},
      {ETIMEDOUT, 10060, "(WSAETIMEDOUT)"},
      {ECONNREFUSED, 10061, "(WSAECONNREFUSED)"},
      {ELOOP, 10062, "(WSAELOOP)"},
      {ENAMETOOLONG, 10063, "(WSAENAMETOOLONG)"},
      {EHOSTDOWN, 10064, "(WSAEHOSTDOWN)"},
      {EHOSTUNREACH, 10065, "(WSAEHOSTUNREACH)"},
      {ENOTEMPTY, 10066, "(WSAENOTEMPTY)"},
      {EUSERS, 10068, "(WSAEUSERS)"},
      {EDQUOT, 10069, "(WSAEDQUOT)"},
      {ESTALE, 10070, "(WSAESTALE)"},
      {EREMOTE, 10071, "(WSAEREMOTE)"},
  };
  for (const ErrnoCase& c : cases) {
    const int code = SocketErrorFromErrno(c.errno_value);
    EXPECT_EQ(code, c.code) << c.name;
    // Only the leading parenthesised name is compared, so the check holds whatever message follows
    // it.
    EXPECT_EQ(SocketErrorMessage(code).substr(0, std::string(c.name).size()), c.name);
  }
}

TEST(SocketErrorTest, ErrnoWithoutCounterpartStaysBelowSocketCodes) {
  // An errno with no socket counterpart comes back unchanged; it stays below the socket codes, so
  // its message is the undefined one.
  EXPECT_EQ(SocketErrorFromErrno(ENOENT), ENOENT);
  EXPECT_EQ(SocketErrorMessage(ENOENT), "(\?\?\?) An undefined error has occured.");
  // Linux numbers EDEADLK 35: it must not pass for would-block.
  EXPECT_NE(SocketErrorFromErrno(EDEADLK), 10035);
}

}  // namespace
}  // namespace korvex
