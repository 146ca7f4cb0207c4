#include "http/ip_screen.h"

#include <algorithm>
#include <array>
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

using Parts = std::array<std::string_view, 4>;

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
  if (!fs::ReadFile(list_path, &list))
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
