#include "content/mime_lines.h"

namespace korvex {

namespace {

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ReadMessageLine(LineStream& in, std::size_t max_chars, std::string* line) {
  if (!in.ReadPiece(max_chars, line))
    return false;
  if (line->back() == '\n') {
    line->pop_back();
    if (!line->empty() && line->back() == '\r')
      line->pop_back();
    return true;
  }
  if (line->size() < max_chars)
    return true;  // The file ends without a line end.

  // The piece filled the limit. When the line ends right here, its line end
  // belongs to this line; otherwise the rest of the line is the next piece.
  const long rest = in.Tell();
  std::string next;
  if (line->back() == '\r') {
    if (in.ReadPiece(1, &next) && next == "\n") {
      line->pop_back();
      return true;
    }
  } else if (in.ReadPiece(2, &next) && (next == "\r\n" || next == "\n")) {
    return true;
  }
  if (!next.empty())
    in.Seek(rest);
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size())
    return false;
  for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, pattern.size()), pattern))
      return true;
  }
  return false;
}

}  // namespace korvex
