// LineStream: an open message file read as a sequence of bounded line
// pieces, the way the MIME reader and the attachment decoders walk a message.
//
// A piece is what C's fgets(buffer, max_chars + 1, file) yields: at most
// max_chars bytes, ending after the first '\n' (kept) if one comes first.
// A longer line therefore arrives as several pieces, and only the last one
// ends in '\n'. Unlike fgets, a piece is a byte string of explicit length, so
// zero bytes in the file are delivered, not treated as an end.
//
// A LineStream owns its file and closes it when destroyed; it is movable, not
// copyable. It is for the one server thread.
#ifndef KORVEX_CONTENT_LINE_STREAM_H_
#define KORVEX_CONTENT_LINE_STREAM_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace korvex {

class LineStream {
 public:
  // Takes ownership of `file`, which must be open for reading (binary mode
  // is the same as text mode on this platform). A null file gives a stream
  // that is always at its end.
  explicit LineStream(fs::File file);

  LineStream(LineStream&&) = default;
  LineStream& operator=(LineStream&&) = default;
  LineStream(const LineStream&) = delete;
  LineStream& operator=(const LineStream&) = delete;

  // Opens `path` for reading through the file layer; nullopt when it cannot
  // be opened.
  static std::optional<LineStream> Open(std::string_view path);

  // Replaces *piece with the next piece of at most `max_chars` bytes (see
  // above). False, with *piece empty, at the end of the file or on a read
  // error when nothing was read, and always for max_chars 0.
  bool ReadPiece(std::size_t max_chars, std::string* piece);

  // Byte offset of the next piece, for a later Seek; -1 on failure.
  long Tell() const;
  // Moves to a byte offset from the start; false on failure.
  bool Seek(long offset);

 private:
  fs::File file_;
};

}  // namespace korvex

#endif  // KORVEX_CONTENT_LINE_STREAM_H_
