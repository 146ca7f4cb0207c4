// The program entry: forms the program paths, decides between service and
// ordinary mode, brings the server up and runs the loop until SIGTERM or
// SIGINT asks for the normal end.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core_window.h"
#include "core/event_log.h"
#include "core/program.h"
#include "core/setup.h"
#include "platform/event_loop.h"
#include "platform/file_system.h"
#include "platform/profile.h"

namespace korvex {
namespace {

constexpr std::string_view kUsage =
    "Usage: korvex [--home DIR] [--headless | --gui]\n"
    "  --home DIR   program directory holding Korvex.ini and the data files\n"
    "               (default: the directory of the executable)\n"
    "  --headless   no window: events go to standard error\n"
    "  --gui        the administration window (when built with Qt)\n"
    "  --version    print the product name and version\n";

struct Options {
  std::string home;
  bool ok = true;
  bool help = false;
  bool version = false;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      options.home = argv[++i];
    } else if (arg.starts_with("--home=")) {
      options.home = arg.substr(7);
    } else if (arg == "--headless" || arg == "--gui") {
      // Only the headless form exists so far; both run it.
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      std::fprintf(stderr, "korvex: unknown argument '%s'\n", argv[i]);
      options.ok = false;
    }
  }
  return options;
}

// The directory of the running executable, ending in "/".
std::string ExecutableDirectory(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : argv0;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Where the default resources were installed: beside the executable (a
// build tree) or in the system's data directory.
std::string ResourceDefaults(const char* argv0) {
  for (const std::string& candidate :
       {ExecutableDirectory(argv0) + "cgibin/", std::string("/usr/share/korvex/cgibin/")}) {
    if (fs::IsDirectory(candidate))
      return candidate;
  }
  return std::string();
}

// Service mode needs the service manager: without its notification socket
// the program was started by hand, which is reported and ends the process.
int RunAsService() {
  std::string service_name = profile::GetString(IniPath(), "Service", "ServiceName", "Korvex", 254);
  fs::ReplaceFile(ProgramDirectory() + "REBOOTKX.SEM", " ");
  if (std::getenv("NOTIFY_SOCKET") == nullptr) {
    openlog(service_name.c_str(), LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s error: %d", service_name.c_str(), 1063);
    syslog(LOG_ERR, "StartServiceCtrlDispatcher failed.");
    closelog();
    std::fprintf(stderr, "%s: StartServiceCtrlDispatcher failed.\n", service_name.c_str());
    return 0;
  }
  std::fprintf(stderr, "%s: running under the service manager is not available yet\n",
               service_name.c_str());
  return 0;
}

int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  if (!options.ok || options.help) {
    std::fputs(kUsage.data(), options.ok ? stdout : stderr);
    return options.ok ? 0 : 2;
  }
  if (options.version) {
    std::printf("%s\n", ProductId().c_str());
    return 0;
  }

  std::string home = options.home.empty() ? ExecutableDirectory(argv[0]) : options.home;
  if (!fs::IsDirectory(home)) {
    std::fprintf(stderr, "Program Error: the program directory %s does not exist\n", home.c_str());
    return 1;
  }
  char resolved[PATH_MAX];
  if (realpath(home.c_str(), resolved) != nullptr)
    home = resolved;
  SetProgramDirectory(home);
  fs::SetDriveTable(IniPath());
  if (!fs::PrepareWorkDirectory(ProgramDirectory())) {
    std::fprintf(stderr, "Program Error: cannot prepare the work directory %swork/\n",
                 ProgramDirectory().c_str());
    return 1;
  }

  if (IsYes(profile::GetString(IniPath(), "Service", "RunAsService", "No", 254))) {
    return RunAsService();
  }

  EventLoop loop;
  if (!loop.ok()) {
    std::fprintf(stderr, "Program Error: cannot create the event loop: %s\n", std::strerror(errno));
    return 1;
  }
  // The normal end: the close query has no one to ask without a window.
  loop.WatchSignals({SIGTERM, SIGINT}, [&loop](int) { loop.Stop(); });
  // A peer that goes away mid-send must not end the process.
  signal(SIGPIPE, SIG_IGN);

  EventLog events(/*echo_events=*/true);
  {
    CoreWindow core(loop, events);
    if (!core.SetUp(ResourceDefaults(argv[0]))) {
      // The installation is unusable: end at once, as after the message box.
      std::fflush(stderr);
      std::_Exit(0);
    }
    loop.Run();
  }
  return 0;
}

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  return korvex::Run(argc, argv);
}
