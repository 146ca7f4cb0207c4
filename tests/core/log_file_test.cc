/*
 * Tests LogFile, which appends CRLF-ended lines to a file. Constructing one appends a header,
 * destroying one appends a shutdown footer, and once a nonzero maximum size is reached the file is
 * renamed to its ".OLD" name. Each test uses its own temporary directory and reads the file back
 * whole.
 */
#include "core/log_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

constexpr const char* kRuler =
    "-------------------------------------------------------------------------------";

TEST(LogFileTest, HeaderAndFooterFrameTheLines) {
  TempDir dir;
  {
    LogFile log(dir.File("Korvex.Log"), 0);
    log.Write("a session line\r\n");
  }
  const std::string text = dir.Read("Korvex.Log");
  const std::string header = std::string("START Event Log / Korvex v2.0 Service Pack 1\r\n") +
                             kRuler + "\r\nEvent Time/Date             Event Description\r\n" +
                             kRuler + "\r\n";
  ASSERT_EQ(text.substr(0, header.size()), header);
  const std::string rest = text.substr(header.size());
  // The shutdown time is a weekday, day, month, two-digit year, time and numeric zone offset.
  std::regex footer(std::string("a session line\r\n") + kRuler +
                    "\r\nKorvex Shutdown: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d [A-Z][a-z][a-z] "
                    "\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n" +
                    kRuler + "\r\n\r\n");
  EXPECT_TRUE(std::regex_match(rest, footer)) << rest;
}

TEST(LogFileTest, HeaderIsAppendedToAnExistingLog) {
  TempDir dir;
  dir.Write("Korvex.Log", "old line\r\n");
  { LogFile log(dir.File("Korvex.Log"), 0); }
  EXPECT_TRUE(dir.Read("Korvex.Log").starts_with("old line\r\nSTART Event Log / Korvex"));
}

TEST(LogFileTest, TextIsCutAtItsLastCarriageReturn) {
  TempDir dir;
  dir.Write("x.log", "");
  LogFile log(dir.File("x.log"), 0);
  // Emptying the file after construction drops the header, so only the writes below remain.
  dir.Write("x.log", "");
  // Write keeps text only up to its last carriage return and then adds CRLF: "three" is dropped,
  // the inner "\r" of "one\rtwo" stays, and "plain", with no CR, is kept whole.
  log.Write("GET / HTTP/1.0\r");
  log.Write("one\rtwo\rthree");
  log.Write("plain");
  EXPECT_EQ(dir.Read("x.log"), "GET / HTTP/1.0\r\none\rtwo\r\nplain\r\n");
}

TEST(LogFileTest, RotatesToOldNameOnceMaxSizeIsReached) {
  TempDir dir;
  LogFile log(dir.File("Korvex.Log"), 1000);
  dir.Write("Korvex.Log", std::string(990, 'x'));
  log.Write("0123456789");  // 990 + 12 bytes reach the limit
  EXPECT_FALSE(fs::Exists(dir.File("Korvex.Log")));
  EXPECT_EQ(dir.Read("Korvex.OLD"), std::string(990, 'x') + "0123456789\r\n");

  // After rotation the next write starts a fresh file with no header.
  log.Write("next");
  EXPECT_EQ(dir.Read("Korvex.Log"), "next\r\n");
}

TEST(LogFileTest, MaxSizeZeroNeverRotates) {
  TempDir dir;
  LogFile log(dir.File("Korvex.Log"), 0);
  for (int i = 0; i < 200; ++i)
    log.Write(std::string(100, 'y'));
  EXPECT_FALSE(fs::Exists(dir.File("Korvex.OLD")));
  // 200 writes of 102 bytes make 20400 bytes with no rotation.
  EXPECT_GT(fs::FileSize(dir.File("Korvex.Log")).value_or(0), 20000u);
}

// Only a dot in the file name counts. With no dot there, ".OLD" is appended, so the dot in "/d.x"
// is left alone.
TEST(LogFileTest, OldNameCutsOnlyTheFileNamesLastDot) {
  for (auto [path, old] : {std::pair{"/d/Korvex.Log", "/d/Korvex.OLD"},
                           {"/d/kxlog", "/d/kxlog.OLD"},
                           {"/d/a.b.log", "/d/a.b.OLD"},
                           {"/d.x/kxlog", "/d.x/kxlog.OLD"}}) {
    EXPECT_EQ(LogFile::OldLogPath(path), old) << path;
  }
}

// The first write passes the 10-byte limit, but the rename fails, so the log keeps its name and
// the line.
TEST(LogFileTest, FailedRotationKeepsTheLog) {
  TempDir dir;
  // A non-empty directory of the ".OLD" name cannot be replaced.
  dir.Write("Korvex.OLD/keep", "x");
  LogFile log(dir.File("Korvex.Log"), 10);
  log.Write("a line that is long enough");
  EXPECT_TRUE(fs::Exists(dir.File("Korvex.Log")));
  EXPECT_NE(dir.Read("Korvex.Log").find("a line that is long enough\r\n"), std::string::npos);
}

// Missing parent directories are not created, and Write drops its text without error.
TEST(LogFileTest, UnopenableFileIsASilentNoOp) {
  TempDir dir;
  LogFile log(dir.File("no/such/dir/Korvex.Log"), 10);
  log.Write("dropped");
  EXPECT_FALSE(fs::Exists(dir.File("no")));
}

}  // namespace
}  // namespace korvex
