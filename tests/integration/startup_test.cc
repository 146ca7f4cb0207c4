// Start-up and shutdown of the real server against temporary Halvend
// installations: refusals with their message lines and exit codes, the
// listener's event lines, the semaphore poll, and the log file's framing by
// a normal end.
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/server_process.h"

namespace korvex::testing {
namespace {

using namespace std::chrono_literals;

// The ruler line that frames the log: it appears twice in the header and once on each side of the
// shutdown line.
constexpr char kRuler[] =
    "-------------------------------------------------------------------------------";

// The start-up message boxes as their texts are written; on standard error
// each is one line, every line break of the text standing as one blank.
constexpr char kCannotAccess[] =
    "Korvex could not access your Halvend configuration files.  Click OK to make sure Korvex is "
    "looking in the right place.";
constexpr char kNothingThere[] =
    "Can't find any Halvend configuration files there.\r\n\r\nClick OK to terminate this program.";
constexpr char kTooOld[] =
    "Korvex requires Halvend 2.7 with Service Pack 3.  If you have already installed this version "
    "of Halvend you must execute it at least once before running Korvex.\r\n\r\nPlease contact "
    "your vendor for an updated version of Halvend.";

// Replaces each CR LF with one blank and puts the caption in front, so kNothingThere's two line
// breaks become two blanks: "...there.  Click OK...". The search resumes where the blank now
// stands, so adjacent pairs are each replaced.
std::string BoxLine(const std::string& caption, std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
    text.replace(at, 2, " ");
  return caption + ": " + text;
}

// The first four lines of every run's frame. A whole frame is eight lines: these four, a ruler,
// the shutdown line, a ruler and an empty line.
const std::vector<std::string> kHeader = {
    "START Event Log / Korvex v2.0 Service Pack 1",
    kRuler,
    "Event Time/Date             Event Description",
    kRuler,
};

// regex_match must cover the whole line, so nothing may follow the zone offset at the end.
bool IsShutdownLine(const std::string& line) {
  static const std::regex shape(
      "Korvex Shutdown: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}");
  return std::regex_match(line, shape);
}

// A log holding only `runs` header-and-footer blocks: starts without a
// single session. The text must end in CR LF.
void ExpectOnlyFramesInLog(const std::string& log, int runs) {
  ASSERT_GE(log.size(), 2u);
  // The text must end in CR LF, and equal CR LF and LF counts mean no line ends in a bare LF.
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(CountOccurrences(log, "\r\n"), CountOccurrences(log, "\n")) << "a bare LF line end";
  std::vector<std::string> lines = SplitLines(log);
  // Eight lines per run means any session line, or any partial frame, breaks the count before the
  // per-line checks run.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(8 * runs)) << log;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const std::size_t at = static_cast<std::size_t>(8 * run);
    for (std::size_t i = 0; i < kHeader.size(); ++i)
      EXPECT_EQ(lines[at + i], kHeader[i]);
    EXPECT_EQ(lines[at + 4], kRuler);
    EXPECT_TRUE(IsShutdownLine(lines[at + 5])) << lines[at + 5];
    EXPECT_EQ(lines[at + 6], kRuler);
    EXPECT_EQ(lines[at + 7], "");
  }
}

// Index of the first event that is exactly `text`, or -1.
int EventIndex(const std::vector<std::string>& events, const std::string& text) {
  // A missing event gives -1, so an ordering check against a found event fails instead of passing
  // by accident.
  auto it = std::find(events.begin(), events.end(), text);
  return it == events.end() ? -1 : static_cast<int>(it - events.begin());
}

// The optional fields go to ServerConfig unchanged, so std::nullopt leaves that part of the
// installation as the config makes it by default.
struct RefusalCase {
  const char* name;
  bool write_halvend_ini;
  std::optional<std::string> raw_files;
  std::optional<std::string> version;
  std::optional<std::string> service_pack;
  // The message lines expected on standard error, in order.
  std::vector<std::string> lines;
};

// Lets gtest name the case by its `name` in failure output instead of printing its bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusedInstallationTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedInstallationTest, EndsWithItsMessagesExitCodeZeroAndNoFooter) {
  const RefusalCase& refusal = GetParam();
  ServerConfig config;
  config.write_halvend_ini = refusal.write_halvend_ini;
  config.raw_files = refusal.raw_files;
  config.version = refusal.version;
  config.service_pack = refusal.service_pack;
  ServerProcess server(config);

  // A refused installation must end the process by itself, before any port is listened on.
  ASSERT_EQ(server.Start(), StartResult::kExited) << server.setup_error() << server.StderrText();
  // Refusal is reported by messages, not by the exit code, which stays 0.
  EXPECT_EQ(server.WaitForExit(), 0);

  const std::string err = server.StderrText();
  std::vector<std::string> messages;
  // Only message-box lines start with "Program ", because their captions are "Program Error" or
  // "Program Information"; event lines are skipped.
  for (const std::string& line : SplitLines(err)) {
    if (line.starts_with("Program "))
      messages.push_back(line);
  }
  EXPECT_EQ(messages, refusal.lines) << err;
  // The network is never reached.
  EXPECT_EQ(err.find("WWW port"), std::string::npos) << err;

  // The log was opened (header) but the end was abrupt (no footer).
  const std::vector<std::string> log = SplitLines(server.LogText());
  // Exactly the four header lines: the log was opened but never got a footer.
  EXPECT_EQ(log, kHeader) << server.LogText();
}

// A missing or empty installation shows both boxes, in this order.
const std::vector<std::string> kNoHalvendLines = {
    BoxLine("Program Error", kCannotAccess),
    BoxLine("Program Error", kNothingThere),
};
const std::vector<std::string> kTooOldLines = {BoxLine("Program Information", kTooOld)};

// The cases probe the floor of version 2.7 with service pack 3. 2.69 is just below it, 2.7 with
// pack 2 falls short, and 3 with pack 0 is refused as well. The last lambda names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Installations, RefusedInstallationTest,
    ::testing::Values(
        RefusalCase{"MissingHalvendIni", false, std::nullopt, "2.7", "3", kNoHalvendLines},
        RefusalCase{"EmptyRawFiles", true, "", "2.7", "3", kNoHalvendLines},
        RefusalCase{"Version26", true, std::nullopt, "2.6", "9", kTooOldLines},
        RefusalCase{"Version269JustBelow", true, std::nullopt, "2.69", "3", kTooOldLines},
        RefusalCase{"Version27ServicePack2", true, std::nullopt, "2.7", "2", kTooOldLines},
        RefusalCase{"Version3ServicePack0", true, std::nullopt, "3", "0", kTooOldLines},
        RefusalCase{"NoVersionSection", true, std::nullopt, std::nullopt, std::nullopt,
                    kTooOldLines}),
    [](const ::testing::TestParamInfo<RefusalCase>& param_info) { return param_info.param.name; });

TEST(StartupTest, SupportedInstallationStaysUpAndReportsTheListenerInOrder) {
  ServerProcess server;
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.setup_error() << server.StderrText();
  const std::string port = std::to_string(server.port());
  const std::vector<std::string> events = EventTexts(server.StderrText());
  // The four listener events must each appear, in this order, and carry the port the server really
  // bound.
  const int network = EventIndex(events, "Network layer initialized.");
  const int opening = EventIndex(events, "Opening WWW port " + port);
  const int routed = EventIndex(events, "WWW events on port " + port + " routed to Korvex");
  const int monitoring = EventIndex(events, "Monitoring WWW port " + port);
  EXPECT_GE(network, 0) << server.StderrText();
  EXPECT_LT(network, opening);
  EXPECT_LT(opening, routed);
  EXPECT_LT(routed, monitoring);
  // A supported installation raises no message box.
  EXPECT_EQ(server.StderrText().find("Program "), std::string::npos) << server.StderrText();

  RawClient client;
  EXPECT_TRUE(client.Connect(server.port())) << client.error();
  client.Close();
  // A connection that closes without a request must not stop the server.
  EXPECT_TRUE(server.IsRunning());
}

TEST(StartupTest, SigtermAndSigintEndWithExitCodeZeroAndTheFooterLast) {
  ServerProcess server;
  const int signals[] = {SIGTERM, SIGINT};
  // The same ServerProcess is started once per signal, so both runs write to one log file.
  for (int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
    ASSERT_TRUE(server.SendSignal(signal_number));
    EXPECT_EQ(server.WaitForExit(), 0) << server.StderrText();
  }
  // Each start appends its header to what the file holds.
  ExpectOnlyFramesInLog(server.LogText(), 2);
}

TEST(StartupTest, SemaphorePollConsumesImportSemaphoreEachTimeItAppears) {
  constexpr char kImportEvent[] = "IMPUSERS.SEM semaphore detected; importing USERLIST.DAT file";
  // The poll runs every 5 seconds; the deadline leaves room for a slow run.
  constexpr auto kPollDeadline = 12s;
  ServerProcess server;
  ASSERT_EQ(server.Start(), StartResult::kListening) << server.StderrText();
  const std::string semaphore = server.halvend_dir() + "IMPUSERS.SEM";
  const std::string reboot = server.home() + "REBOOTKX.SEM";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Both semaphores are written again each round, so the second round checks that removal
    // happens each time and not just once.
    ASSERT_TRUE(server.WriteFile("halvend/IMPUSERS.SEM", "1\r\n"));
    ASSERT_TRUE(server.WriteFile("home/REBOOTKX.SEM", " "));
    // Waits until the import event has been seen `round` times in all.
    EXPECT_TRUE(server.WaitForStderr(kImportEvent, round, kPollDeadline)) << server.StderrText();
    EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(semaphore); }, kPollDeadline));
    EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(reboot); }, kPollDeadline));
  }
  const std::vector<std::string> events = EventTexts(server.StderrText());
  // Exactly two imports: neither semaphore was taken twice, and nothing was imported without one.
  EXPECT_EQ(std::count(events.begin(), events.end(), kImportEvent), 2) << server.StderrText();
  EXPECT_EQ(server.Terminate(), 0);
}

}  // namespace
}  // namespace korvex::testing
