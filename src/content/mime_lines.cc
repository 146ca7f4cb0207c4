#include "content/mime_lines.h"

namespace korvex {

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

}  // namespace korvex
