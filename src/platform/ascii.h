// ASCII letter-case helpers: the one rule by which the server folds case in
// every text it compares without regard to case (header and method names,
// markers, folder and file names, profile sections and keys, account names).
// Only A-Z and a-z are folded; every other byte, including bytes above 127,
// is compared and copied exactly, whatever the locale. Header-only, stateless.
#ifndef KORVEX_PLATFORM_ASCII_H_
#define KORVEX_PLATFORM_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

inline char ToLowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline char ToUpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
      return false;
  }
  return true;
}

// An empty prefix, suffix or part is found in every text.
inline bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

inline bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, part.size()), part))
      return true;
  }
  return false;
}

inline std::string LowerCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = ToLowerAscii(c);
  return result;
}

inline std::string UpperCaseAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = ToUpperAscii(c);
  return result;
}

}  // namespace korvex

#endif  // KORVEX_PLATFORM_ASCII_H_
