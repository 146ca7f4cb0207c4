/*
 * Builds, compares and converts the fixed 16-byte IPv4 address. Each constructor zeroes every byte
 * first, then sets family, port and address through the setters, which convert host order to
 * network order. The free functions turn a network-order number into dotted text and test dotted
 * text without keeping its value.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace korvex {

// Delegates with port 0, INADDR_ANY and the default family AF_INET.
SocketAddress::SocketAddress() : SocketAddress(0, static_cast<std::uint32_t>(INADDR_ANY)) {}

SocketAddress::SocketAddress(std::uint16_t port, std::uint32_t address, int family) {
  // Zeroing first keeps the eight padding bytes 0, which operator== needs because it compares all
  // 16 bytes.
  std::memset(&address_, 0, sizeof(address_));
  SetFamily(family);
  SetPort(port);
  SetAddress(address);
}

SocketAddress::SocketAddress(std::uint16_t port, const char* dotted, int family) {
  std::memset(&address_, 0, sizeof(address_));
  SetFamily(family);
  SetPort(port);
  SetAddress(dotted);
}

SocketAddress::SocketAddress(const sockaddr& address) {
  static_assert(sizeof(sockaddr) == sizeof(sockaddr_in));
  // Exactly 16 bytes are copied, whatever the source family.
  std::memcpy(&address_, &address, sizeof(address_));
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  return std::memcmp(&address_, &other.address_, sizeof(address_)) == 0;
}

void SocketAddress::SetPort(std::uint16_t port) {
  address_.sin_port = htons(port);
}

void SocketAddress::SetAddress(std::uint32_t address) {
  address_.sin_addr.s_addr = htonl(address);
}

void SocketAddress::SetAddress(const char* dotted) {
  // A null text gives INADDR_NONE, just as an unparsable one does.
  address_.sin_addr.s_addr = dotted != nullptr ? inet_addr(dotted) : INADDR_NONE;
}

void SocketAddress::SetFamily(int family) {
  address_.sin_family = static_cast<sa_family_t>(family);
}

std::string DottedAddress(std::uint32_t network_address) {
  in_addr address;
  address.s_addr = network_address;
  char text[INET_ADDRSTRLEN];
  // A failed conversion gives an empty string.
  if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr) {
    return std::string();
  }
  return text;
}

bool IsDottedAddress(const char* text) {
  in_addr ignored;
  return text != nullptr && inet_aton(text, &ignored) != 0;
}

}  // namespace korvex
