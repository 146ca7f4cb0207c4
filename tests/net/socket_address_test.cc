/*
 * Checks SocketAddress, an IPv4 address: constructors take the port and the numeric address in
 * host order and store them in network order. Text is parsed by inet_addr rules, equality covers
 * family, port and address, and a raw platform sockaddr can be copied in. IsDottedAddress is run
 * over a table of valid and invalid texts.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "gtest/gtest.h"

namespace korvex {
namespace {

TEST(SocketAddressTest, DefaultIsAnyAddressOfInternetFamily) {
  const SocketAddress address;
  // 2 is AF_INET on the platform: a default address is the internet family with port 0 and the any
  // address.
  EXPECT_EQ(address.Family(), 2);
  EXPECT_EQ(address.Port(), 0);
  EXPECT_EQ(address.Address(), 0u);
}

TEST(SocketAddressTest, NumbersGoInHostOrderAndComeOutInNetworkOrder) {
  const SocketAddress address(8082, 0x7F000001u);
  EXPECT_EQ(address.Port(), htons(8082));
  EXPECT_EQ(address.Address(), htonl(0x7F000001u));
  EXPECT_EQ(DottedAddress(address.Address()), "127.0.0.1");
  const auto* raw = reinterpret_cast<const sockaddr_in*>(address.raw());
  // Reading raw() as sockaddr_in and converting the port back shows that the stored bytes are the
  // network-order form of 8082.
  EXPECT_EQ(ntohs(raw->sin_port), 8082);
}

TEST(SocketAddressTest, DottedTextIsParsedLikeInetAddr) {
  EXPECT_EQ(SocketAddress(80, "10.1.2.3").Address(), htonl(0x0A010203u));
  // The short form inet_addr accepts.
  EXPECT_EQ(SocketAddress(80, "127.1").Address(), htonl(0x7F000001u));
  // Text that does not parse gives INADDR_NONE, the failure value of inet_addr.
  EXPECT_EQ(SocketAddress(80, "not an address").Address(), INADDR_NONE);

  SocketAddress address;
  address.SetAddress("192.168.0.9");
  EXPECT_EQ(DottedAddress(address.Address()), "192.168.0.9");
}

TEST(SocketAddressTest, EqualityComparesFamilyPortAndAddress) {
  const SocketAddress base(25, 0x7F000001u);
  EXPECT_EQ(base, SocketAddress(25, "127.0.0.1"));
  EXPECT_NE(base, SocketAddress(26, 0x7F000001u));
  EXPECT_NE(base, SocketAddress(25, 0x7F000002u));
  // Only the third argument differs here, and 0 is not the internet family, so the addresses
  // compare unequal.
  EXPECT_NE(base, SocketAddress(25, 0x7F000001u, 0));
}

TEST(SocketAddressTest, CopiesAnyPlatformAddress) {
  sockaddr_in platform;
  std::memset(&platform, 0, sizeof(platform));
  platform.sin_family = AF_INET;
  platform.sin_port = htons(1025);
  platform.sin_addr.s_addr = htonl(0x01020304u);
  const SocketAddress address(*reinterpret_cast<const sockaddr*>(&platform));
  EXPECT_EQ(address, SocketAddress(1025, "1.2.3.4"));
}

TEST(SocketAddressTest, SettersStoreInNetworkOrder) {
  SocketAddress address;
  address.SetPort(443);
  address.SetAddress(0x0A000001u);
  address.SetFamily(AF_INET);
  EXPECT_EQ(address, SocketAddress(443, "10.0.0.1"));
}

TEST(SocketAddressTest, RecognisesDottedText) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"1.2.3.4", true},    {"255.255.255.255", true},   {"127.1", true}, {"1.2.3.4.5", false},
      {"1.2.3.256", false}, {"mail.example.com", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDottedAddress(c.text), c.valid) << c.text;
  }
  // A null pointer counts as not dotted text rather than being read.
  EXPECT_FALSE(IsDottedAddress(nullptr));
}

}  // namespace
}  // namespace korvex
