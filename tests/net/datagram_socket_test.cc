/*
 * Exercises DatagramSocket over two real UDP sockets bound to ephemeral loopback ports. The
 * fixture creates and binds both sockets and records each one's bound name, so a test can compare
 * the address a datagram came from with the sender's own. Tests drive the real EventLoop with
 * PumpUntil and Settle and watch reports through a RecordingWindow. They check the order of write
 * and read reports, how an oversized datagram is truncated, and how the handlers store errors.
 */
#include "net/datagram_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "gtest/gtest.h"
#include "net/socket_error.h"
#include "net/socket_test_util.h"

namespace korvex {
namespace {

using ::korvex::testing::EventsOf;
using ::korvex::testing::Loopback;
using ::korvex::testing::PumpUntil;
using ::korvex::testing::RecordingWindow;
using ::korvex::testing::Settle;
using ::korvex::testing::WaitReady;

class DatagramSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    for (DatagramSocket* socket : {&sender_, &receiver_}) {
      ASSERT_EQ(socket->Create(), 0);
      ASSERT_EQ(socket->Bind(Loopback(0)), 0);
    }
    // Both sockets are bound to port 0, so the real ports are known only by asking after Bind;
    // receiver_address_ is where every test sends.
    ASSERT_EQ(receiver_.LocalName(&receiver_address_, nullptr), 0);
    ASSERT_EQ(sender_.LocalName(&sender_address_, nullptr), 0);
  }

  EventLoop loop_;
  RecordingWindow target_{loop_};
  DatagramSocket sender_{loop_, SocketAddress(), AF_INET, SOCK_DGRAM, 0};
  DatagramSocket receiver_{loop_, SocketAddress(), AF_INET, SOCK_DGRAM, 0};
  SocketAddress sender_address_;
  SocketAddress receiver_address_;
};

TEST_F(DatagramSocketTest, DatagramArrivesWithItsSenderAndIsReportedOnce) {
  receiver_.SetNotifyTarget(target_.handle());
  ASSERT_EQ(receiver_.SelectEvents(kFdRead | kFdWrite), 0);
  // The first report must be kFdWrite alone, because an empty UDP socket is writable but has
  // nothing to read; Settle flushes anything else that is ready, so the equality check would also
  // catch a duplicate.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !target_.reports.empty(); }));
  Settle(loop_);
  EXPECT_EQ(EventsOf(target_.reports), std::vector<int>{kFdWrite});

  sender_.SetRemoteAddress(receiver_address_);
  std::size_t count = 5;
  // count goes in as the number of bytes to send and comes out as the number sent.
  ASSERT_EQ(sender_.SendToRemote("hello", &count), 0);
  EXPECT_EQ(count, 5u);
  count = 3;
  ASSERT_EQ(sender_.SendTo("bye", &count, receiver_address_), 0);
  ASSERT_TRUE(WaitReady(receiver_.handle(), POLLIN));
  // Two datagrams give only one kFdRead here: the next read report comes only after a receive.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return target_.reports.size() == 2; }));
  Settle(loop_);
  EXPECT_EQ(EventsOf(target_.reports), (std::vector<int>{kFdWrite, kFdRead}));

  char buffer[64];
  SocketAddress from;
  count = sizeof(buffer);
  ASSERT_EQ(receiver_.ReceiveFrom(buffer, &count, &from), 0);
  EXPECT_EQ(std::string(buffer, count), "hello");
  EXPECT_EQ(from, sender_address_);
  // The second datagram is still there: the receive re-enabled FD_READ.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return target_.reports.size() == 3; }));
  count = sizeof(buffer);
  ASSERT_EQ(receiver_.ReceiveFrom(buffer, &count, nullptr), 0);
  EXPECT_EQ(std::string(buffer, count), "bye");

  count = sizeof(buffer);
  // With the queue empty, ReceiveFrom still returns 0, reports zero bytes and records would-block;
  // the final check shows this receive does not produce a fourth report.
  EXPECT_EQ(receiver_.ReceiveFrom(buffer, &count, &from), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(receiver_.last_error(), kSocketErrorWouldBlock);
  Settle(loop_);
  EXPECT_EQ(target_.reports.size(), 3u);
}

TEST_F(DatagramSocketTest, DatagramLongerThanTheBufferFailsWithMessageSize) {
  std::size_t count = 10;
  ASSERT_EQ(sender_.SendTo("0123456789", &count, receiver_address_), 0);
  ASSERT_TRUE(WaitReady(receiver_.handle(), POLLIN));
  char buffer[4];
  count = sizeof(buffer);
  // The receive fails and reports no bytes, yet the buffer holds the first four bytes of the
  // datagram, as the last check shows.
  EXPECT_EQ(receiver_.ReceiveFrom(buffer, &count, nullptr), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(receiver_.last_error(), kSocketErrorMessageSize);
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "0123");
}

TEST_F(DatagramSocketTest, HandlersStoreReportErrors) {
  EXPECT_EQ(receiver_.OnRead(receiver_.handle(), 0), 0);
  // A nonzero error passed to a handler makes it return -1 and become last_error.
  EXPECT_EQ(receiver_.OnWrite(receiver_.handle(), 10055), -1);
  EXPECT_EQ(receiver_.last_error(), 10055);
  // Not replaced: Socket's handlers ignore the error.
  EXPECT_EQ(receiver_.OnClose(receiver_.handle(), 10054), 0);
  EXPECT_EQ(receiver_.last_error(), 10055);
}

}  // namespace
}  // namespace korvex
