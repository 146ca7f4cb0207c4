// The line rules by which the MIME reader walks a message file.
//
// Message files are text with CR LF line ends; the line end is not part of a
// line. Every reader takes lines up to a limit of characters: a line that is
// no longer than the limit is one line, and a longer one is taken in pieces
// of exactly `limit` characters (the last piece shorter), each piece counting
// as a line of its own. So a long header line can yield a piece that looks
// like a continuation or like another field, and a long body line reaches the
// display text broken into several. A line of exactly the limit is still one
// line: its line end is consumed with it and never shows as an empty line.
//
// Everything here is stateless and for the one server thread.
#ifndef KORVEX_CONTENT_MIME_LINES_H_
#define KORVEX_CONTENT_MIME_LINES_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "content/line_stream.h"

namespace korvex {

// The first line of a message that the mail server stores enciphered
// (compared without regard to case). The rest of such a file is the base64
// text of the whole plain message enciphered with the credential cipher.
inline constexpr std::string_view kEncryptedMarker = "Encrypted By Halvend";

// Replaces *line with the next line of `in` (see above), without its line
// end: at most `max_chars` characters. A lone CR that does not precede a LF
// is an ordinary character. False, with *line empty, at the end of the file.
// `in` is left just after what was taken, so a caller can hand the stream to
// a part decoder at the first byte of the following line.
bool ReadMessageLine(LineStream& in, std::size_t max_chars, std::string* line);

}  // namespace korvex

#endif  // KORVEX_CONTENT_MIME_LINES_H_
