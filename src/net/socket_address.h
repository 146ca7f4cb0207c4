// SocketAddress: an IPv4 socket address as the platform lays it out, 16
// bytes: family, port, address and eight zero bytes.
//
// Port and address are held in network byte order, exactly as the platform
// fills them; Port() and Address() return them that way. The constructors and
// setters that take a number take it in host byte order and convert it, so a
// caller writes SocketAddress(8082, INADDR_ANY) and ntohs(address.Port()) ==
// 8082. Dotted text is parsed by the platform's inet_addr, so the short and
// hexadecimal forms it knows are accepted and an unparsable text yields the
// address 255.255.255.255 (INADDR_NONE).
//
// A plain value: copyable, no resources.
#ifndef KORVEX_NET_SOCKET_ADDRESS_H_
#define KORVEX_NET_SOCKET_ADDRESS_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace korvex {

class SocketAddress {
 public:
  // Family 2 (internet), port 0, address 0 (any local address).
  SocketAddress();
  // `port` and `address` in host byte order.
  SocketAddress(std::uint16_t port, std::uint32_t address, int family = AF_INET);
  // `dotted` is a NUL-terminated dotted-quad text ("127.0.0.1").
  SocketAddress(std::uint16_t port, const char* dotted, int family = AF_INET);
  // Copies the family and the 14 bytes behind it from any platform address
  // (for an IPv6 address that is only its first 14 bytes, as the layer knows
  // nothing else).
  explicit SocketAddress(const sockaddr& address);

  // Family and the 14 bytes behind it.
  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }

  int Family() const { return address_.sin_family; }
  // Network byte order.
  std::uint16_t Port() const { return address_.sin_port; }
  // Network byte order.
  std::uint32_t Address() const { return address_.sin_addr.s_addr; }

  // Host byte order in.
  void SetPort(std::uint16_t port);
  // Host byte order in.
  void SetAddress(std::uint32_t address);
  // Parsed by inet_addr.
  void SetAddress(const char* dotted);
  void SetFamily(int family);

  // The platform form, for bind, connect and sendto; valid while this object
  // lives and is not changed.
  const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&address_); }
  sockaddr* raw() { return reinterpret_cast<sockaddr*>(&address_); }
  static constexpr socklen_t kSize = sizeof(sockaddr_in);

 private:
  sockaddr_in address_;
};

// The dotted-quad text of an address in network byte order (inet_ntoa).
std::string DottedAddress(std::uint32_t network_address);

// True when `text` parses as an IPv4 address in the platform's dotted forms.
// Unlike a test against INADDR_NONE, "255.255.255.255" counts as valid.
bool IsDottedAddress(const char* text);

}  // namespace korvex

#endif  // KORVEX_NET_SOCKET_ADDRESS_H_
