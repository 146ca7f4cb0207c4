// Opening the WWW listener of the real server: where it binds, and how a
// port or an address it cannot have is reported while the program stays up
// without a listener.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/server_process.h"

namespace korvex::testing {
namespace {

// The event lines the server writes when the listener cannot bind. HasEvent compares whole lines,
// so these texts must match exactly.
constexpr char kAddressInUse[] =
    "Socket error: Winsock Error 10048 (WSAEADDRINUSE) The specified address is already in use.";
constexpr char kAddressNotAvailable[] =
    "Socket error: Winsock Error 10049 (WSAEADDRNOTAVAIL) The requested address is unassignable.";

// True only when one parsed stderr event equals text in full. A longer line that merely contains
// it does not count.
bool HasEvent(const ServerProcess& server, const std::string& text) {
  const std::vector<std::string> events = EventTexts(server.StderrText());
  return std::find(events.begin(), events.end(), text) != events.end();
}

// Used where only the start of an error line is fixed, such as the "Socket error: " prefix for
// port numbers out of range.
bool HasEventStartingWith(const ServerProcess& server, const std::string& text) {
  for (const std::string& event : EventTexts(server.StderrText())) {
    if (event.starts_with(text))
      return true;
  }
  return false;
}

// After a listener failure the program must still be running, answer
// SIGTERM with a normal end and write the footer.
void ExpectStillUpAndEndsNormally(ServerProcess& server) {
  EXPECT_TRUE(server.IsRunning());
  // This text must be absent. Its presence would mean a listener came up despite the reported
  // failure.
  EXPECT_EQ(server.StderrText().find("Monitoring WWW port"), std::string::npos)
      << server.StderrText();
  EXPECT_EQ(server.Terminate(), 0) << server.StderrText();
  // The footer is written to the log, not to stderr, so the log is read separately.
  EXPECT_NE(server.LogText().find("Korvex Shutdown: "), std::string::npos) << server.LogText();
}

// The first connection to the loopback address is taken into slot 1 and
// logged once it has sent a whole request head.
void ExpectFirstConnectionServed(ServerProcess& server) {
  RawClient client;
  ASSERT_TRUE(client.Connect(server.port())) << client.error();
  ASSERT_TRUE(client.Send("GET /bound HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(client.ReadUntilClose().closed);
  // The client's local port tells this connection's log entries apart from those of any other
  // session in slot 1.
  const std::uint16_t port = client.local_port();
  // The log entry can land after the client already sees the close, so the log is polled until
  // slot 1 with this port shows an entry, up to kIoDeadline.
  EXPECT_TRUE(
      PollUntil([&] { return !SessionLogEntries(server.LogText(), 1, port).empty(); }, kIoDeadline))
      << server.LogText();
  // Exactly one entry is expected; a second line for the same session fails the check.
  EXPECT_EQ(SessionLogEntries(server.LogText(), 1, port),
            std::vector<std::string>{"Session completed"});
}

TEST(ListenerTest, PortAlreadyInUseIsReportedAndTheProgramStaysUp) {
  // Held on all addresses, as the server would bind it.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  // Port 0 means none has been found yet. A picked port can be taken before bind succeeds, so up
  // to 20 candidates are tried on the same socket.
  std::uint16_t port = 0;
  for (int tries = 0; tries < 20 && port == 0; ++tries) {
    std::uint16_t candidate = PickFreePort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(candidate);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      port = candidate;
  }
  ASSERT_NE(port, 0);
  // Listening keeps the port held, so the server's own bind on it is refused with the in-use
  // error.
  ASSERT_EQ(listen(holder, 5), 0);

  ServerConfig config;
  config.port = port;
  ServerProcess server(config);
  ASSERT_EQ(server.Start(), StartResult::kListenerFailed) << server.StderrText();
  const std::string number = std::to_string(port);
  EXPECT_TRUE(HasEvent(server, "Opening WWW port " + number)) << server.StderrText();
  EXPECT_TRUE(HasEvent(server, "WWW events on port " + number + " routed to Korvex"));
  EXPECT_TRUE(HasEvent(server, kAddressInUse)) << server.StderrText();
  ExpectStillUpAndEndsNormally(server);
  // Closed last so the port stays taken for the whole time the server is checked.
  close(holder);
}

struct BindCase {
  const char* name;
  const char* bind_to_ip;
  const char* ip;
  // Empty: the listener comes up.
  const char* error;
  // Whether a connection to another loopback address reaches it (it does
  // when bound to all local addresses).
  bool reachable_on_127_0_0_2;
};

// Printing only the name keeps gtest failure messages readable instead of dumping the struct's raw
// bytes.
void PrintTo(const BindCase& bind_case, std::ostream* out) {
  *out << bind_case.name;
}

class BindAddressTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindAddressTest, ListensWhereConfiguredOrReportsAndStaysUp) {
  const BindCase& bind_case = GetParam();
  ServerConfig config;
  config.korvex_ini = {{"IP", "BindToIp", bind_case.bind_to_ip}, {"IP", "IP", bind_case.ip}};
  ServerProcess server(config);
  const StartResult started = server.Start();

  // An empty error string selects the success branch; any other value is the exact event expected.
  if (*bind_case.error != '\0') {
    ASSERT_EQ(started, StartResult::kListenerFailed) << server.StderrText();
    EXPECT_TRUE(HasEvent(server, bind_case.error)) << server.StderrText();
    RawClient client;
    // With no listener, a connection to the configured port must be refused.
    EXPECT_FALSE(client.Connect(server.port())) << "something listens on the port";
    ExpectStillUpAndEndsNormally(server);
    return;
  }
  ASSERT_EQ(started, StartResult::kListening) << server.StderrText();
  ExpectFirstConnectionServed(server);
  RawClient other;
  EXPECT_EQ(other.Connect(server.port(), "127.0.0.2"), bind_case.reachable_on_127_0_0_2)
      << other.error();
  EXPECT_EQ(server.Terminate(), 0);
}

// The cases cover several rules: without BindToIp, IP is ignored; with it, an empty IP takes all
// addresses; "y" counts as yes; a non-local address or a host name fails as not available.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BindAddressTest,
    ::testing::Values(BindCase{"AllAddressesByDefault", "No", "", "", true},
                      BindCase{"IpIgnoredWithoutBindToIp", "No", "192.0.2.1", "", true},
                      BindCase{"BindToIpWithEmptyIpTakesAll", "Yes", "", "", true},
                      BindCase{"BindToIpLoopbackOnly", "Yes", "127.0.0.1", "", false},
                      BindCase{"BindToIpLowerCaseYes", "y", "127.0.0.1", "", false},
                      BindCase{"AddressNotLocal", "Yes", "192.0.2.1", kAddressNotAvailable, false},
                      BindCase{"NotAnAddress", "Yes", "mail.example", kAddressNotAvailable, false}),
    [](const ::testing::TestParamInfo<BindCase>& param_info) { return param_info.param.name; });

TEST(ListenerTest, PortNumberOutOfRangeIsReportedAndTheProgramStaysUp) {
  // Both values are above 65535, the largest TCP port; 65536 is the first value past it.
  for (const char* port : {"70000", "65536"}) {
    // Both ports run in one test, so the trace labels each failure with the port being tried.
    SCOPED_TRACE(port);
    ServerConfig config;
    config.korvex_ini = {{"Ports", "WWW", port}};
    ServerProcess server(config);
    ASSERT_EQ(server.Start(), StartResult::kListenerFailed) << server.StderrText();
    EXPECT_TRUE(HasEventStartingWith(server, "Socket error: ")) << server.StderrText();
    ExpectStillUpAndEndsNormally(server);
  }
}

}  // namespace
}  // namespace korvex::testing
