// Dispatch of reports by the notification part, and its place in the loop:
// the notify target's group, a change of target, reports outliving the
// handle they name.
#include "net/socket_window.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "gtest/gtest.h"
#include "net/socket_error.h"
#include "net/socket_test_util.h"
#include "net/stream_socket.h"

namespace korvex {
namespace {

using ::korvex::testing::CountEvent;
using ::korvex::testing::EventsOf;
using ::korvex::testing::OpenListener;
using ::korvex::testing::Peer;
using ::korvex::testing::PumpUntil;
using ::korvex::testing::RecordingStreamSocket;
using ::korvex::testing::RecordingWindow;
using ::korvex::testing::Report;
using ::korvex::testing::Settle;
using ::korvex::testing::WaitReady;

// All six socket events, in the order the expected reports use.
constexpr int kAllSix[] = {kFdRead, kFdWrite, kFdOob, kFdAccept, kFdConnect, kFdClose};

// Delivers a report the way the loop does, straight to the socket's part.
std::intptr_t Deliver(EventLoop& loop, const Socket& socket, int handle, int event, int error) {
  // Skips readiness: the report goes at once to the socket's notification part with the given
  // handle, and the event and error are packed into one parameter; the part's answer is returned.
  return loop.Send(socket.window().handle(), kMsgSocketEvent, static_cast<std::uintptr_t>(handle),
                   MakeSocketEventParam(event, error));
}

// Dispatch tests use a created RecordingStreamSocket so that handler calls are visible, and
// target_ answers 7, so the return value shows whether a report reached the target.
class SocketWindowDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    ASSERT_EQ(socket_.Create(), 0);
  }

  EventLoop loop_;
  RecordingWindow target_{loop_};
  RecordingStreamSocket socket_{loop_, SocketAddress(), AF_INET, SOCK_STREAM, 0};
};

TEST_F(SocketWindowDispatchTest, ReportForAnotherHandleIsDroppedWithZero) {
  socket_.SetNotifyTarget(target_.handle());
  for (int event : kAllSix) {
    // A handle other than the socket's own makes the part drop the report and answer 0, for every
    // event and with or without a target.
    EXPECT_EQ(Deliver(loop_, socket_, socket_.handle() + 1, event, 0), 0);
  }
  socket_.SetNotifyTarget(kNoWindow);
  EXPECT_EQ(Deliver(loop_, socket_, socket_.handle() + 1, kFdRead, 0), 0);
  EXPECT_TRUE(target_.reports.empty());
  EXPECT_TRUE(socket_.reports.empty());
}

TEST_F(SocketWindowDispatchTest, EventOutsideTheSixIsIgnoredWithOne) {
  socket_.SetNotifyTarget(target_.handle());
  for (int event : {0, 64, 3, 0xFFFF}) {
    // Values that are not one of the six events get 1 and go neither to the target nor to a
    // handler.
    EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), event, 0), 1) << event;
  }
  EXPECT_TRUE(target_.reports.empty());
  EXPECT_TRUE(socket_.reports.empty());
}

TEST_F(SocketWindowDispatchTest, WithTargetEverySixGoesOnUnchangedAndNoHandlerRuns) {
  socket_.SetNotifyTarget(target_.handle());
  for (int event : kAllSix) {
    // With a target and the default full mask, every event is forwarded with its error unchanged
    // and the target's 7 comes back; the socket's own handlers are skipped.
    EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), event, kSocketErrorConnectionReset), 7);
  }
  ASSERT_EQ(target_.reports.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(target_.reports[i],
              (Report{socket_.handle(), kAllSix[i], kSocketErrorConnectionReset}));
    // The forwarded raw parameter must equal a fresh packing, so forwarding leaves the encoding as
    // it was.
    EXPECT_EQ(target_.raw_lparams[i], MakeSocketEventParam(kAllSix[i], 10054));
  }
  EXPECT_TRUE(socket_.reports.empty());
}

TEST_F(SocketWindowDispatchTest, EventsOutsideTheMaskGoToTheHandlers) {
  socket_.SetNotifyTarget(target_.handle());
  socket_.SetNotifyMask(kFdRead | kFdClose);
  for (int event : kAllSix) {
    const bool to_target = event == kFdRead || event == kFdClose;
    // Events in the mask go to the target and return its 7; the others run the socket's handlers
    // and return 1.
    EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), event, 0), to_target ? 7 : 1) << event;
  }
  EXPECT_EQ(EventsOf(target_.reports), (std::vector<int>{kFdRead, kFdClose}));
  EXPECT_EQ(EventsOf(socket_.reports), (std::vector<int>{kFdWrite, kFdOob, kFdAccept, kFdConnect}));
}

TEST_F(SocketWindowDispatchTest, WithoutTargetTheStreamHandlersRun) {
  struct Case {
    int event;
    int error;
    int handler_result;
    int last_error;  // -1: unchanged
  };
  // The stream handlers return -1 and store the error whenever one is given, except kFdAccept,
  // which returns 0 and leaves last_error as it was.
  const Case cases[] = {
      {kFdRead, 0, 0, -1},        {kFdRead, 10053, -1, 10053},    {kFdWrite, 10054, -1, 10054},
      {kFdOob, 10050, -1, 10050}, {kFdClose, 0, 0, -1},           {kFdClose, 10054, -1, 10054},
      {kFdAccept, 10055, 0, -1},  {kFdConnect, 10061, -1, 10061},
  };
  for (const Case& c : cases) {
    const int before = socket_.last_error();
    socket_.results.clear();
    EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), c.event, c.error), 1);
    ASSERT_EQ(socket_.results.size(), 1u) << c.event;
    EXPECT_EQ(socket_.results[0], c.handler_result) << c.event << "/" << c.error;
    EXPECT_EQ(socket_.last_error(), c.last_error < 0 ? before : c.last_error) << c.event;
  }
  // kFdConnect also drives the connection state: with no error the socket becomes connected, and
  // with an error it goes back to idle.
  EXPECT_EQ(socket_.connection_state(), kStreamIdle);
  EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), kFdConnect, 0), 1);
  EXPECT_EQ(socket_.connection_state(), kStreamConnected);
  EXPECT_EQ(Deliver(loop_, socket_, socket_.handle(), kFdConnect, 10060), 1);
  EXPECT_EQ(socket_.connection_state(), kStreamIdle);
}

TEST_F(SocketWindowDispatchTest, OtherMessagesAreNotReports) {
  socket_.SetNotifyTarget(target_.handle());
  // Messages other than kMsgSocketEvent are answered with 0 and never forwarded.
  EXPECT_EQ(
      loop_.Send(socket_.window().handle(), kMsgSocketEvent + 1,
                 static_cast<std::uintptr_t>(socket_.handle()), MakeSocketEventParam(kFdRead, 0)),
      0);
  EXPECT_TRUE(target_.reports.empty());
}

// Real reports through the loop.
class SocketWindowLoopTest : public ::testing::Test {
 protected:
  // Each test starts with session_ accepted from a real loopback connection to peer_, after
  // listener_target_ has seen the listener's report.
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    ASSERT_TRUE(OpenListener(&listener_, listener_target_.handle(), &port_));
    ASSERT_TRUE(peer_.Connect(port_));
    ASSERT_TRUE(PumpUntil(loop_, [&] { return !listener_target_.reports.empty(); }));
    ASSERT_EQ(listener_.Accept(&session_), 0);
  }

  EventLoop loop_;
  RecordingWindow listener_target_{loop_};
  RecordingWindow first_target_{loop_};
  RecordingWindow second_target_{loop_};
  StreamSocket listener_{loop_};
  StreamSocket session_{loop_};
  Peer peer_;
  std::uint16_t port_ = 0;
};

TEST_F(SocketWindowLoopTest, ReportQueuedBeforeCloseIsDropped) {
  ASSERT_TRUE(peer_.Write("x"));
  ASSERT_TRUE(WaitReady(session_.handle(), POLLIN));
  session_.SetNotifyTarget(first_target_.handle());
  // Writable and readable at once: FD_READ and FD_WRITE are queued together,
  // and the handler of the first one closes the socket.
  first_target_.on_report = [&](const Report&) {
    // Events are cancelled before the close, so the report still queued behind this one names a
    // closed handle and must not reach the target.
    session_.CancelEvents();
    session_.Close();
  };
  ASSERT_EQ(session_.SelectAll(), 0);
  // Pumping stops as soon as the close has happened; Settle then gives any queued report the
  // chance to arrive, and the count check shows none did.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return session_.handle() == -1; }));
  Settle(loop_);
  EXPECT_EQ(first_target_.reports.size(), 1u);
}

TEST_F(SocketWindowLoopTest, HoldingTheTargetHoldsItsSocketsReports) {
  session_.SetNotifyTarget(first_target_.handle());
  ASSERT_EQ(session_.SelectEvents(kFdRead), 0);
  ASSERT_TRUE(peer_.Write("held"));
  ASSERT_TRUE(WaitReady(session_.handle(), POLLIN));
  // Pumping only the target's pending messages, twice, delivers nothing, as the empty list shows;
  // the full pump after it does deliver the read report.
  loop_.PumpPending(first_target_.handle());
  loop_.PumpPending(first_target_.handle());
  EXPECT_TRUE(first_target_.reports.empty());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !first_target_.reports.empty(); }));
  EXPECT_EQ(first_target_.reports[0], (Report{session_.handle(), kFdRead, 0}));
}

TEST_F(SocketWindowLoopTest, ChangingTheTargetKeepsQueuedReports) {
  ASSERT_TRUE(peer_.Write("x"));
  ASSERT_TRUE(WaitReady(session_.handle(), POLLIN));
  session_.SetNotifyTarget(first_target_.handle());
  // FD_READ and FD_WRITE are queued together; the first one moves the
  // socket to another target, and the report behind it must follow.
  first_target_.on_report = [&](const Report&) {
    session_.SetNotifyTarget(second_target_.handle());
  };
  ASSERT_EQ(session_.SelectEvents(kFdRead | kFdWrite), 0);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !second_target_.reports.empty(); }));
  Settle(loop_);
  ASSERT_EQ(first_target_.reports.size(), 1u);
  ASSERT_EQ(second_target_.reports.size(), 1u);
  // Which of the two events came first is not fixed, so the check only needs the two together to
  // cover read and write.
  EXPECT_EQ(first_target_.reports[0].event | second_target_.reports[0].event, kFdRead | kFdWrite);

  // The new registration is in the new target's group: holding that target
  // holds the next FD_READ.
  char byte;
  std::size_t count = 1;
  // Draining the byte lets the next write produce a fresh kFdRead.
  ASSERT_EQ(session_.Receive(&byte, &count), 0);
  ASSERT_EQ(count, 1u);
  ASSERT_TRUE(peer_.Write("y"));
  ASSERT_TRUE(WaitReady(session_.handle(), POLLIN));
  // Pumping only second_target_'s pending messages leaves its count at one; the full pump then
  // brings the new kFdRead to it and not to first_target_.
  loop_.PumpPending(second_target_.handle());
  EXPECT_EQ(second_target_.reports.size(), 1u);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return second_target_.reports.size() == 2; }));
  EXPECT_EQ(second_target_.reports[1].event, kFdRead);
  EXPECT_EQ(first_target_.reports.size(), 1u);
}

TEST_F(SocketWindowLoopTest, SelectionWithoutHandleFailsAndIsRecorded) {
  StreamSocket empty(loop_);
  // The failed selection still stores the requested events, and the not-socket error is recorded
  // both on the socket and on its notification part.
  EXPECT_EQ(empty.SelectEvents(kStreamingEvents), -1);
  EXPECT_EQ(empty.last_error(), kSocketErrorNotSocket);
  EXPECT_EQ(empty.window().window_error(), kSocketErrorNotSocket);
  EXPECT_EQ(empty.window().selected_events(), kStreamingEvents);
}

}  // namespace
}  // namespace korvex
