// The session table of the real server seen from outside: which slot a
// connection takes, how clients that go away early are logged and freed,
// that nothing leaks over thousands of such connections, what happens at
// the 1001st simultaneous connection, and how sessions still open at a
// normal end are logged.
#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/server_process.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

using Entries = std::vector<std::string>;

constexpr char kClosing[] = "----------";

ServerConfig DetailedLogs() {
  ServerConfig config;
  config.korvex_ini = {{"Logs", "DetailedLogs", "Yes"}};
  return config;
}

// Waits until the session of `slot` and `client_port` has written its
// closing line, then returns all its entries.
Entries WaitForSession(const ServerProcess& server, int slot, std::uint16_t client_port) {
  Entries entries;
  PollUntil(
      [&] {
        entries = SessionLogEntries(server.LogText(), slot, client_port);
        return !entries.empty() && entries.back() == kClosing;
      },
      kIoDeadline);
  return entries;
}

// The log of a session that ended before its request was whole: the
// complete lines it had received (some or all of `complete_lines`, in
// order; never a piece of an unfinished line), then the closing line.
::testing::AssertionResult LoggedAsUnfinished(const Entries& entries,
                                              const Entries& complete_lines) {
  if (entries.empty() || entries.back() != kClosing)
    return ::testing::AssertionFailure() << "no closing line";
  const Entries received(entries.begin(), entries.end() - 1);
  if (received.size() > complete_lines.size() ||
      !std::equal(received.begin(), received.end(), complete_lines.begin()))
    return ::testing::AssertionFailure() << "lines that were not sent whole: " << received.size();
  return ::testing::AssertionSuccess();
}

TEST(SessionsTest, FirstConnectionTakesSlotOneAndLogsEachHeadLine) {
  ServerProcess server(DetailedLogs());
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();

  RawClient client;
  ASSERT_TRUE(client.Connect(server.port())) << client.error();
  ASSERT_TRUE(client.Send("GET /first HTTP/1.0\r\nUser-Agent: probe\r\n\r\n"));
  EXPECT_TRUE(client.ReadUntilClose().closed);

  EXPECT_EQ(WaitForSession(server, 1, client.local_port()),
            (Entries{"GET /first HTTP/1.0", "User-Agent: probe", kClosing}))
      << server.LogText();
  EXPECT_EQ(server.Terminate(), 0);
}

// How a client leaves before it has sent a whole request.
enum class Leave { kClose, kReset };

struct EarlyEnd {
  const char* name;
  const char* sent;        // what the client sends first (may be nothing)
  Entries complete_lines;  // the whole lines among it
  Leave leave;
};

TEST(SessionsTest, ClientLeavingBeforeAWholeRequestFreesItsSlotAndIsLogged) {
  const EarlyEnd cases[] = {
      {"closes without sending", "", {}, Leave::kClose},
      {"resets without sending", "", {}, Leave::kReset},
      {"closes mid-request",
       "GET /partial HTTP/1.0\r\nHost: exa",
       {"GET /partial HTTP/1.0"},
       Leave::kClose},
      {"resets mid-request",
       "GET /partial HTTP/1.0\r\nHost: exa",
       {"GET /partial HTTP/1.0"},
       Leave::kReset},
      {"closes after an unfinished line", "GET /partial HTT", {}, Leave::kClose},
  };
  ServerProcess server(DetailedLogs());
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
  const int idle_descriptors = server.CountOpenDescriptors();
  ASSERT_GT(idle_descriptors, 0);

  int slot = 0;
  for (const EarlyEnd& early : cases) {
    SCOPED_TRACE(early.name);
    ++slot;
    RawClient client;
    ASSERT_TRUE(client.Connect(server.port())) << client.error();
    const std::uint16_t port = client.local_port();
    ASSERT_TRUE(client.Send(early.sent));
    // Taken into the table (its socket is open in the server) before it
    // leaves, so that this is a session ending, not a refused accept.
    ASSERT_TRUE(server.WaitForDescriptorCount(idle_descriptors + 1));
    if (early.leave == Leave::kReset)
      client.Reset();
    else
      client.Close();

    EXPECT_TRUE(LoggedAsUnfinished(WaitForSession(server, slot, port), early.complete_lines))
        << server.LogText();
    EXPECT_TRUE(server.WaitForDescriptorCount(idle_descriptors))
        << server.CountOpenDescriptors() << " descriptors, " << idle_descriptors << " at rest";
  }
  EXPECT_EQ(server.LogText().find("Session Closed!!"), std::string::npos) << server.LogText();
  EXPECT_EQ(server.Terminate(), 0);
}

TEST(SessionsTest, SessionsOpenAtSigtermAreLoggedBeforeTheFooter) {
  ServerProcess server(DetailedLogs());
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
  const int idle_descriptors = server.CountOpenDescriptors();

  RawClient partial;
  ASSERT_TRUE(partial.Connect(server.port())) << partial.error();
  ASSERT_TRUE(partial.Send("GET /unfinished HTTP/1.0\r\n"));
  ASSERT_TRUE(server.WaitForDescriptorCount(idle_descriptors + 1));
  RawClient silent;
  ASSERT_TRUE(silent.Connect(server.port())) << silent.error();
  ASSERT_TRUE(server.WaitForDescriptorCount(idle_descriptors + 2));

  EXPECT_EQ(server.Terminate(), 0) << server.StderrText();
  const std::string log = server.LogText();
  EXPECT_TRUE(LoggedAsUnfinished(SessionLogEntries(log, 1, partial.local_port()),
                                 {"GET /unfinished HTTP/1.0"}))
      << log;
  EXPECT_EQ(SessionLogEntries(log, 2, silent.local_port()), Entries{kClosing}) << log;

  // Header (4 lines), the sessions' lines, then the footer and nothing
  // after it.
  const std::vector<std::string> lines = SplitLines(log);
  ASSERT_GE(lines.size(), 10u) << log;
  for (std::size_t i = 4; i + 4 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].starts_with("(1) ") || lines[i].starts_with("(2) ")) << lines[i];
  EXPECT_TRUE(lines[lines.size() - 3].starts_with("Korvex Shutdown: ")) << log;
  EXPECT_EQ(lines.back(), "");

  // The server closed both connections on its way out.
  EXPECT_TRUE(partial.ReadUntilClose().closed);
  EXPECT_TRUE(silent.ReadUntilClose().closed);
}

TEST(SessionsTest, ThousandsOfAbruptClientsLeakNoDescriptorsOrFiles) {
  // Each round: four clients that leave at once in different ways, without
  // waiting for the server, then one whole request read to its end. That
  // request is accepted after the four (the backlog is FIFO), so the
  // backlog never holds more than five connections.
  constexpr int kRounds = 400;
  constexpr int kPerRound = 5;
  ServerProcess server;
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
  const int idle_descriptors = server.CountOpenDescriptors();
  ASSERT_GT(idle_descriptors, 0);

  for (int round = 0; round < kRounds; ++round) {
    RawClient clients[4];
    for (RawClient& client : clients)
      ASSERT_TRUE(client.Connect(server.port())) << "round " << round << ": " << client.error();
    clients[0].Close();
    clients[1].Reset();
    ASSERT_TRUE(clients[2].Send("GET /abandoned HTTP/1.0\r\nHost:"));
    clients[2].Close();
    ASSERT_TRUE(clients[3].Send("GET /abandoned HTTP/1.0\r\nHost:"));
    clients[3].Reset();

    RawClient whole;
    ASSERT_TRUE(whole.Connect(server.port())) << "round " << round << ": " << whole.error();
    ASSERT_TRUE(whole.Send("GET /whole HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(whole.ReadUntilClose().closed) << "round " << round;
  }

  // Every connection ends as a logged session, or, when the reset reached
  // the server before its accept, as a reported accept failure.
  constexpr int kConnections = kRounds * kPerRound;
  int logged = 0;
  int refused = 0;
  EXPECT_TRUE(PollUntil(
      [&] {
        logged = CountOccurrences(server.LogText(), "]  Session completed\r\n");
        refused = 0;
        for (const std::string& event : EventTexts(server.StderrText()))
          refused += event.starts_with("Socket error: ") ? 1 : 0;
        return logged + refused == kConnections;
      },
      kIoDeadline))
      << logged << " logged, " << refused << " accept failures, " << kConnections << " connections";
  EXPECT_GE(logged, kRounds * 3);

  EXPECT_TRUE(server.WaitForDescriptorCount(idle_descriptors))
      << server.CountOpenDescriptors() << " descriptors, " << idle_descriptors << " at rest";
  EXPECT_EQ(server.WorkFiles(), std::vector<std::string>{});
  // Under the sanitizers a leak of memory turns the exit code non-zero.
  EXPECT_EQ(server.Terminate(), 0) << server.StderrText();
}

TEST(SessionsTest, ThousandAndFirstConnectionWaitsForAFreeSlot) {
  constexpr int kSlots = 1000;
  // The clients, plus room for the test's own files.
  if (!RaiseOpenFileLimit(kSlots + 200))
    GTEST_SKIP() << "the descriptor limit cannot be raised to " << kSlots + 200;
  ServerProcess server(DetailedLogs());
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
  const int idle_descriptors = server.CountOpenDescriptors();
  ASSERT_GE(server.OpenFileLimit(), static_cast<std::uint64_t>(idle_descriptors + kSlots + 10))
      << "the server could not hold a socket for every slot";

  // Client i holds slot i + 1, the last one slot 0. Waiting for the server
  // now and then keeps the backlog of 5 from overflowing.
  std::vector<RawClient> clients(kSlots);
  for (int i = 0; i < kSlots; ++i) {
    ASSERT_TRUE(clients[i].Connect(server.port())) << "client " << i << ": " << clients[i].error();
    if ((i + 1) % 4 == 0 || i + 1 == kSlots) {
      ASSERT_TRUE(server.WaitForDescriptorCount(idle_descriptors + i + 1))
          << "client " << i << ": " << server.CountOpenDescriptors() << " descriptors";
    }
  }

  // Every slot is busy: two more connections complete in the backlog, send
  // their requests and wait.
  RawClient waiting[2];
  for (RawClient& client : waiting) {
    ASSERT_TRUE(client.Connect(server.port())) << client.error();
    ASSERT_TRUE(client.Send("GET /waited HTTP/1.0\r\n\r\n"));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server.CountOpenDescriptors(), idle_descriptors + kSlots)
      << "a connection beyond the table's 1000 was taken";

  // Freeing slot 500 lets the first waiting connection in, into that
  // slot; it is served to its end, which frees slot 500 once more for the
  // second one.
  clients[499].Close();
  EXPECT_EQ(WaitForSession(server, 500, clients[499].local_port()), Entries{kClosing});
  for (RawClient& client : waiting) {
    EXPECT_TRUE(client.ReadUntilClose().closed);
    EXPECT_EQ(WaitForSession(server, 500, client.local_port()),
              (Entries{"GET /waited HTTP/1.0", kClosing}))
        << server.LogText();
  }
  EXPECT_TRUE(server.WaitForDescriptorCount(idle_descriptors + kSlots - 1));

  // The table goes on round-robin from the last slot handed out: with 500
  // and 700 free, the next connection takes 700.
  clients[699].Reset();
  EXPECT_EQ(WaitForSession(server, 700, clients[699].local_port()), Entries{kClosing});
  RawClient later;
  ASSERT_TRUE(later.Connect(server.port())) << later.error();
  ASSERT_TRUE(later.Send("GET /later HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(later.ReadUntilClose().closed);
  EXPECT_EQ(WaitForSession(server, 700, later.local_port()),
            (Entries{"GET /later HTTP/1.0", kClosing}))
      << server.LogText();

  // A normal end logs each of the 998 sessions still open, the one in slot
  // 0 among them, before the footer.
  EXPECT_EQ(server.Terminate(), 0) << server.StderrText();
  const std::string log = server.LogText();
  EXPECT_EQ(SessionLogEntries(log, 1, clients[0].local_port()), Entries{kClosing});
  EXPECT_EQ(SessionLogEntries(log, 0, clients[kSlots - 1].local_port()), Entries{kClosing});
  EXPECT_EQ(CountOccurrences(log, "]  ----------\r\n"), kSlots + 3);
  EXPECT_LT(log.rfind("]  ----------\r\n"), log.find("Korvex Shutdown: "));
}

}  // namespace
}  // namespace korvex::testing
