/*
 * Runs the server binary as a child process inside a throw-away installation and gives tests ways
 * to watch it and talk to it. On first start, ServerProcess builds a temporary tree: home/ with
 * Korvex.ini, halvend/ with HALVEND.INI and extra files, and stderr.txt. It then forks and execs
 * the binary with --home and judges the start by polling stderr for the listening line, retrying
 * on a fresh port when a picked port was taken. IsRunning reaps the child and caches its exit code
 * in exit_status_, so Wait, Terminate and Kill all go through it. RawClient is a blocking IPv4 TCP
 * client for sending raw bytes and reading until the peer closes. Free helpers split and filter
 * stderr and log lines, count matches, poll conditions and raise the open-file limit.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

namespace korvex::testing {

namespace {

using Clock = std::chrono::steady_clock;

// How many times a start is repeated on a fresh port when the picked one
// was taken by someone else before the server could bind it.
constexpr int kPortAttempts = 5;

// ASCII case-insensitive equality, used for INI sections and keys, so "logs" matches "Logs".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The first match wins. If the config repeats a key, callers such as log_path see only the first
// one, while FormatIni writes both.
const IniEntry* FindEntry(const std::vector<IniEntry>& entries, std::string_view section,
                          std::string_view key) {
  for (const IniEntry& entry : entries) {
    if (SameName(entry.section, section) && SameName(entry.key, key))
      return &entry;
  }
  return nullptr;
}

// Sections in the order of their first entry, keys in their own order.
std::string FormatIni(const std::vector<IniEntry>& entries) {
  // Sections are deduplicated case-insensitively, and the header uses the spelling first seen. For
  // example, {Ports,WWW}, {Logs,X}, {ports,Y} gives "[Ports]" with WWW and Y, then "[Logs]" with
  // X.
  std::vector<std::string> sections;
  for (const IniEntry& entry : entries) {
    bool known = false;
    for (const std::string& section : sections)
      known = known || SameName(section, entry.section);
    if (!known)
      sections.push_back(entry.section);
  }
  std::string text;
  for (const std::string& section : sections) {
    text += "[" + section + "]\n";
    for (const IniEntry& entry : entries) {
      if (SameName(entry.section, section))
        text += entry.key + "=" + entry.value + "\n";
    }
  }
  return text;
}

// Errors from creating the parent directories are ignored; if that failed, the open fails and the
// result is false. Existing contents are truncated.
bool WriteWholeFile(const std::string& path, std::string_view contents) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

// A file that cannot be opened yields an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The ephemeral range outgoing connections take their ports from; a
// listening port picked below it cannot collide with some test's client.
std::pair<int, int> EphemeralRange() {
  // The defaults stand when the proc file cannot be opened.
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768;
  int high = 60999;
  in >> low >> high;
  return {low, high};
}

// Binds 0.0.0.0:port without SO_REUSEADDR: fails while anything holds it.
bool PortIsFree(std::uint16_t port) {
  // When no socket can be made the port counts as taken, so PickFreePort moves on. The probe
  // socket is closed at once, so the port can be taken again before the server binds it; that is
  // the race Start's retry handles.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

// Shell-style code: the exit status, 128 plus the signal number when killed (SIGKILL 9 gives 137),
// or -1 for anything else.
int StatusToCode(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

const char* ToString(StartResult result) {
  switch (result) {
    case StartResult::kListening:
      return "listening";
    case StartResult::kListenerFailed:
      return "listener failed";
    case StartResult::kExited:
      return "exited";
    case StartResult::kTimedOut:
      return "timed out";
    case StartResult::kNotStarted:
      return "not started";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::ostream& operator<<(std::ostream& out, StartResult result) {
  return out << ToString(result);
}

// An empty binary falls back to KORVEX_BINARY; if that is unset too, Start returns kNotStarted.
ServerProcess::ServerProcess(ServerConfig config) : config_(std::move(config)) {
  if (config_.binary.empty()) {
    const char* binary = std::getenv("KORVEX_BINARY");
    config_.binary = binary != nullptr ? binary : "";
  }
}

ServerProcess::~ServerProcess() {
  // Killing first keeps the tree from being removed under a running process. root_ is empty when
  // nothing was built.
  Kill();
  if (!root_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string ServerProcess::log_path() const {
  // The log lives in home_ under [Logs] LogFileName, or Korvex.Log by default.
  const IniEntry* name = FindEntry(config_.korvex_ini, "Logs", "LogFileName");
  return home_ + (name != nullptr ? name->value : std::string("Korvex.Log"));
}

bool ServerProcess::BuildInstallation() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex-it-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX suffix in place inside pattern's buffer, which then names the
  // created directory.
  if (mkdtemp(pattern.data()) == nullptr) {
    setup_error_ = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  // Every directory member ends in "/" so file names can simply be appended.
  root_ = pattern + "/";
  home_ = root_ + "home/";
  halvend_dir_ = root_ + "halvend/";
  stderr_path_ = root_ + "stderr.txt";
  std::error_code error;
  std::filesystem::create_directories(home_, error);
  std::filesystem::create_directories(halvend_dir_ + "RAW", error);
  if (error) {
    setup_error_ = "cannot create the installation: " + error.message();
    return false;
  }

  // HALVEND.INI is written only on request so tests can run without one. The [Version] section
  // appears only when a version or service pack is given.
  if (config_.write_halvend_ini) {
    std::string ini = "[Directories]\n";
    ini += "RawFiles=" + config_.raw_files.value_or(halvend_dir_ + "RAW/") + "\n";
    if (config_.version || config_.service_pack) {
      ini += "[Version]\n";
      if (config_.version)
        ini += "Version=" + *config_.version + "\n";
      if (config_.service_pack)
        ini += "ServicePack=" + *config_.service_pack + "\n";
    }
    // Appended verbatim, so it must bring its own section headers.
    ini += config_.halvend_ini_extra;
    if (!WriteWholeFile(halvend_dir_ + "HALVEND.INI", ini)) {
      setup_error_ = "cannot write HALVEND.INI";
      return false;
    }
  }
  for (const auto& [name, contents] : config_.halvend_files) {
    if (!WriteWholeFile(halvend_dir_ + name, contents)) {
      setup_error_ = "cannot write " + name;
      return false;
    }
  }
  // Created empty here because Spawn opens it without O_CREAT.
  if (!WriteWholeFile(stderr_path_, "")) {
    setup_error_ = "cannot create " + stderr_path_;
    return false;
  }
  return true;
}

// Refuses when no binary is set or the child is still running. The installation and Korvex.ini are
// built only on the first start; a restart reuses them and keeps port_.
StartResult ServerProcess::Start(std::chrono::milliseconds deadline) {
  setup_error_.clear();
  if (config_.binary.empty()) {
    setup_error_ = "KORVEX_BINARY is not set";
    return StartResult::kNotStarted;
  }
  if (IsRunning()) {
    setup_error_ = "the server is already running";
    return StartResult::kNotStarted;
  }
  const bool first_start = !built_;
  if (first_start) {
    if (!BuildInstallation())
      return StartResult::kNotStarted;
    built_ = true;
  }

  const IniEntry* www = FindEntry(config_.korvex_ini, "Ports", "WWW");
  // A port is picked only when neither [Ports] WWW nor config_.port fixes one, and the start is
  // retried only then and only on the first start, since a fixed or reused port would just fail
  // again.
  const bool pick_port = www == nullptr && config_.port == 0;
  const int attempts = pick_port && first_start ? kPortAttempts : 1;
  StartResult result = StartResult::kNotStarted;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (first_start) {
      std::vector<IniEntry> entries = config_.korvex_ini;
      if (FindEntry(entries, "Directories", "HalvendApp") == nullptr)
        entries.push_back({"Directories", "HalvendApp", halvend_dir_});
      if (www != nullptr) {
        // A value outside 1 to 65535 leaves port_ at 0, and WaitForStart then looks for
        // "Monitoring WWW port 0".
        long value = std::strtol(www->value.c_str(), nullptr, 10);
        port_ = value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : 0;
      } else {
        port_ = config_.port != 0 ? config_.port : PickFreePort();
        if (port_ == 0) {
          setup_error_ = "no free port";
          return StartResult::kNotStarted;
        }
        // Writing the picked port into the ini makes the server listen where WaitForStart looks.
        entries.push_back({"Ports", "WWW", std::to_string(port_)});
      }
      // Rewritten on every attempt so a retry carries the new port.
      if (!WriteWholeFile(home_ + "Korvex.ini", FormatIni(entries))) {
        setup_error_ = "cannot write Korvex.ini";
        return StartResult::kNotStarted;
      }
    }
    // Only stderr written after this point is matched, so lines from an earlier run or attempt are
    // not mistaken for this one.
    const std::size_t stderr_offset = StderrText().size();
    if (!Spawn())
      return StartResult::kNotStarted;
    result = WaitForStart(deadline, stderr_offset);
    // Only a listener failure that names WSAEADDRINUSE counts as a lost port race; any other
    // result ends the loop.
    const bool port_taken =
        result == StartResult::kListenerFailed &&
        StderrText().find("(WSAEADDRINUSE)", stderr_offset) != std::string::npos;
    if (!port_taken || attempt + 1 == attempts)
      break;
    // Someone took the port between the pick and the bind: start afresh on
    // another one, leaving no trace of the attempt in the log.
    Terminate();
    std::error_code ignored;
    std::filesystem::remove(log_path(), ignored);
    // Emptying stderr makes the next attempt's offset 0.
    WriteWholeFile(stderr_path_, "");
  }
  return result;
}

bool ServerProcess::Spawn() {
  // argv points into `arguments`, which lives until Spawn returns and so outlasts execv in the
  // child.
  std::vector<std::string> arguments = {config_.binary, "--home", home_};
  arguments.insert(arguments.end(), config_.extra_arguments.begin(), config_.extra_arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Opened before fork: the child may only make async-signal-safe calls.
  int err = open(stderr_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // Created with mode 0600 and appended to, so output from every run and restart accumulates.
  int out = open((root_ + "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (err < 0 || out < 0 || in < 0) {
    setup_error_ = std::string("cannot open the standard streams: ") + std::strerror(errno);
    for (int fd : {err, out, in}) {
      if (fd >= 0)
        close(fd);
    }
    return false;
  }
  rlimit limit{};
  // The soft limit is raised to min_open_files, capped at the hard limit. It is applied only in
  // the child, so the test process keeps its own limit.
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < config_.min_open_files)
    limit.rlim_cur = std::min<rlim_t>(config_.min_open_files, limit.rlim_max);

  // Cleared so that IsRunning follows the new child rather than reporting the old exit.
  exit_status_.reset();
  pid_t pid = fork();
  if (pid == 0) {
    setrlimit(RLIMIT_NOFILE, &limit);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Only the three standard streams are inherited, so the server's
    // descriptor count is its own.
    close_range(3, ~0U, 0);
    execv(argv[0], argv.data());
    // Reached only when exec fails. Code 127 then shows up as kExited from WaitForStart.
    _exit(127);
  }
  // Saved before the close calls below can overwrite errno.
  int fork_error = errno;
  // The parent's copies are no longer needed; the child holds its own.
  close(err);
  close(out);
  close(in);
  if (pid < 0) {
    setup_error_ = std::string("fork: ") + std::strerror(fork_error);
    return false;
  }
  pid_ = pid;
  return true;
}

StartResult ServerProcess::WaitForStart(std::chrono::milliseconds deadline,
                                        std::size_t stderr_offset) {
  // The trailing newline keeps port 80 from matching a line for port 8080.
  const std::string listening = "Monitoring WWW port " + std::to_string(port_) + "\n";
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    // Read before the liveness check, so that what an exiting process wrote
    // last is seen.
    const bool running = IsRunning();
    const std::string all = StderrText();
    const std::string text = stderr_offset < all.size() ? all.substr(stderr_offset) : "";
    // Listening is checked before failures and exit, so a server that printed the line and then
    // died still reports kListening.
    if (text.find(listening) != std::string::npos)
      return StartResult::kListening;
    if (text.find("Socket error: ") != std::string::npos ||
        text.find("Socket Error: ") != std::string::npos ||
        text.find("Can't initialize WINSOCK network layer.") != std::string::npos)
      return StartResult::kListenerFailed;
    if (!running)
      return StartResult::kExited;
    if (Clock::now() >= end)
      return StartResult::kTimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string ServerProcess::StderrText() const {
  // Empty before the installation exists.
  return stderr_path_.empty() ? std::string() : ReadFileText(stderr_path_);
}

std::string ServerProcess::LogText() const {
  return home_.empty() ? std::string() : ReadFileText(log_path());
}

bool ServerProcess::WaitForStderr(std::string_view text, int times,
                                  std::chrono::milliseconds deadline) const {
  // Counts over the whole stderr file, including earlier runs and restarts.
  return PollUntil([&] { return CountOccurrences(StderrText(), text) >= times; }, deadline);
}

bool ServerProcess::WaitForLog(std::string_view text, int times,
                               std::chrono::milliseconds deadline) const {
  return PollUntil([&] { return CountOccurrences(LogText(), text) >= times; }, deadline);
}

bool ServerProcess::IsRunning() {
  // Once reaped, the cached status answers every later call without calling waitpid. A waitpid
  // error returns false and leaves no status.
  if (pid_ < 0 || exit_status_)
    return false;
  int status = 0;
  pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exit_status_ = StatusToCode(status);
    return false;
  }
  return done == 0;
}

// nullopt when nothing was spawned, or when the child is still running at the deadline.
std::optional<int> ServerProcess::WaitForExit(std::chrono::milliseconds deadline) {
  if (pid_ < 0)
    return std::nullopt;
  PollUntil([this] { return !IsRunning(); }, deadline, std::chrono::milliseconds(10));
  return exit_status_;
}

bool ServerProcess::SendSignal(int signal_number) {
  // Signals only a live, unreaped child, so a recycled pid is never hit.
  return IsRunning() && kill(pid_, signal_number) == 0;
}

std::optional<int> ServerProcess::Terminate(std::chrono::milliseconds deadline) {
  SendSignal(SIGTERM);
  return WaitForExit(deadline);
}

void ServerProcess::Kill() {
  if (!IsRunning())
    return;
  kill(pid_, SIGKILL);
  int status = 0;
  // A blocking wait: SIGKILL cannot be caught, so the reap follows shortly.
  if (waitpid(pid_, &status, 0) == pid_)
    exit_status_ = StatusToCode(status);
}

// Reads the soft-limit column of /proc/<pid>/limits, mapping "unlimited" to UINT64_MAX. Returns 0
// when not spawned, or once the reaped process's entry is gone.
std::uint64_t ServerProcess::OpenFileLimit() const {
  if (pid_ < 0)
    return 0;
  std::ifstream limits("/proc/" + std::to_string(pid_) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files"))
      continue;
    std::istringstream fields(line.substr(std::strlen("Max open files")));
    std::string soft;
    fields >> soft;
    if (soft == "unlimited")
      return UINT64_MAX;
    return std::strtoull(soft.c_str(), nullptr, 10);
  }
  return 0;
}

int ServerProcess::CountOpenDescriptors() const {
  if (pid_ < 0)
    return -1;
  // Every entry except "." and ".." is one open descriptor. Returns -1 when the directory cannot
  // be read.
  std::string path = "/proc/" + std::to_string(pid_) + "/fd";
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      ++count;
  }
  closedir(dir);
  return count;
}

bool ServerProcess::WaitForDescriptorCount(int count, std::chrono::milliseconds deadline) const {
  return PollUntil([&] { return CountOpenDescriptors() == count; }, deadline);
}

std::vector<std::string> ServerProcess::WorkFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  // A missing work directory gives an empty list; the error is swallowed.
  for (const auto& entry : std::filesystem::directory_iterator(home_ + "work", error))
    names.push_back(entry.path().filename().string());
  return names;
}

bool ServerProcess::WriteFile(std::string_view relative, std::string_view contents) const {
  // The path is relative to root_, so it starts with "home/" or "halvend/". Returns false before
  // the installation exists.
  return !root_.empty() && WriteWholeFile(root_ + std::string(relative), contents);
}

RawClient::~RawClient() {
  Close();
}

RawClient::RawClient(RawClient&& other) noexcept
    : fd_(other.fd_), local_port_(other.local_port_), error_(std::move(other.error_)) {
  // The moved-from client is left with fd -1 so its destructor closes nothing.
  other.fd_ = -1;
}

RawClient& RawClient::operator=(RawClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    local_port_ = other.local_port_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
  }
  return *this;
}

// Drops any earlier connection first. host must be a dotted IPv4 literal, and connect is retried
// on EINTR.
bool RawClient::Connect(std::uint16_t port, const char* host) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    error_ = std::string("not an address: ") + host;
    Close();
    return false;
  }
  int result;
  do {
    result = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    error_ = std::string("connect: ") + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  // The local port is what SessionLogEntries needs to pick this client's lines out of the server
  // log.
  local_port_ = ntohs(local.sin_port);
  return true;
}

bool RawClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. Partial sends loop,
    // and a 0 return counts as an error.
    ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0) {
      error_ = std::string("send: ") + std::strerror(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Appends until the peer closes, an error occurs or the deadline passes. The remaining time is
// recomputed each round so the total wait stays within the deadline; on timeout, closed stays
// false.
RawClient::Received RawClient::ReadUntilClose(std::chrono::milliseconds deadline) {
  Received received;
  const Clock::time_point end = Clock::now() + deadline;
  char buffer[16384];
  while (fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0)
      break;
    pollfd entry{fd_, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      break;
    ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
    if (count > 0) {
      received.data.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR)
      continue;
    received.closed = true;
    // ECONNRESET is reported through reset rather than error_.
    received.reset = count < 0 && errno == ECONNRESET;
    if (count < 0 && !received.reset)
      error_ = std::string("recv: ") + std::strerror(errno);
    break;
  }
  return received;
}

void RawClient::Close() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

void RawClient::Reset() {
  if (fd_ < 0)
    return;
  // A zero linger timeout makes close send RST instead of FIN.
  linger option{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  Close();
}

std::uint16_t PickFreePort() {
  // With the default range 32768 to 60999, low exceeds 12000, so ports are drawn from 10000 to
  // 32767.
  auto [low, high] = EphemeralRange();
  // Seeded once per process, so successive picks differ.
  static std::mt19937 random(std::random_device{}());
  // Below the ephemeral range when it leaves room, else above it.
  int first = low > 12000 ? 10000 : high + 1;
  int last = low > 12000 ? low - 1 : 65535;
  if (first <= last) {
    std::uniform_int_distribution<int> pick(first, last);
    // After 200 taken ports, or with an empty range, it falls back to the kernel.
    for (int tries = 0; tries < 200; ++tries) {
      auto port = static_cast<std::uint16_t>(pick(random));
      if (PortIsFree(port))
        return port;
    }
  }
  // Fall back on whatever the kernel hands out.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  // Binding port 0 on loopback lets the kernel choose. A 0 result means failure, which Start
  // reports as "no free port".
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Splits on \n and strips one trailing \r per line. A final newline adds no empty line ("a\nb\n"
// gives a and b), while blank lines in the middle are kept.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos)
      break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

// "[MM/DD hh:mm:ss] " at the start of `line`.
bool StartsWithStamp(std::string_view line) {
  // A '0' in the shape stands for any digit and every other character must match exactly, so
  // "[12/31 23:59:59] " passes without any date check.
  static constexpr std::string_view kShape = "[00/00 00:00:00] ";
  if (line.size() < kShape.size())
    return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i])
      return false;
  }
  return true;
}

// The length of kShape, the bracketed stamp plus its trailing space.
constexpr std::size_t kStampSize = 17;

}  // namespace

// Lines without a stamp are dropped, and the stamp is cut from the rest.
std::vector<std::string> EventTexts(std::string_view stderr_text) {
  std::vector<std::string> texts;
  for (const std::string& line : SplitLines(stderr_text)) {
    if (StartsWithStamp(line))
      texts.push_back(line.substr(kStampSize));
  }
  return texts;
}

std::vector<std::string> SessionLogEntries(std::string_view log, int slot,
                                           std::uint16_t client_port) {
  const std::string prefix =
      "(" + std::to_string(slot) + ") [127.0.0.1 : " + std::to_string(client_port) + "] ";
  std::vector<std::string> entries;
  for (const std::string& line : SplitLines(log)) {
    if (!line.starts_with(prefix))
      continue;
    std::string_view rest = std::string_view(line).substr(prefix.size());
    // After the prefix, a stamp followed by one more space is required. Anything else is kept as
    // "malformed: <line>" so a test sees it rather than losing it.
    if (StartsWithStamp(rest) && rest.size() > kStampSize && rest[kStampSize] == ' ')
      entries.emplace_back(rest.substr(kStampSize + 1));
    else
      entries.push_back("malformed: " + line);
  }
  return entries;
}

int CountOccurrences(std::string_view text, std::string_view needle) {
  // An empty needle counts as 0 so the search below cannot loop forever.
  if (needle.empty())
    return 0;
  int count = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa", not three times.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds interval) {
  const Clock::time_point end = Clock::now() + deadline;
  for (;;) {
    // The condition is checked before the clock, so even a zero deadline tests it once.
    if (condition())
      return true;
    if (Clock::now() >= end)
      return false;
    std::this_thread::sleep_for(interval);
  }
}

// Raises the calling process's own soft limit, capped at the hard limit. Returns true only when
// the limit now reaches count.
bool RaiseOpenFileLimit(std::uint64_t count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return false;
  if (limit.rlim_cur >= count)
    return true;
  limit.rlim_cur = std::min<rlim_t>(count, limit.rlim_max);
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    return false;
  return limit.rlim_cur >= count;
}

}  // namespace korvex::testing
