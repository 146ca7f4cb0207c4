/*
 * Tests EventLog, which writes session and log lines both into in-memory pane lists and through a
 * LogFile into the log file, and also keeps lists of connections and events. The fixture builds a
 * Setup and a LogFile over a temporary directory and attaches both before each test. TearDown
 * detaches them so the EventLog holds no pointers to objects the fixture destroys.
 */
#include "core/event_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log_file.h"
#include "core/setup.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Only lines ending in CRLF are returned; text after the last CRLF is dropped, so "a\r\nb" gives
// {"a"}.
std::vector<std::string> FileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = std::make_unique<korvex::Setup>(dir_.File("Korvex.ini"), dir_.path(),
                                             [](std::string_view) {});
    log_file_ = std::make_unique<LogFile>(dir_.File("Korvex.Log"), 0);
    dir_.Write("Korvex.Log", "");  // drop the header: the tests read session lines only
    events_.Attach(setup_.get(), log_file_.get());
  }
  // Detaching runs before the members are destroyed, so events_ never refers to a freed Setup or
  // LogFile.
  void TearDown() override { events_.Attach(nullptr, nullptr); }

  std::vector<std::string> LoggedLines() const { return FileLines(dir_.Read("Korvex.Log")); }

  TempDir dir_;
  std::unique_ptr<korvex::Setup> setup_;
  std::unique_ptr<LogFile> log_file_;
  EventLog events_{/*echo_events=*/false};
};

// A bracketed "dd/dd hh:mm:ss" stamp followed by one space. The patterns below add a second space,
// so each line carries two spaces between the stamp and the text.
const char* const kStamp = "\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] ";

// With DetailedLogs on, each request line gets its own slot-and-peer-prefixed line, followed by a
// dashed closing line: three lines plus one gives four. The pane holds exactly what the file got.
TEST_F(EventLogTest, DetailedSessionWritesEachLineAndAClosingLine) {
  setup_->SetYesNo("Logs", "DetailedLogs", true);
  SessionPeer peer{"127.0.0.1", 40000};
  events_.LogSession(7, &peer, {"GET / HTTP/1.0", "Host: x", "Accept: */*"});

  std::vector<std::string> lines = LoggedLines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string prefix = "\\(7\\) \\[127\\.0\\.0\\.1 : 40000\\] ";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(prefix + kStamp + " GET / HTTP/1\\.0")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(prefix + kStamp + " Accept: \\*/\\*")));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(prefix + kStamp + " ----------")));
  EXPECT_EQ(events_.session_lines(), lines);
}

// DetailedLogs is unset here, so the whole session becomes one "Session completed" line.
TEST_F(EventLogTest, SummarizedSessionWritesOneLine) {
  SessionPeer peer{"10.1.2.3", 80};
  events_.LogSession(0, &peer, {"GET / HTTP/1.0", "Host: x"});
  std::vector<std::string> lines = LoggedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(std::string("\\(0\\) \\[10\\.1\\.2\\.3 : 80\\] ") +
                                            kStamp + " Session completed")))
      << lines[0];
}

// Slot 3 with no peer writes the "Session Closed!!" line. Slots -1 and 1000 write nothing, so
// three calls give one line.
TEST_F(EventLogTest, SessionWithoutSlotUsesTheClosedPrefixAndBadSlotsAreIgnored) {
  events_.LogSession(3, nullptr, {"x"});
  events_.LogSession(-1, nullptr, {"x"});
  events_.LogSession(1000, nullptr, {"x"});
  std::vector<std::string> lines = LoggedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(std::string("Session Closed!!  ") + kStamp + " Session completed")))
      << lines[0];
}

// With MaxNodes 2, the third line empties the pane and is not kept there; the fourth starts the
// pane afresh. The file still gets all four lines.
TEST_F(EventLogTest, PaneIsEmptiedWhenMoreThanMaxNodesLinesWereAdded) {
  setup_->SetMaxNodes("2");
  events_.AddLogLine("one");
  events_.AddLogLine("two");
  EXPECT_EQ(events_.session_lines().size(), 2u);
  events_.AddLogLine("three");
  EXPECT_TRUE(events_.session_lines().empty());
  events_.AddLogLine("four");
  EXPECT_EQ(events_.session_lines(), std::vector<std::string>{"four"});
  EXPECT_EQ(LoggedLines(), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(EventLogTest, PaneScrollsToKeepTheNewLineInView) {
  for (int i = 0; i < 25; ++i)
    events_.AddLogLine("line " + std::to_string(i));
  EXPECT_EQ(events_.session_top(), 14u);
}

TEST_F(EventLogTest, ConnectionsAreRemovedBySlotNumber) {
  events_.AddConnection("(1) [127.0.0.1 : 5000]");
  events_.AddConnection("(12) [127.0.0.1 : 5001]");
  events_.AddConnection("(2) [127.0.0.1 : 5002]");
  // Slot 2 matches "(2)" only, not "(12)". Removing slot 99, which is absent, changes nothing.
  events_.RemoveConnection(2);
  EXPECT_EQ(events_.connections(),
            (std::vector<std::string>{"(1) [127.0.0.1 : 5000]", "(12) [127.0.0.1 : 5001]"}));
  events_.RemoveConnection(99);
  EXPECT_EQ(events_.connections().size(), 2u);
}

// Events go to their own list and never reach the log file.
TEST_F(EventLogTest, EventsStayInThePaneOnly) {
  events_.AddEvent("Network layer initialized.");
  EXPECT_EQ(events_.events(), std::vector<std::string>{"Network layer initialized."});
  EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace korvex
