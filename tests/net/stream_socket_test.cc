// The notification contract and the transfer results of StreamSocket, on
// real connections over 127.0.0.1 driven by the real event loop.
#include "net/stream_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "gtest/gtest.h"
#include "net/socket_error.h"
#include "net/socket_test_util.h"

namespace korvex {
namespace {

using ::korvex::testing::CountEvent;
using ::korvex::testing::EventsOf;
using ::korvex::testing::IsOpenDescriptor;
using ::korvex::testing::Loopback;
using ::korvex::testing::OpenListener;
using ::korvex::testing::Peer;
using ::korvex::testing::PumpUntil;
using ::korvex::testing::RecordingStreamSocket;
using ::korvex::testing::RecordingWindow;
using ::korvex::testing::Report;
using ::korvex::testing::Settle;
using ::korvex::testing::WaitReady;

class StreamSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    // OpenListener stores the port it bound in port_, and every Peer::Connect and Loopback(port_)
    // in these tests uses it, so a failed open must end the test before any connect is tried.
    ASSERT_TRUE(OpenListener(&listener_, listener_target_.handle(), &port_));
  }

  // Connects `peer`, accepts into a temporary and hands the connection over
  // to `session` the way a session takes it; then selects `events` with
  // session_target_ as notify target.
  void AcceptSession(StreamSocket* session, Peer* peer, int events) {
    // The FD_ACCEPT count from before the connect lets the wait below tell this connection's
    // report apart from any earlier report on the same listener.
    const int accepts_before = CountEvent(listener_target_.reports, kFdAccept);
    ASSERT_TRUE(peer->Connect(port_));
    ASSERT_TRUE(PumpUntil(
        loop_, [&] { return CountEvent(listener_target_.reports, kFdAccept) > accepts_before; }));
    // The temporary is marked keep_open, so destroying it at the end of this helper leaves open
    // the descriptor that Assign passes to session;
    // HandedOverConnectionReportsWriteOnceAndStaysOpen checks this.
    StreamSocket accepted(loop_);
    accepted.set_keep_open(true);
    ASSERT_EQ(listener_.Accept(&accepted), 0);
    ASSERT_EQ(session->Assign(accepted), 0);
    // The session is switched back to not keeping the handle open, the opposite of the temporary.
    session->set_keep_open(false);
    session->SetNotifyTarget(session_target_.handle());
    // Events are selected only after the notify target is set, so the first readiness report
    // already reaches session_target_.
    ASSERT_EQ(session->SelectEvents(events), 0);
  }

  std::vector<Report>& session_reports() { return session_target_.reports; }

  EventLoop loop_;
  RecordingWindow listener_target_{loop_};
  RecordingWindow session_target_{loop_};
  StreamSocket listener_{loop_};
  std::uint16_t port_ = 0;
};

TEST_F(StreamSocketTest, AcceptIsReportedAgainOnlyAfterAcceptWhileMorePending) {
  Peer first;
  Peer second;
  ASSERT_TRUE(first.Connect(port_));
  ASSERT_TRUE(second.Connect(port_));
  // Waiting for POLLIN on the raw listening descriptor makes sure a connection is pending before
  // the loop is pumped, so a missing second report is not a timing accident.
  ASSERT_TRUE(WaitReady(listener_.handle(), POLLIN));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !listener_target_.reports.empty(); }));
  // Settle gives the loop time to deliver repeats; two connections are pending, yet exactly one
  // FD_ACCEPT must be recorded.
  Settle(loop_);
  ASSERT_EQ(listener_target_.reports.size(), 1u) << "FD_ACCEPT repeated before an accept call";
  EXPECT_EQ(listener_target_.reports[0], (Report{listener_.handle(), kFdAccept, 0}));

  StreamSocket one(loop_);
  ASSERT_EQ(listener_.Accept(&one), 0);
  EXPECT_EQ(one.connection_state(), kStreamConnected);
  EXPECT_EQ(one.family(), AF_INET);
  EXPECT_EQ(one.type(), SOCK_STREAM);
  // remote_address keeps the port in network byte order, hence ntohs; the first accept yields the
  // peer that connected first.
  EXPECT_EQ(ntohs(one.remote_address().Port()), first.LocalPort());

  // The accept above re-arms the notification, and because the second connection is still queued a
  // second FD_ACCEPT follows.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return listener_target_.reports.size() == 2; }));
  StreamSocket two(loop_);
  ASSERT_EQ(listener_.Accept(&two), 0);
  EXPECT_EQ(ntohs(two.remote_address().Port()), second.LocalPort());
  Settle(loop_);
  EXPECT_EQ(listener_target_.reports.size(), 2u) << "FD_ACCEPT with nothing pending";

  StreamSocket none(loop_);
  // With the queue empty, Accept returns -1, sets would-block on the listener and leaves the
  // target without a descriptor (-1).
  EXPECT_EQ(listener_.Accept(&none), -1);
  EXPECT_EQ(listener_.last_error(), kSocketErrorWouldBlock);
  EXPECT_EQ(none.handle(), -1);
}

TEST_F(StreamSocketTest, HandedOverConnectionReportsWriteOnceAndStaysOpen) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  EXPECT_TRUE(IsOpenDescriptor(session.handle())) << "the temporary closed the handed-over handle";
  EXPECT_EQ(ntohs(session.remote_address().Port()), peer.LocalPort());
  EXPECT_EQ(session.family(), AF_INET);

  ASSERT_TRUE(PumpUntil(loop_, [&] { return !session_reports().empty(); }));
  Settle(loop_);
  // The peer has sent nothing, so the only report after selection is one FD_WRITE for a socket
  // that is writable.
  EXPECT_EQ(EventsOf(session_reports()), std::vector<int>{kFdWrite});
  EXPECT_EQ(session_reports()[0].handle, session.handle());

  // Writable all along, yet a successful send brings no new FD_WRITE.
  std::size_t count = 5;
  // count is in and out: the bytes offered on entry, the bytes sent on return.
  ASSERT_EQ(session.Send("hello", &count, 0), 0);
  EXPECT_EQ(count, 5u);
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdWrite), 1);
  // Waiting for POLLIN on the peer makes sure the five bytes arrived before ReadAvailable reads
  // without blocking.
  ASSERT_TRUE(WaitReady(peer.fd(), POLLIN));
  EXPECT_EQ(peer.ReadAvailable(), "hello");
}

TEST_F(StreamSocketTest, ReadIsReportedAgainOnlyAfterAReceiveThatLeavesData) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  ASSERT_TRUE(peer.Write("abcdef"));
  ASSERT_TRUE(WaitReady(session.handle(), POLLIN));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdRead) == 1; }));
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdRead), 1) << "FD_READ repeated without a receive";
  // All six bytes from the peer are queued, and no receive has been made yet.
  EXPECT_EQ(session.BytesAvailable(), 6);

  char buffer[16];
  std::size_t count = 2;
  // Taking 2 of the 6 bytes leaves 4 unread, which re-arms FD_READ; that is the second report
  // awaited below.
  ASSERT_EQ(session.Receive(buffer, &count), 0);
  EXPECT_EQ(std::string(buffer, count), "ab");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdRead) == 2; }));

  count = sizeof(buffer);
  // This receive empties the queue, so no third FD_READ may follow.
  ASSERT_EQ(session.Receive(buffer, &count), 0);
  EXPECT_EQ(std::string(buffer, count), "cdef");
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdRead), 2) << "FD_READ with nothing left to read";

  count = sizeof(buffer);
  // On a connection that is still open, an empty receive returns 0 with count 0 and sets
  // would-block; the orderly end in DataAndOrderlyCloseTogetherAreReadBeforeClose also returns 0
  // but leaves last_error alone.
  EXPECT_EQ(session.Receive(buffer, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(session.last_error(), kSocketErrorWouldBlock);
  EXPECT_EQ(CountEvent(session_reports(), kFdClose), 0);
}

TEST_F(StreamSocketTest, DataAndOrderlyCloseTogetherAreReadBeforeClose) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  // A known last error, which no receive below may change.
  SocketAddress ignored;
  int short_length = 4;
  // A length of 4 makes LocalName fail, which leaves a known value in last_error for the later
  // checks to compare with.
  ASSERT_EQ(session.LocalName(&ignored, &short_length), -1);
  ASSERT_EQ(session.last_error(), 10014);
  char buffer[4];
  std::size_t count = 0;

  ASSERT_TRUE(peer.Write("0123456789"));
  peer.Close();
  // POLLRDHUP on the session's descriptor shows that the data and the peer's close have both
  // arrived, so a missing FD_CLOSE is the socket's doing, not timing.
  ASSERT_TRUE(WaitReady(session.handle(), POLLRDHUP));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdRead) == 1; }));
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdClose), 0) << "FD_CLOSE while data are unread";

  // Read in small pieces, one receive per FD_READ, as a session does.
  std::string received;
  auto receive_piece = [&] {
    // count is reset before each receive because Receive overwrites it with the bytes read; with a
    // 4-byte buffer the 10 bytes take three pieces: 4, 4 and 2.
    count = sizeof(buffer);
    if (session.Receive(buffer, &count) == 0) {
      received.append(buffer, count);
    }
  };
  // Receiving from inside each FD_READ report re-arms the next FD_READ while data remain; FD_CLOSE
  // may come only once all ten bytes are taken.
  session_target_.on_report = [&](const Report& report) {
    if (report.event == kFdRead) {
      receive_piece();
    }
  };
  // The first piece answers the FD_READ recorded before the handler was installed, which the
  // handler never saw.
  receive_piece();
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdClose) > 0; }));
  Settle(loop_);
  EXPECT_EQ(received, "0123456789");
  ASSERT_EQ(CountEvent(session_reports(), kFdClose), 1);
  // FD_CLOSE is the last report and carries error 0 for an orderly close.
  EXPECT_EQ(session_reports().back(), (Report{session.handle(), kFdClose, 0}));

  count = sizeof(buffer);
  // After the orderly end a receive succeeds with 0 bytes and, unlike the would-block case, leaves
  // last_error unchanged.
  EXPECT_EQ(session.Receive(buffer, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(session.last_error(), 10014) << "an orderly end changed last error";
}

TEST_F(StreamSocketTest, CloseWaitsForNoDataWhenReadIsNotSelected) {
  Peer peer;
  StreamSocket session(loop_);
  // Only FD_CLOSE is selected: the unread bytes do not hold the close back, and it is the single
  // report.
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kFdClose));
  ASSERT_TRUE(peer.Write("never read"));
  peer.Close();
  ASSERT_TRUE(WaitReady(session.handle(), POLLRDHUP));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !session_reports().empty(); }));
  Settle(loop_);
  ASSERT_EQ(session_reports().size(), 1u);
  EXPECT_EQ(session_reports()[0], (Report{session.handle(), kFdClose, 0}));
}

TEST_F(StreamSocketTest, ResetIsReportedAsCloseWithConnectionReset) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  // Waiting for the first FD_WRITE means that anything reported later comes from the reset.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !session_reports().empty(); }));
  peer.Reset();
  ASSERT_TRUE(WaitReady(session.handle(), POLLHUP));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdClose) == 1; }));
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdClose), 1);
  // The reset arrives as FD_CLOSE carrying kSocketErrorConnectionReset, not as a separate event.
  EXPECT_EQ(session_reports().back(),
            (Report{session.handle(), kFdClose, kSocketErrorConnectionReset}));

  char buffer[8];
  std::size_t count = sizeof(buffer);
  // Unlike after an orderly end, a receive after the reset fails with -1 and count 0, and sets the
  // same reset error.
  EXPECT_EQ(session.Receive(buffer, &count), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(session.last_error(), kSocketErrorConnectionReset);
}

TEST_F(StreamSocketTest, WriteIsReportedAgainOnlyAfterWouldBlockAndRoom) {
  Peer peer;
  int small = 4096;
  // A 4096-byte receive buffer on the peer and a 4096-byte send buffer on the session make the
  // sending loop reach would-block after few chunks.
  ASSERT_EQ(::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small)), 0);
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kStreamingEvents));
  ASSERT_EQ(session.SetSendBuffer(4096), 0);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdWrite) == 1; }));

  // A known last error that SendRaw must leave alone.
  SocketAddress ignored;
  int short_length = 4;
  ASSERT_EQ(session.LocalName(&ignored, &short_length), -1);
  ASSERT_EQ(session.last_error(), 10014);

  const std::string chunk(16384, 'x');
  std::size_t queued = 0;
  int code = 0;
  // Chunks of 16384 bytes are sent until SendRaw returns nonzero, and queued adds up what was
  // accepted; the cap of 10000 rounds ends the loop if the socket never fills.
  for (int i = 0; i < 10000 && code == 0; ++i) {
    std::size_t count = chunk.size();
    // SendRaw returns its error code instead of -1 and does not touch last_error, which is why the
    // loop tests code and the value from LocalName is still expected.
    code = session.SendRaw(chunk.data(), &count, 0);
    queued += count;
  }
  ASSERT_EQ(code, kSocketErrorWouldBlock);
  EXPECT_EQ(session.last_error(), 10014);

  std::size_t count = chunk.size();
  // Send, unlike SendRaw, returns 0 on would-block with count 0 and records the error in
  // last_error.
  EXPECT_EQ(session.Send(chunk.data(), &count, 0), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(session.last_error(), kSocketErrorWouldBlock);
  Settle(loop_);
  // The socket stayed full, so no new FD_WRITE may be recorded.
  EXPECT_EQ(CountEvent(session_reports(), kFdWrite), 1) << "FD_WRITE while the socket is full";

  std::size_t drained = 0;
  // Reading from the peer inside the predicate makes room; FD_WRITE comes back only because a send
  // had hit would-block first.
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    drained += peer.ReadAvailable().size();
    return CountEvent(session_reports(), kFdWrite) == 2;
  }));
  drained += peer.ReadAvailable().size();
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdWrite), 2);
  EXPECT_GT(drained, 0u);
  // The peer has read some of the queued bytes by the time FD_WRITE returns, never more than were
  // queued.
  EXPECT_LE(drained, queued);
}

TEST_F(StreamSocketTest, NewSelectionReplacesTheSetAndEmptySetStopsReports) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !session_reports().empty(); }));
  // CancelEvents empties the selection, so the data and the close that arrive next produce no
  // reports.
  ASSERT_EQ(session.CancelEvents(), 0);
  EXPECT_EQ(session.window().selected_events(), 0);

  ASSERT_TRUE(peer.Write("data"));
  peer.Close();
  ASSERT_TRUE(WaitReady(session.handle(), POLLRDHUP));
  Settle(loop_);
  EXPECT_EQ(EventsOf(session_reports()), std::vector<int>{kFdWrite});

  // Selecting again reports what is ready now: room to write, data to read.
  ASSERT_EQ(session.SelectEvents(kStreamingEvents), 0);
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    return CountEvent(session_reports(), kFdWrite) == 2 &&
           CountEvent(session_reports(), kFdRead) == 1;
  }));
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdClose), 0);
}

TEST_F(StreamSocketTest, UrgentDataIsReportedAndReceivedApart) {
  Peer peer;
  StreamSocket session(loop_);
  ASSERT_NO_FATAL_FAILURE(AcceptSession(&session, &peer, kSessionEvents));
  // One byte goes out of band from the peer; POLLPRI on the session's descriptor shows it has
  // arrived.
  ASSERT_EQ(::send(peer.fd(), "!", 1, MSG_OOB), 1);
  ASSERT_TRUE(WaitReady(session.handle(), POLLPRI));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return CountEvent(session_reports(), kFdOob) == 1; }));
  Settle(loop_);
  EXPECT_EQ(CountEvent(session_reports(), kFdOob), 1);

  char byte = 0;
  std::size_t count = 1;
  // ReceiveUrgent takes the out-of-band byte separately from the normal stream.
  ASSERT_EQ(session.ReceiveUrgent(&byte, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(byte, '!');

  count = 1;
  // SendUrgent goes the other way; the peer must read the byte with MSG_OOB after POLLPRI.
  ASSERT_EQ(session.SendUrgent("?", &count, 0), 0);
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(WaitReady(peer.fd(), POLLPRI));
  char reply = 0;
  EXPECT_EQ(::recv(peer.fd(), &reply, 1, MSG_OOB), 1);
  EXPECT_EQ(reply, '?');
}

TEST_F(StreamSocketTest, ConnectIsReportedToHandlersThenWrite) {
  // The client records its own reports in client.reports rather than through a RecordingWindow.
  RecordingStreamSocket client(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(client.Create(), 0);
  // Selecting before Connect makes sure the completion of the connect is reported.
  ASSERT_EQ(client.SelectAll(), 0);
  const int result = client.Connect(Loopback(port_));
  // A loopback connect may finish inside the call or return -1 with would-block; either way the
  // reports must be FD_CONNECT and then FD_WRITE.
  if (result == 0) {
    EXPECT_EQ(client.connection_state(), kStreamConnectedAtOnce);
  } else {
    ASSERT_EQ(client.last_error(), kSocketErrorWouldBlock);
  }
  ASSERT_TRUE(PumpUntil(loop_, [&] { return client.reports.size() >= 2; }));
  Settle(loop_);
  ASSERT_EQ(EventsOf(client.reports), (std::vector<int>{kFdConnect, kFdWrite}));
  EXPECT_EQ(client.reports[0], (Report{client.handle(), kFdConnect, 0}));
  EXPECT_EQ(client.connection_state(), kStreamConnected);
  EXPECT_EQ(client.remote_address(), Loopback(port_));
}

TEST_F(StreamSocketTest, RefusedConnectIsReportedWithItsError) {
  // Bound but not listening: a connect to it is refused.
  StreamSocket closed_port(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(closed_port.Create(), 0);
  ASSERT_EQ(closed_port.Bind(Loopback(0)), 0);
  SocketAddress target;
  // A null length still fills target with the port picked for Loopback(0).
  ASSERT_EQ(closed_port.LocalName(&target, nullptr), 0);

  RecordingStreamSocket client(loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(client.Create(), 0);
  ASSERT_EQ(client.SelectAll(), 0);
  // On loopback the refusal may already be known when Connect returns; the test then ends, as no
  // report follows.
  if (client.Connect(target) == -1 && client.last_error() == kSocketErrorConnectionRefused) {
    return;  // refused before the call returned; no report follows then
  }
  ASSERT_EQ(client.last_error(), kSocketErrorWouldBlock);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !client.reports.empty(); }));
  Settle(loop_);
  ASSERT_EQ(client.reports.size(), 1u);
  // Otherwise the refusal arrives as the only report: FD_CONNECT carrying the refused error.
  EXPECT_EQ(client.reports[0],
            (Report{client.handle(), kFdConnect, kSocketErrorConnectionRefused}));
  EXPECT_EQ(client.results[0], -1);
  // After the refusal the socket is back in kStreamIdle, and last_error holds the refusal.
  EXPECT_EQ(client.connection_state(), kStreamIdle);
  EXPECT_EQ(client.last_error(), kSocketErrorConnectionRefused);
}

}  // namespace
}  // namespace korvex
