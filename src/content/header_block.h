// The header block of a message file as the header reader sees it, and
// HeaderBlock, which answers several fields of one message from a single
// pass over that block (the message list asks five fields of every file).
//
// Lines are read with the reader's line rules (mime_lines.h) up to 5000
// characters. A file whose first line is the encryption marker is read
// deciphered: the marker line stays the first line, and the lines after it
// come from the deciphered first 8192 bytes of the file, held in memory (the
// plain text of an enciphered message never goes to disk).
//
// Continuation lines (beginning with a space or a tab) are unfolded into the
// line before them: tabs become spaces, leading spaces go, and one space
// joins them, but only while the joined line stays more than 10 characters
// below the value limit; a continuation that does not fit is dropped. The
// unfolded lines therefore depend on the limit.
//
// A field matches the first unfolded line that begins with its name
// (compared over the name's length, without regard to case), so "To" also
// matches a "Topic:" line. The block ends at a line that is empty once its
// leading spaces are gone, or at the end of the file.
//
// Everything here is for the one server thread.
#ifndef KORVEX_CONTENT_HEADER_BLOCK_H_
#define KORVEX_CONTENT_HEADER_BLOCK_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/conversion_plugin.h"
#include "content/line_stream.h"

namespace korvex {

// Longest line piece the header reader takes at once.
inline constexpr std::size_t kHeaderLineLength = 5000;
// Bytes of an encrypted stored message that are deciphered for its headers.
inline constexpr std::size_t kEncryptedHeaderBytes = 8192;

// A cursor over the unfolded lines of one message file. Owns the open file
// (and the deciphered text of an encrypted one); neither copyable nor
// movable, since its stream may read from its own buffer.
class HeaderLines {
 public:
  HeaderLines() = default;
  HeaderLines(const HeaderLines&) = delete;
  HeaderLines& operator=(const HeaderLines&) = delete;

  // Opens the message and reads its first line. False when the file cannot
  // be opened. `cipher_key` is borrowed for this call only.
  bool Open(std::string_view path, std::string_view cipher_key);

  // Whether the first line is the encryption marker.
  bool encrypted() const { return encrypted_; }

  // Replaces *line with the next unfolded line (see above) for values of at
  // most `limit` - 1 characters. False at the end of the file. The first call
  // yields the file's first line.
  bool Next(std::size_t limit, std::string* line);

 private:
  bool ReadRaw(std::string* line);

  // The deciphered text of an encrypted message, which stream_ then reads.
  std::string plain_;
  std::optional<LineStream> stream_;
  // The line after the one last returned, read ahead to find continuations.
  std::string ahead_;
  bool has_ahead_ = false;
  bool encrypted_ = false;
};

// True when `line` begins with the field `name` (compared over the name's
// length, without regard to case).
bool MatchesField(std::string_view line, std::string_view name);

// True when `line` ends the header block: nothing but spaces.
bool EndsHeaderBlock(std::string_view line);

// The value of a matching header line: the text after its first ":" with
// leading spaces removed; when it holds "<", only what follows the first "<"
// and, when ">" then occurs, precedes the last ">"; surrounding spaces
// removed; cut to `limit` - 1 characters. Any field with angle brackets is so
// reduced: "Joe <joe@x>" gives "joe@x", and "a <b> c" gives "b".
std::string HeaderFieldValue(std::string_view line, std::size_t limit);

// Lets the plug-in's "MIME_Decode" convert a header value (output buffer of
// `limit` + 1 characters, size `limit`). The result is cut to `limit` - 1
// characters, like every header value. Without the entry the value stays.
void DecodeHeaderValue(const ConversionPlugin& plugin, std::size_t limit, std::string* value);

class HeaderBlock {
 public:
  // Reads the message at `path` once and finds a value for each field in
  // `names`: value(i) equals what GetHeader (mime_reader.h) gives for
  // names[i] with the same limit and key and a plug-in with the same
  // library. The reading stops once every name has its line or the block
  // ends. `plugin` converts every value found with "MIME_Decode"; load it
  // once for many messages (an unloaded plug-in converts nothing).
  // False, with this block left as it was, when the file cannot be opened.
  // `names`, `cipher_key` and `plugin` are borrowed for this call only.
  bool Read(std::string_view path, std::span<const std::string_view> names, std::size_t limit,
            std::string_view cipher_key, const ConversionPlugin& plugin);

  // The value found for names[index]; empty when the field is missing or
  // its value is empty (GetHeader's false), and for an index beyond names.
  const std::string& value(std::size_t index) const;

  // Whether the file last read is an encrypted stored message.
  bool encrypted() const { return encrypted_; }

 private:
  std::vector<std::string> values_;
  bool encrypted_ = false;
};

}  // namespace korvex

#endif  // KORVEX_CONTENT_HEADER_BLOCK_H_
