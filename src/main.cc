// The program entry: forms the program paths, prepares the work directory,
// brings up the settings gateway and the log file, and shuts down in order.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/event_log.h"
#include "core/log_file.h"
#include "core/program.h"
#include "core/setup.h"
#include "platform/file_system.h"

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

  EventLog events(/*echo_events=*/true);
  Setup setup(IniPath(), ProgramDirectory(), [&events](std::string_view e) { events.AddEvent(e); });
  {
    LogFile log_file(ProgramDirectory() + setup.GetLogFileName(), setup.GetMaxSizeValue());
    events.Attach(&setup, &log_file);
    // The server itself is not brought up yet; this is the normal end.
    events.Attach(&setup, nullptr);
  }
  return 0;
}

}  // namespace
}  // namespace korvex

int main(int argc, char** argv) {
  return korvex::Run(argc, argv);
}
