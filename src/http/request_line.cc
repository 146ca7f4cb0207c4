/*
 * Splits a request line at blanks, takes the method code from the name's position in the method
 * table, and turns the second token into the internal path form.
 */
#include "http/request_line.h"

#include <array>

#include "platform/ascii.h"

namespace korvex {

namespace {

constexpr std::array<std::string_view, 7> kMethodNames = {"GET",    "POST", "HEAD",  "PUT",
                                                          "DELETE", "LINK", "UNLINK"};

}  // namespace

int MethodCode(std::string_view name) {
  // The code is the table index plus one, so "post" at index 1 gives 2, kMethodPost; the table
  // order must match the constants.
  for (std::size_t i = 0; i < kMethodNames.size(); ++i) {
    if (EqualsIgnoringCase(name, kMethodNames[i]))
      return static_cast<int>(i) + 1;
  }
  return kMethodNone;
}

RequestLine ParseRequestLine(std::string_view line) {
  RequestLine result;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t blank = line.find(' ', start);
    if (blank == std::string_view::npos)
      blank = line.size();
    // Runs of blanks give empty stretches, which are skipped: "GET  /a" still yields two tokens.
    if (blank > start)
      result.tokens.emplace_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  if (!result.tokens.empty())
    result.method = MethodCode(result.tokens[0]);
  if (result.tokens.size() >= 2) {
    result.path = result.tokens[1];
    // Only the first slash is swapped: "/a/b" becomes "\a/b".
    std::size_t slash = result.path.find('/');
    if (slash != std::string::npos)
      result.path[slash] = '\\';
    if (result.path == "\\")
      result.path = kLogonPath;
  }
  return result;
}

}  // namespace korvex
