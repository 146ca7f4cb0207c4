/*
 * Wraps an owned C file as a source of bounded line pieces, with Tell and Seek for stepping back
 * after reading ahead.
 */
#include "content/line_stream.h"

#include <cstdio>
#include <utility>

namespace korvex {

LineStream::LineStream(fs::File file) : file_(std::move(file)) {}

std::optional<LineStream> LineStream::Open(std::string_view path) {
  fs::File file = fs::OpenFile(path, "rb");
  if (file == nullptr)
    return std::nullopt;
  return LineStream(std::move(file));
}

bool LineStream::ReadPiece(std::size_t max_chars, std::string* piece) {
  piece->clear();
  if (file_ == nullptr || max_chars == 0)
    return false;
  std::FILE* f = file_.get();
  while (piece->size() < max_chars) {
    // Reading byte by byte with getc keeps zero bytes, and a read error ends the piece just as the
    // end of the file does.
    const int c = std::getc(f);
    if (c == EOF)
      break;
    piece->push_back(static_cast<char>(c));
    if (c == '\n')
      break;
  }
  return !piece->empty();
}

long LineStream::Tell() const {
  if (file_ == nullptr)
    return -1;
  // ftell itself answers -1 on failure.
  return std::ftell(file_.get());
}

bool LineStream::Seek(long offset) {
  if (file_ == nullptr)
    return false;
  return std::fseek(file_.get(), offset, SEEK_SET) == 0;
}

}  // namespace korvex
