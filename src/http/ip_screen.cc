#include "http/ip_screen.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>

#include "platform/file_system.h"

namespace korvex {

namespace {

constexpr std::size_t kLinePiece = 499;
constexpr std::string_view kWildcard = "*";

// The refusal's log lines (their CR LF ends are the log file's own).
constexpr std::string_view kRefusalAttemptPrefix = "TCP connection attempted from [";
constexpr std::string_view kRefusalAttemptSuffix = "]";
constexpr std::string_view kRefusalAlert = "*** IP Screen Alert ***";
constexpr std::string_view kRefusalExcluded = "Excluded IP attempting to connect.";
constexpr std::string_view kRefusalRefused = "Connection refused by Halvend.";

// A list younger than this may still change within its time stamp's
// resolution, so it is not trusted from the cache yet.
constexpr std::time_t kSettledSeconds = 2;

using Parts = std::array<std::string_view, 4>;

// The last list read, trusted while the file's identity and time stamps
// are unchanged. ctime is compared too, since a rewrite can restore an old
// mtime but never the ctime.
struct CachedList {
  std::string native;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec mtime{};
  std::timespec ctime{};
  std::string contents;
};

bool SameTime(const std::timespec& a, const std::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The list's contents, from the cache when the file is unchanged; false
// when it cannot be read.
bool ReadList(std::string_view path, std::string* contents) {
  static CachedList cache;
  const std::string native = fs::NativePath(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) {
    cache.native.clear();
    return false;
  }
  if (cache.native == native && cache.device == st.st_dev && cache.inode == st.st_ino &&
      cache.size == st.st_size && SameTime(cache.mtime, st.st_mtim) &&
      SameTime(cache.ctime, st.st_ctim)) {
    *contents = cache.contents;
    return true;
  }
  if (!fs::ReadFile(native, contents))
    return false;
  cache.native.clear();
  const bool settled =
      static_cast<off_t>(contents->size()) == st.st_size &&
      std::time(nullptr) - std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) >= kSettledSeconds;
  if (settled) {
    cache = CachedList{native, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, *contents};
  }
  return true;
}

// Splits at the first three dots; nullopt when there are fewer.
std::optional<Parts> SplitParts(std::string_view text) {
  Parts parts;
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos)
      return std::nullopt;
    parts[i] = text.substr(0, dot);
    text.remove_prefix(dot + 1);
  }
  parts[3] = text;
  return parts;
}

bool EntryMatches(std::string_view entry, const Parts& client) {
  std::optional<Parts> parts = SplitParts(entry);
  if (!parts)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if ((*parts)[i] != kWildcard && (*parts)[i] != client[i])
      return false;
  }
  return true;
}

}  // namespace

bool IsAddressAllowed(std::string_view list_path, bool allow_mode, std::string_view address) {
  std::string list;
  if (!ReadList(list_path, &list))
    return true;
  std::optional<Parts> client = SplitParts(address);

  std::string_view rest(list);
  while (!rest.empty()) {
    std::size_t length = std::min(rest.find('\n'), kLinePiece);
    if (length == std::string_view::npos || length > rest.size())
      length = rest.size();
    std::string_view line = rest.substr(0, length);
    rest.remove_prefix(length);
    if (!rest.empty() && rest.front() == '\n' && line.size() < kLinePiece)
      rest.remove_prefix(1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    if (client && EntryMatches(line, *client))
      return allow_mode;
  }
  return !allow_mode;
}

std::vector<std::string> RefusalLogLines(std::string_view address) {
  std::string attempt(kRefusalAttemptPrefix);
  attempt.append(address).append(kRefusalAttemptSuffix);
  return {attempt, std::string(kRefusalAlert), std::string(kRefusalExcluded),
          std::string(kRefusalRefused)};
}

}  // namespace korvex
