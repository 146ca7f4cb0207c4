// Socket's own operations: lifetime of the handle, hand-over, options and
// the operations' failures.
#include "net/socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "gtest/gtest.h"
#include "net/datagram_socket.h"
#include "net/socket_error.h"
#include "net/socket_test_util.h"
#include "net/stream_socket.h"

namespace korvex {
namespace {

using ::korvex::testing::IsOpenDescriptor;
using ::korvex::testing::Loopback;
using ::korvex::testing::OpenListener;
using ::korvex::testing::Peer;
using ::korvex::testing::PumpUntil;
using ::korvex::testing::RecordingWindow;
using ::korvex::testing::WaitReady;

// Fixture whose Connect helper opens a listener that reports to target_, connects a Peer to it,
// waits for the listener's first report and accepts; the listening port stays in port_ for name
// checks.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(loop_.ok()); }

  // An accepted connection in `accepted` with `peer` on the other end.
  void Connect(StreamSocket* accepted, Peer* peer) {
    ASSERT_TRUE(OpenListener(&listener_, target_.handle(), &port_));
    ASSERT_TRUE(peer->Connect(port_));
    // Accept runs only after the listener has reported, so a connection is known to be pending.
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !target_.reports.empty(); }));
    ASSERT_EQ(listener_.Accept(accepted), 0);
  }

  EventLoop loop_;
  RecordingWindow target_{loop_};
  StreamSocket listener_{loop_};
  std::uint16_t port_ = 0;
};

TEST_F(SocketTest, ConstructionDefaults) {
  StreamSocket socket(loop_);
  EXPECT_EQ(socket.handle(), -1);
  EXPECT_FALSE(socket.bound());
  EXPECT_EQ(socket.local_address().Family(), 0);
  EXPECT_EQ(socket.remote_address().Family(), 0);
  // The three kind values are checked as one sum; a default socket has no kind set.
  EXPECT_EQ(socket.family() + socket.type() + socket.protocol(), 0);
  EXPECT_EQ(socket.last_error(), 0);
  EXPECT_EQ(socket.buffer_size(), 8192);
  EXPECT_FALSE(socket.keep_open());
  EXPECT_EQ(socket.connection_state(), kStreamIdle);
  // Even without a handle, a socket owns a notification part registered with the loop, with no
  // target and every event in its mask.
  EXPECT_EQ(socket.window().notify_target(), kNoWindow);
  EXPECT_EQ(socket.window().notify_mask(), kFdAllEvents);
  EXPECT_TRUE(loop_.IsRegistered(socket.window().handle()));

  const SocketAddress address(8082, INADDR_ANY);
  // Address and kind are only stored here; no handle exists until Create.
  StreamSocket configured(loop_, address, AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(configured.local_address(), address);
  EXPECT_EQ(configured.family(), AF_INET);
  EXPECT_EQ(configured.type(), SOCK_STREAM);
  EXPECT_EQ(configured.handle(), -1);
}

TEST_F(SocketTest, DestroyingWithKeepOpenLeavesTheHandleOpen) {
  int fd = -1;
  {
    StreamSocket socket(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(socket.Create(), 0);
    // keep_open stops the destructor from closing the descriptor; the socket made below takes it
    // over, so the test leaves nothing open.
    socket.set_keep_open(true);
    fd = socket.handle();
  }
  EXPECT_TRUE(IsOpenDescriptor(fd));
  StreamSocket owner(loop_, fd);  // closes it at the end
}

TEST_F(SocketTest, DestroyingWithoutKeepOpenClosesGracefully) {
  Peer peer;
  auto accepted = std::make_unique<StreamSocket>(loop_);
  ASSERT_NO_FATAL_FAILURE(Connect(accepted.get(), &peer));
  const int fd = accepted->handle();
  ASSERT_EQ(accepted->SetLinger(true, 0), 0);  // the destructor must undo this
  // Destroying the socket must close the descriptor and end the connection in order. A
  // zero-timeout linger left in place would turn the close into a reset, and the peer would see an
  // error instead of a zero-byte read.
  accepted.reset();
  EXPECT_FALSE(IsOpenDescriptor(fd));
  // An orderly end, not a reset.
  ASSERT_TRUE(WaitReady(peer.fd(), POLLIN));
  char byte;
  EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);
}

TEST_F(SocketTest, AssignTakesTheHandleAndItsReports) {
  Peer peer;
  StreamSocket temporary(loop_);
  ASSERT_NO_FATAL_FAILURE(Connect(&temporary, &peer));
  // keep_open lets temporary be destroyed at the end of the test without closing the descriptor
  // that session also holds.
  temporary.set_keep_open(true);
  RecordingWindow first(loop_);
  temporary.SetNotifyTarget(first.handle());
  temporary.SetNotifyMask(kFdRead | kFdClose);
  ASSERT_EQ(temporary.SelectEvents(kFdRead | kFdClose), 0);

  StreamSocket session(loop_);
  // Assign copies the handle, addresses, kind, keep_open and notification settings, but not bound
  // or the connection state, as the checks below show.
  ASSERT_EQ(session.Assign(temporary), 0);
  EXPECT_EQ(session.handle(), temporary.handle());
  EXPECT_EQ(session.remote_address(), temporary.remote_address());
  EXPECT_TRUE(session.keep_open());
  EXPECT_EQ(session.family(), AF_INET);
  EXPECT_EQ(session.window().selected_events(), kFdRead | kFdClose);
  EXPECT_EQ(session.window().notify_target(), first.handle());
  EXPECT_EQ(session.window().notify_mask(), kFdRead | kFdClose);
  EXPECT_FALSE(session.bound());
  EXPECT_EQ(session.connection_state(), kStreamIdle);

  // From now on the reports name the new owner's handle and reach the target
  // through the new owner's notification part.
  RecordingWindow second(loop_);
  session.SetNotifyTarget(second.handle());
  ASSERT_TRUE(peer.Write("q"));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !second.reports.empty(); }));
  EXPECT_TRUE(first.reports.empty());
  // Clearing keep_open makes session close the shared descriptor when it is destroyed, while
  // temporary, which still has keep_open, leaves it alone.
  session.set_keep_open(false);
}

TEST_F(SocketTest, AssignFromSocketWithoutHandleCopiesFieldsOnly) {
  StreamSocket from(loop_, SocketAddress(25, INADDR_LOOPBACK), AF_INET, SOCK_STREAM, 6);
  from.SetRemoteAddress(SocketAddress(26, INADDR_LOOPBACK));
  from.set_keep_open(true);
  from.SetNotifyTarget(target_.handle());
  EXPECT_EQ(from.SelectEvents(kFdRead), -1);  // no handle: recorded, with 10038
  ASSERT_EQ(from.last_error(), kSocketErrorNotSocket);

  StreamSocket to(loop_);
  // Assign succeeds even with no handle to take over; only the stored fields and the selection
  // settings are copied.
  EXPECT_EQ(to.Assign(from), 0);
  EXPECT_EQ(to.handle(), -1);
  EXPECT_EQ(to.protocol(), 6);
  EXPECT_EQ(to.local_address(), from.local_address());
  EXPECT_EQ(to.remote_address(), from.remote_address());
  EXPECT_TRUE(to.keep_open());
  EXPECT_EQ(to.last_error(), kSocketErrorNotSocket);  // copied, not a new failure
  EXPECT_EQ(to.window().selected_events(), kFdRead);
  EXPECT_EQ(to.window().notify_target(), target_.handle());
  EXPECT_EQ(to.window().window_error(), 0);  // no selection was attempted
}

TEST_F(SocketTest, ProtocolNumberKnowsTcpAndUdpExactly) {
  StreamSocket socket(loop_);
  struct Case {
    const char* name;
    int number;
  };
  // Names match case-sensitively and only tcp and udp are known; a null name means tcp, and any
  // other name gives 0.
  const Case cases[] = {{nullptr, 6}, {"tcp", 6},  {"udp", 17}, {"TCP", 0},
                        {"Udp", 0},   {"icmp", 0}, {"", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(socket.ProtocolNumber(c.name), c.number) << (c.name ? c.name : "(absent)");
  }
}

TEST_F(SocketTest, BufferSizeTakesOnlyPositiveSizes) {
  StreamSocket socket(loop_);
  // Zero and negative sizes are ignored and the 8192 default stays.
  socket.SetBufferSize(0);
  socket.SetBufferSize(-4096);
  EXPECT_EQ(socket.buffer_size(), 8192);
  socket.SetBufferSize(4096);
  EXPECT_EQ(socket.buffer_size(), 4096);
}

TEST_F(SocketTest, OperationsWithoutHandleFailWithNotSocket) {
  StreamSocket socket(loop_);
  char buffer[4];
  std::size_t count = sizeof(buffer);
  // On failure Receive sets count to 0, so the caller sees that no bytes arrived.
  EXPECT_EQ(socket.Receive(buffer, &count), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(socket.last_error(), kSocketErrorNotSocket);
  count = 1;
  // SendRaw returns the error code itself rather than -1.
  EXPECT_EQ(socket.SendRaw("x", &count, 0), kSocketErrorNotSocket);
  EXPECT_EQ(socket.Listen(5), -1);
  EXPECT_EQ(socket.Bind(Loopback(0)), -1);
  EXPECT_FALSE(socket.bound());
  bool on = true;
  EXPECT_EQ(socket.GetKeepAlive(&on), -1);
  EXPECT_TRUE(on) << "a failing getter wrote its output";
  // BytesAvailable gives 0 and Close succeeds, so both can be called on a socket that never had a
  // handle.
  EXPECT_EQ(socket.BytesAvailable(), 0);
  EXPECT_EQ(socket.Close(), 0);
}

TEST_F(SocketTest, CreateRefusesWhileAHandleIsOpen) {
  StreamSocket socket(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(socket.Create(), 0);
  const int fd = socket.handle();
  // A second Create is refused with the invalid error, and the open handle is kept rather than
  // replaced.
  EXPECT_EQ(socket.Create(), -1);
  EXPECT_EQ(socket.last_error(), kSocketErrorInvalid);
  EXPECT_EQ(socket.handle(), fd);
  EXPECT_EQ(socket.Close(), 0);
  EXPECT_EQ(socket.handle(), -1);
  EXPECT_FALSE(IsOpenDescriptor(fd));
}

TEST_F(SocketTest, BindToAPortInUseFailsWithAddressInUse) {
  StreamSocket first(loop_, Loopback(0), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(first.Create(), 0);
  // BindLocal binds to the address given at construction; since its port is 0, the real port is
  // read back with LocalName.
  ASSERT_EQ(first.BindLocal(), 0);
  EXPECT_TRUE(first.bound());
  ASSERT_EQ(first.Listen(5), 0);
  EXPECT_EQ(first.connection_state(), kStreamListening);
  SocketAddress taken;
  ASSERT_EQ(first.LocalName(&taken, nullptr), 0);

  StreamSocket second(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(second.Create(), 0);
  // The failed bind still stores the requested address as local_address, while bound stays false.
  EXPECT_EQ(second.Bind(taken), -1);
  EXPECT_FALSE(second.bound());
  EXPECT_EQ(second.local_address(), taken);
  EXPECT_EQ(SocketError(second.last_error()).Text(),
            "Winsock Error 10048 (WSAEADDRINUSE) The specified address is already in use.");
}

TEST_F(SocketTest, NamesOfAConnection) {
  Peer peer;
  StreamSocket accepted(loop_);
  ASSERT_NO_FATAL_FAILURE(Connect(&accepted, &peer));
  SocketAddress local;
  // length goes in as the space offered and comes out as the size written, which is 16 for an
  // internet address.
  int length = 16;
  ASSERT_EQ(accepted.LocalName(&local, &length), 0);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(local, Loopback(port_));
  SocketAddress remote;
  ASSERT_EQ(accepted.GetPeerName(&remote, nullptr, 0), 0);  // 0: the own handle
  EXPECT_EQ(remote, Loopback(peer.LocalPort()));
  length = 8;
  // A length of 8 cannot hold the 16-byte address, so the call fails with 10014, the code the
  // errno table gives to EFAULT.
  EXPECT_EQ(accepted.PeerName(&remote, &length), -1);
  EXPECT_EQ(accepted.last_error(), 10014);

  // A socket made from the open handle reads the same names.
  StreamSocket wrapped(loop_, accepted.handle());
  // keep_open stops wrapped from closing the descriptor that accepted still owns.
  wrapped.set_keep_open(true);
  EXPECT_EQ(wrapped.local_address(), local);
  EXPECT_EQ(wrapped.remote_address(), remote);
  EXPECT_EQ(wrapped.family(), AF_INET);
}

TEST_F(SocketTest, ShutdownForgetsTheHandleWithoutClosingIt) {
  Peer peer;
  StreamSocket accepted(loop_);
  ASSERT_NO_FATAL_FAILURE(Connect(&accepted, &peer));
  const int fd = accepted.handle();
  // Shutdown gives up the handle without closing it, so someone else must close the descriptor;
  // here owner does.
  ASSERT_EQ(accepted.Shutdown(1), 0);
  EXPECT_EQ(accepted.handle(), -1);
  EXPECT_TRUE(IsOpenDescriptor(fd));
  ASSERT_TRUE(WaitReady(peer.fd(), POLLIN));
  char byte;
  EXPECT_EQ(::recv(peer.fd(), &byte, 1, 0), 0);  // the send side is shut
  StreamSocket owner(loop_, fd);                 // closes it at the end
}

TEST_F(SocketTest, BooleanOptionsRoundTrip) {
  DatagramSocket socket(loop_, SocketAddress(), AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(socket.Create(), 0);
  struct Option {
    const char* name;
    int (Socket::*set)(bool);
    int (Socket::*get)(bool*);
  };
  // Each setter and getter pair is called through member pointers, so one loop covers all five
  // options.
  const Option options[] = {
      {"broadcast", &Socket::SetBroadcast, &Socket::GetBroadcast},
      {"route", &Socket::SetRoute, &Socket::GetRoute},
      {"keep-alive", &Socket::SetKeepAlive, &Socket::GetKeepAlive},
      {"oob-inline", &Socket::SetOobInline, &Socket::GetOobInline},
      {"reuse-address", &Socket::SetReuseAddress, &Socket::GetReuseAddress},
  };
  for (const Option& option : options) {
    // The sequence true, false, true checks a change in each direction, not only the default.
    for (bool value : {true, false, true}) {
      ASSERT_EQ((socket.*option.set)(value), 0) << option.name;
      // read starts as the opposite of the expected value, so a getter that writes nothing fails
      // the check.
      bool read = !value;
      ASSERT_EQ((socket.*option.get)(&read), 0) << option.name;
      EXPECT_EQ(read, value) << option.name;
    }
  }
  // Debug is only read, and it is off on a fresh socket.
  bool debug = true;
  EXPECT_EQ(socket.GetDebug(&debug), 0);
  EXPECT_FALSE(debug);
}

TEST_F(SocketTest, RouteIsTheNegationOfDontRoute) {
  StreamSocket socket(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(socket.Create(), 0);
  int dont_route = -1;
  socklen_t length = sizeof(dont_route);
  // SetRoute stores the inverse of its argument in SO_DONTROUTE, which is read directly with
  // getsockopt.
  ASSERT_EQ(socket.SetRoute(false), 0);
  ASSERT_EQ(::getsockopt(socket.handle(), SOL_SOCKET, SO_DONTROUTE, &dont_route, &length), 0);
  EXPECT_EQ(dont_route, 1);
  ASSERT_EQ(socket.SetRoute(true), 0);
  ASSERT_EQ(::getsockopt(socket.handle(), SOL_SOCKET, SO_DONTROUTE, &dont_route, &length), 0);
  EXPECT_EQ(dont_route, 0);
}

TEST_F(SocketTest, LingerAndBufferOptions) {
  StreamSocket socket(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(socket.Create(), 0);
  ASSERT_EQ(socket.SetLinger(true, 7), 0);
  bool on = false;
  std::uint16_t seconds = 0;
  ASSERT_EQ(socket.GetLinger(&on, &seconds), 0);
  EXPECT_TRUE(on);
  EXPECT_EQ(seconds, 7);
  // With linger off only the flag is checked; the seconds are not relied on.
  ASSERT_EQ(socket.SetLinger(false, 60), 0);
  ASSERT_EQ(socket.GetLinger(&on, &seconds), 0);
  EXPECT_FALSE(on);

  int bytes = 0;
  ASSERT_EQ(socket.SetReceiveBuffer(32768), 0);
  ASSERT_EQ(socket.GetReceiveBuffer(&bytes), 0);
  EXPECT_GE(bytes, 32768);  // Linux doubles the value for its bookkeeping
  ASSERT_EQ(socket.SetSendBuffer(32768), 0);
  ASSERT_EQ(socket.GetSendBuffer(&bytes), 0);
  EXPECT_GE(bytes, 32768);
}

}  // namespace
}  // namespace korvex
