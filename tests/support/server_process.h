// ServerProcess: the real server binary running against a throw-away
// installation, for black-box tests (and benchmarks) that talk to it over
// 127.0.0.1 and read what it leaves on standard error and in its log file.
//
// The object builds, under one fresh temporary directory,
//   home/            the program directory (--home), with Korvex.ini
//   halvend/         the Halvend application directory, with HALVEND.INI,
//                    its RawFiles directory "RAW/" and any extra files
//   stderr.txt       everything the server writes to standard error
// starts the binary, and removes the directory again when destroyed (a
// server still running then is killed first).
//
// Failures are reported through return values, never by aborting, so the
// helper serves code with or without GoogleTest. Nothing here is
// thread-safe; one test thread drives one object.
#ifndef KORVEX_TESTS_SUPPORT_SERVER_PROCESS_H_
#define KORVEX_TESTS_SUPPORT_SERVER_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::testing {

// Deadlines used by the polls below: far beyond what a normal run needs, so
// a slow or loaded machine never turns into a failure.
inline constexpr std::chrono::milliseconds kStartDeadline = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kExitDeadline = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kIoDeadline = std::chrono::seconds(15);

// One line of an INI file.
struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Everything the temporary installation is built from.
struct ServerConfig {
  // Written to Korvex.ini. [Directories] HalvendApp (the temporary Halvend
  // directory) and [Ports] WWW (the port below) are added unless listed
  // here.
  std::vector<IniEntry> korvex_ini;

  // 0: a free loopback port is picked (and picked again should another
  // process take it before the server binds it).
  std::uint16_t port = 0;

  // HALVEND.INI. Without it the Halvend directory exists but is empty of
  // it. nullopt for RawFiles means the directory's own "RAW/"; an explicit
  // text (even an empty one) is written as given. nullopt for the version
  // keys leaves them out.
  bool write_halvend_ini = true;
  std::optional<std::string> raw_files;
  std::optional<std::string> version = "2.7";
  std::optional<std::string> service_pack = "3";
  // Further lines appended to HALVEND.INI as they are.
  std::string halvend_ini_extra;
  // Further files in the Halvend directory: name relative to it, contents.
  std::vector<std::pair<std::string, std::string>> halvend_files;

  // Extra command-line arguments after "--home DIR".
  std::vector<std::string> extra_arguments;

  // The binary; empty means the environment variable KORVEX_BINARY.
  std::string binary;

  // The server's soft RLIMIT_NOFILE is raised to at least this (within the
  // hard limit) before it starts.
  std::uint64_t min_open_files = 4096;
};

// How a start ended.
enum class StartResult {
  kListening,       // "Monitoring WWW port N" was reported
  kListenerFailed,  // a socket error was reported instead; still running
  kExited,          // the process ended before either
  kTimedOut,        // none of these within the deadline (still running)
  kNotStarted,      // the installation or the process could not be made
};

const char* ToString(StartResult result);
std::ostream& operator<<(std::ostream& out, StartResult result);

class ServerProcess {
 public:
  explicit ServerProcess(ServerConfig config = {});
  // Kills a server that is still running and removes the directory.
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Builds the installation (first call only) and starts the server, then
  // waits until it reports its listener up, reports a listener failure, or
  // exits. May be called again after the process has ended.
  StartResult Start(std::chrono::milliseconds deadline = kStartDeadline);

  // Why the last Start gave kNotStarted.
  const std::string& setup_error() const { return setup_error_; }

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

  const std::string& root() const { return root_; }
  // Both end in "/".
  const std::string& home() const { return home_; }
  const std::string& halvend_dir() const { return halvend_dir_; }
  // home() + [Logs] LogFileName as configured (default "Korvex.Log").
  std::string log_path() const;

  // What the server has written so far.
  std::string StderrText() const;
  std::string LogText() const;

  // Polls (every 20 ms) until `text` occurs at least `times` times in the
  // standard error text or the log file; false at the deadline.
  bool WaitForStderr(std::string_view text, int times = 1,
                     std::chrono::milliseconds deadline = kIoDeadline) const;
  bool WaitForLog(std::string_view text, int times = 1,
                  std::chrono::milliseconds deadline = kIoDeadline) const;

  // True while the process has not ended (reaps it when it has).
  bool IsRunning();
  // The exit status once ended: the exit code, or 128 + signal number for
  // a process killed by a signal. nullopt at the deadline.
  std::optional<int> WaitForExit(std::chrono::milliseconds deadline = kExitDeadline);
  // Sends `signal_number` to a running server; false when it is not.
  bool SendSignal(int signal_number);
  // SIGTERM, then WaitForExit.
  std::optional<int> Terminate(std::chrono::milliseconds deadline = kExitDeadline);
  // SIGKILL and reap; nothing if not running.
  void Kill();

  // The server's soft limit on open descriptors (/proc/<pid>/limits); 0
  // when unreadable, UINT64_MAX when unlimited.
  std::uint64_t OpenFileLimit() const;
  // Entries of /proc/<pid>/fd; -1 when the process is gone.
  int CountOpenDescriptors() const;
  // Polls until CountOpenDescriptors() == `count`; false at the deadline.
  bool WaitForDescriptorCount(int count, std::chrono::milliseconds deadline = kIoDeadline) const;
  // Names of the files in home() + "work/" (empty when it has none).
  std::vector<std::string> WorkFiles() const;

  // Writes (creates or replaces) a file given relative to the root.
  bool WriteFile(std::string_view relative, std::string_view contents) const;

 private:
  bool BuildInstallation();
  bool Spawn();
  // Watches the standard error text written after `stderr_offset`.
  StartResult WaitForStart(std::chrono::milliseconds deadline, std::size_t stderr_offset);

  ServerConfig config_;
  std::string root_;
  std::string home_;
  std::string halvend_dir_;
  std::string stderr_path_;
  std::string setup_error_;
  bool built_ = false;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  std::uint16_t port_ = 0;
};

// A plain blocking TCP client on 127.0.0.1 whose every move the test
// controls. Owns its descriptor.
class RawClient {
 public:
  RawClient() = default;
  ~RawClient();
  RawClient(RawClient&& other) noexcept;
  RawClient& operator=(RawClient&& other) noexcept;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects to host:port (a dotted IPv4 address); false (with errno's text
  // in error()) when the connection is refused or cannot be made.
  bool Connect(std::uint16_t port, const char* host = "127.0.0.1");
  // Sends all of `bytes`; false on any failure.
  bool Send(std::string_view bytes);

  struct Received {
    std::string data;
    bool closed = false;  // the peer ended the connection (FIN or reset)
    bool reset = false;   // ... with a reset
  };
  // Reads until the peer closes the connection or the deadline passes.
  Received ReadUntilClose(std::chrono::milliseconds deadline = kIoDeadline);

  // Orderly close (FIN).
  void Close();
  // Abortive close: SO_LINGER 0, so the peer gets a reset.
  void Reset();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The client's own port, in host order (0 when not connected).
  std::uint16_t local_port() const { return local_port_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::uint16_t local_port_ = 0;
  std::string error_;
};

// The lines of a text, without their line ends (CR LF or LF).
std::vector<std::string> SplitLines(std::string_view text);

// The texts of the time-stamped lines ("[MM/DD hh:mm:ss] text") of the
// server's standard error, in order: its events. Other lines are skipped.
std::vector<std::string> EventTexts(std::string_view stderr_text);

// The log lines of the session in `slot` whose client was
// 127.0.0.1:client_port, in order, each cut to the text after its time
// stamp ("GET / HTTP/1.0", "----------", "Session completed"). A line with
// that prefix whose time stamp is malformed comes back whole, behind
// "malformed: ".
std::vector<std::string> SessionLogEntries(std::string_view log, int slot,
                                           std::uint16_t client_port);

// A port that nothing is bound to right now, outside the range the kernel
// hands out to outgoing connections where possible (0 on failure).
std::uint16_t PickFreePort();

// How often `needle` occurs in `text` (non-overlapping).
int CountOccurrences(std::string_view text, std::string_view needle);

// Calls `condition` every `interval` until it holds or `deadline` passes.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// Raises this process's soft RLIMIT_NOFILE to at least `count` (within the
// hard limit). True when the limit is now at least `count`.
bool RaiseOpenFileLimit(std::uint64_t count);

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_SUPPORT_SERVER_PROCESS_H_
