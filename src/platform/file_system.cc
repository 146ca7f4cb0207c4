#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/ascii.h"
#include "platform/profile.h"

namespace korvex::fs {

namespace {

// A [Drives] value names a native directory; allow any length the kernel
// accepts for a path rather than the 254 characters of ordinary settings.
constexpr std::size_t kMaxDriveValue = 4096;

constexpr std::size_t kCopyChunk = 64 * 1024;

// Temporary names carry four hexadecimal digits, as the spool and page names
// always have; the counter wraps within that range.
constexpr unsigned kTempNameRange = 0x10000;

std::string& MutableDriveTable() {
  static std::string path;
  return path;
}

std::string& MutableWorkDirectory() {
  static std::string directory;
  return directory;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string WithForwardSlashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The native directory a drive letter stands for; empty when unmapped.
std::string MapDrive(char letter) {
  // The table's own path goes through NativePath when it is read; should it
  // carry a drive prefix itself, the nested lookup must not recurse forever.
  static bool looking_up = false;
  if (MutableDriveTable().empty() || looking_up)
    return std::string();
  looking_up = true;
  std::string directory = profile::GetString(MutableDriveTable(), "Drives",
                                             std::string_view(&letter, 1), "", kMaxDriveValue);
  looking_up = false;
  return WithForwardSlashes(directory);
}

// The entry of `directory` whose name equals `name` ignoring ASCII case. When
// several spellings exist the smallest in byte order is taken, so the choice
// does not depend on the order the file system lists them in.
bool FindIgnoringCase(const std::string& directory, std::string_view name, std::string* found) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr)
    return false;
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (!EqualsIgnoringCase(candidate, name))
      continue;
    if (!any || candidate < *found) {
      found->assign(candidate);
      any = true;
    }
  }
  closedir(dir);
  return any;
}

// Replaces each component that does not exist as spelled by an existing
// spelling that differs only in ASCII case. Costs one stat when the path
// exists as given (the common case); otherwise one stat per component up to
// the first one that exists in no spelling, and one directory scan per
// misspelled or missing component. *as_spelled tells whether that first
// stat found the path, in which case *st holds its result and the caller
// need not stat again.
std::string ResolveCase(const std::string& path, struct stat* st, bool* as_spelled) {
  *as_spelled = !path.empty() && stat(path.c_str(), st) == 0;
  if (path.empty() || *as_spelled)
    return path;

  std::string resolved = path[0] == '/' ? "/" : "";
  bool searching = true;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos)
      slash = path.size();
    std::string_view component(path.data() + pos, slash - pos);
    pos = slash + 1;
    if (component.empty())
      continue;

    std::string candidate = resolved + std::string(component);
    if (searching && component != "." && component != ".." && stat(candidate.c_str(), st) != 0) {
      std::string spelling;
      if (FindIgnoringCase(resolved, component, &spelling)) {
        candidate = resolved + spelling;
      } else {
        // Nothing below a missing component can exist either; keep the rest
        // as spelled so it can be created.
        searching = false;
      }
    }
    resolved = candidate + "/";
  }
  if (path.back() != '/' && resolved.size() > 1)
    resolved.pop_back();
  return resolved;
}

// A path text with its drive mapped and "\" turned into "/", before the
// letter-case lookup; empty for an unmapped drive.
std::string MapPath(std::string_view text) {
  std::string path;
  if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') {
    path = MapDrive(text[0]);
    if (path.empty())
      return std::string();
    if (path.back() != '/')
      path += '/';
    text.remove_prefix(2);
    while (!text.empty() && (text.front() == '\\' || text.front() == '/'))
      text.remove_prefix(1);
  }
  path += WithForwardSlashes(text);
  return path;
}

// NativePath followed by stat, sharing the lookup's own stat when the path
// exists as spelled.
bool StatPath(std::string_view path, struct stat* st) {
  std::string mapped = MapPath(path);
  if (mapped.empty())
    return false;
  bool as_spelled = false;
  std::string native = ResolveCase(mapped, st, &as_spelled);
  if (as_spelled)
    return true;
  // The lookup found nothing under the spelling given; only another
  // spelling can exist.
  return native != mapped && stat(native.c_str(), st) == 0;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads from `fd` until end of file, appending to `out`.
bool ReadAll(int fd, std::string* out) {
  char buffer[kCopyChunk];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (got == 0)
      return true;
    out->append(buffer, static_cast<std::size_t>(got));
  }
}

std::string HexDigits(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof(text), "%0*X", width, value);
  return text;
}

// Suffix for a file that will be renamed over another; O_EXCL settles any
// collision, the counter only makes one rare.
std::string NextReplacementSuffix() {
  static unsigned counter = static_cast<unsigned>(getpid()) * 2654435761u;
  return HexDigits(++counter, 8);
}

// Creates a new file beside `target` (same directory, so the final rename
// stays within one file system), lets `fill` write it, flushes it to disk and
// renames it over `target`. On any failure the temporary file is removed and
// `target` is untouched. `keep_mode` >= 0 gives the permission bits to set
// regardless of the umask.
template <typename Fill>
bool ReplaceThroughTemporary(const std::string& target, mode_t create_mode, int keep_mode,
                             Fill fill) {
  std::size_t slash = target.rfind('/');
  std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty())
    return false;

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = directory + ".~" + base + "." + NextReplacementSuffix();
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST)
      return false;
  }
  if (fd < 0)
    return false;

  bool ok = fill(fd);
  if (ok && keep_mode >= 0)
    ok = fchmod(fd, static_cast<mode_t>(keep_mode)) == 0;
  if (ok)
    ok = fsync(fd) == 0;
  if (close(fd) != 0)
    ok = false;
  if (ok)
    ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok)
    unlink(temporary.c_str());
  return ok;
}

}  // namespace

void SetDriveTable(std::string ini_path) {
  MutableDriveTable() = std::move(ini_path);
}

std::string NativePath(std::string_view text) {
  std::string mapped = MapPath(text);
  struct stat st;
  bool as_spelled = false;
  return mapped.empty() ? mapped : ResolveCase(mapped, &st, &as_spelled);
}

bool Exists(std::string_view path) {
  struct stat st;
  return StatPath(path, &st);
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return StatPath(path, &st) && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(std::string_view path) {
  struct stat st;
  if (!StatPath(path, &st) || !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::timespec> ModifiedTime(std::string_view path) {
  struct stat st;
  if (!StatPath(path, &st))
    return std::nullopt;
  return st.st_mtim;
}

bool CreateDirectories(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty())
    return false;
  // Each prefix ending before a "/" is a parent; the loop's last step is the
  // whole path.
  for (std::size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
    std::string prefix = native.substr(0, end);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (end == std::string::npos)
      break;
  }
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CopyFile(std::string_view from, std::string_view to) {
  std::string source = NativePath(from);
  std::string target = NativePath(to);
  if (source.empty() || target.empty())
    return false;
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat st;
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ok = ReplaceThroughTemporary(target, st.st_mode & 0777, -1, [&](int out) {
      char buffer[kCopyChunk];
      off_t copied = 0;
      for (;;) {
        ssize_t got = read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
          continue;
        if (got < 0)
          return false;
        if (got == 0)
          break;
        if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(got))))
          return false;
        copied += got;
      }
      struct stat written;
      return copied == st.st_size && fstat(out, &written) == 0 && written.st_size == st.st_size;
    });
  }
  close(in);
  return ok;
}

bool RenameFile(std::string_view from, std::string_view to) {
  std::string source = NativePath(from);
  std::string target = NativePath(to);
  return !source.empty() && !target.empty() && rename(source.c_str(), target.c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  std::string native = NativePath(path);
  return !native.empty() && unlink(native.c_str()) == 0;
}

bool RemoveDirectory(std::string_view path) {
  std::string native = NativePath(path);
  return !native.empty() && rmdir(native.c_str()) == 0;
}

std::vector<DirEntry> ListDirectory(std::string_view path) {
  std::vector<DirEntry> entries;
  std::string native = NativePath(path);
  if (native.empty())
    return entries;
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr)
    return entries;
  std::string prefix = native.back() == '/' ? native : native + "/";
  while (const dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..")
      continue;
    DirEntry item{std::string(name), entry->d_type == DT_DIR};
    // Some file systems do not report the type, and a link is judged by what
    // it points to.
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      item.is_directory = stat((prefix + item.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(std::move(item));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool ReadFile(std::string_view path, std::string* contents) {
  contents->clear();
  std::string native = NativePath(path);
  if (native.empty())
    return false;
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    contents->reserve(static_cast<std::size_t>(st.st_size));
  }
  bool ok = ReadAll(fd, contents);
  close(fd);
  if (!ok)
    contents->clear();
  return ok;
}

bool ReplaceFile(std::string_view path, std::string_view contents) {
  std::string native = NativePath(path);
  if (native.empty())
    return false;
  struct stat st;
  int keep_mode = stat(native.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  return ReplaceThroughTemporary(native, 0666, keep_mode,
                                 [&](int fd) { return WriteAll(fd, contents); });
}

bool AppendToFile(std::string_view path, std::string_view data) {
  std::string native = NativePath(path);
  if (native.empty())
    return false;
  int fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, data);
  if (close(fd) != 0)
    ok = false;
  return ok;
}

File OpenFile(std::string_view path, const char* mode) {
  std::string native = NativePath(path);
  if (native.empty())
    return File();
  // "e": the descriptor is not inherited by programs the server starts.
  std::string cloexec_mode = std::string(mode) + "e";
  return File(std::fopen(native.c_str(), cloexec_mode.c_str()));
}

bool PrepareWorkDirectory(std::string_view program_directory) {
  std::string base = NativePath(program_directory);
  if (base.empty())
    return false;
  if (base.back() != '/')
    base += '/';
  std::string directory = base + "work";
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  // Temporary files hold credentials and message text: the directory must be
  // private even when an older one was created with a looser mode.
  if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      chmod(directory.c_str(), 0700) != 0) {
    return false;
  }

  if (DIR* dir = opendir(directory.c_str())) {
    int dir_fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      std::string_view name(entry->d_name);
      if (name == "." || name == "..")
        continue;
      struct stat entry_st;
      if (fstatat(dir_fd, entry->d_name, &entry_st, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(entry_st.st_mode)) {
        // A leftover that cannot be removed does no harm: new names are taken
        // with O_EXCL and skip it.
        unlinkat(dir_fd, entry->d_name, 0);
      }
    }
    closedir(dir);
  }

  if (chdir(directory.c_str()) != 0)
    return false;
  char* absolute = getcwd(nullptr, 0);
  if (absolute == nullptr)
    return false;
  std::string& work = MutableWorkDirectory();
  work = absolute;
  std::free(absolute);
  if (work.back() != '/')
    work += '/';
  return true;
}

const std::string& WorkDirectory() {
  return MutableWorkDirectory();
}

std::string CreateTempFile(std::string_view prefix) {
  const std::string& directory = WorkDirectory();
  if (directory.empty())
    return std::string();
  const std::string upper_prefix = UpperCaseAscii(prefix);

  // Start where an earlier call stopped so that a busy directory is not probed
  // from the beginning every time.
  static unsigned counter = static_cast<unsigned>(std::time(nullptr) ^ getpid()) % kTempNameRange;
  for (unsigned attempt = 0; attempt < kTempNameRange; ++attempt) {
    counter = (counter + 1) % kTempNameRange;
    std::string path = directory + upper_prefix + HexDigits(counter, 4) + ".TMP";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST)
      return std::string();
  }
  return std::string();
}

}  // namespace korvex::fs
