/*
 * Implements the in-place text helpers declared in text.h by scanning or editing a caller-owned
 * string with std::string searches, keeping nothing between calls. CutThrough and CutFrom first
 * ask Contains whether the whole delimiter occurs, then act at its first character. The other
 * delimiter helpers return early on an empty delimiter, and the two replace helpers cut their
 * result to a caller-given maximum.
 */
#include "content/text.h"

#include <utility>

#include "platform/ascii.h"

namespace korvex {

namespace {

// An empty delimiter counts as not found, which is what lets CutThrough and CutFrom read
// delimiter[0] safely afterwards.
bool Contains(std::string_view text, std::string_view delimiter) {
  return !delimiter.empty() && text.find(delimiter) != std::string_view::npos;
}

}  // namespace

void CutThrough(std::string& text, std::string_view delimiter) {
  if (!Contains(text, delimiter))
    return;
  // Found above, so delimiter[0] occurs at or before the delimiter itself.
  text.erase(0, text.find(delimiter[0]) + 1);
}

void CutFrom(std::string& text, std::string_view delimiter) {
  if (!Contains(text, delimiter))
    return;
  // rfind cannot return npos here because the whole delimiter was found; for ";" in "a;b;c" the
  // last ";" is at index 3, giving "a;b".
  text.erase(text.rfind(delimiter[0]));
}

void StripTrailing(std::string& text, std::string_view delimiter) {
  if (delimiter.empty())
    return;
  // npos means every character is the delimiter, so the whole text is erased; "ab  " with " "
  // keeps through index 1 and becomes "ab".
  const std::size_t last_kept = text.find_last_not_of(delimiter[0]);
  text.erase(last_kept == std::string::npos ? 0 : last_kept + 1);
}

void StripLeading(std::string& text, std::string_view delimiter) {
  if (delimiter.empty())
    return;
  // When every character matches, find_first_not_of gives npos and erase(0, npos) empties the
  // text.
  text.erase(0, text.find_first_not_of(delimiter[0]));
}

void TruncateAt(std::string& text, std::string_view delimiter) {
  if (delimiter.empty())
    return;
  const std::size_t at = text.find(delimiter);
  if (at != std::string::npos)
    text.erase(at);
}

std::size_t CountChar(std::string_view text, char c) {
  std::size_t count = 0;
  for (char t : text) {
    if (t == c)
      ++count;
  }
  return count;
}

void ReplaceChar(std::string& text, char from, char to) {
  for (char& t : text) {
    if (t == from)
      t = to;
  }
}

void InsertAt(std::string& text, std::string_view insertion, std::size_t position) {
  // Position equal to the size appends; a larger one returns before insert, which would otherwise
  // throw.
  if (position > text.size())
    return;
  text.insert(position, insertion);
}

bool ReplaceFirst(std::string& text, std::string_view pattern, std::string_view replacement,
                  std::size_t max_length) {
  if (pattern.empty())
    return false;
  const std::size_t at = text.find(pattern);
  if (at == std::string::npos)
    return false;
  text.replace(at, pattern.size(), replacement);
  // The cut comes after the replacement, so a longer replacement can push the original tail past
  // max_length and lose it.
  if (text.size() > max_length)
    text.resize(max_length);
  return true;
}

void ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement,
                std::size_t max_length) {
  if (pattern.empty())
    return;
  std::string result;
  std::size_t from = 0;
  // Everything past max_length is cut at the end anyway, so the scan stops
  // once the result is that long; the output is the same as replacing through
  // the whole text and cutting afterwards.
  while (result.size() < max_length) {
    const std::size_t at = text.find(pattern, from);
    if (at == std::string::npos) {
      result.append(text, from, std::string::npos);
      break;
    }
    result.append(text, from, at - from);
    result.append(replacement);
    // from indexes the original text, so inserted replacements are never rescanned: "aa" with
    // pattern "a" and replacement "aa" gives "aaaa".
    from = at + pattern.size();
  }
  if (result.size() > max_length)
    result.resize(max_length);
  text = std::move(result);
}

void Capitalise(std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The test reads the already-processed previous character, which is fine because only whether
    // it is a space matters; "hello WORLD" becomes "Hello World".
    text[i] = (i == 0 || text[i - 1] == ' ') ? ToUpperAscii(text[i]) : ToLowerAscii(text[i]);
  }
}

}  // namespace korvex
