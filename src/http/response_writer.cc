/*
 * Builds the fixed header block and streams a file behind it. Start opens the file, checks that it
 * is regular, formats the header with the file's size and modification time, and fills out_ with
 * the header and the first chunk. SendNextChunk drains out_ from position_, refilling it through
 * ReadChunk until a short read marks the end. Stop empties the stream and buffer at every end, so
 * when sending_ is false nothing is held. DownloadHeaderLines supplies Start's extra lines;
 * WriteErrorFile writes a file to send.
 */
#include "http/response_writer.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>

#include "content/mail_date.h"
#include "net/stream_socket.h"

namespace korvex {

namespace {

// The header block's pieces, in the order they are written.
constexpr std::string_view kStatusLine = "HTTP/1.0 200 OK\r\n";
constexpr std::string_view kDatePrefix = "Date: ";
constexpr std::string_view kExpiresPrefix = "Expires: ";
constexpr std::string_view kServerLine = "Server: Korvex/2.0\r\n";
constexpr std::string_view kMimeVersionLine = "MIME-Version: 1.0\r\n";
constexpr std::string_view kLastModifiedPrefix = "Last-Modified: ";
constexpr std::string_view kContentLengthPrefix = "Content-Length: ";
constexpr std::string_view kContentTypePrefix = "Content-Type: ";
constexpr std::string_view kPragmaLine = "Pragma: no-cache\r\n";
constexpr std::string_view kLineEnd = "\r\n";

// The extra lines of an attachment download.
constexpr std::string_view kNoSniffLine = "X-Content-Type-Options: nosniff\r\n";
constexpr std::string_view kDispositionPrefix = "Content-Disposition: attachment; filename=\"";
constexpr std::string_view kDispositionSuffix = "\"\r\n";

// The error file's line: the status text, the code, a blank, the message.
constexpr std::string_view kErrorPrefix = "HTTP/1.0 ";
constexpr std::string_view kErrorCode = "404";

constexpr int kSocketWouldBlock = 10035;

}  // namespace

std::string FormatHeaderBlock(std::time_t now, std::time_t modified, std::uint64_t size,
                              const std::optional<std::string>& content_type,
                              std::string_view extra_lines) {
  const std::string date = MailDate(now);
  char modified_text[64] = "";
  // The ctime text carries its own LF, which is why no kLineEnd follows Last-Modified below.
  if (ctime_r(&modified, modified_text) == nullptr)
    modified_text[0] = '\0';

  std::string block;
  block.reserve(256);
  block.append(kStatusLine);
  block.append(kDatePrefix).append(date).append(kLineEnd);
  block.append(kExpiresPrefix).append(date).append(kLineEnd);
  block.append(kServerLine);
  block.append(kMimeVersionLine);
  block.append(kLastModifiedPrefix).append(modified_text);
  block.append(kContentLengthPrefix).append(std::to_string(size)).append(kLineEnd);
  if (content_type)
    block.append(kContentTypePrefix).append(*content_type).append(kLineEnd);
  block.append(extra_lines);
  block.append(kPragmaLine);
  block.append(kLineEnd);
  return block;
}

std::string DownloadHeaderLines(std::string_view file_name) {
  std::string lines(kNoSniffLine);
  lines.append(kDispositionPrefix);
  for (const char c : file_name) {
    const auto byte = static_cast<unsigned char>(c);
    // A name such as a"b.txt is written as a_b.txt.
    const bool unsafe = byte < 0x20 || byte == 0x7F || c == '"' || c == '\\';
    lines.push_back(unsafe ? '_' : c);
  }
  lines.append(kDispositionSuffix);
  return lines;
}

std::string WriteErrorFile(std::string_view message) {
  std::string path = fs::CreateTempFile("KXP");
  if (path.empty())
    return path;
  std::string line(kErrorPrefix);
  line.append(kErrorCode).append(" ").append(message).append("\n");
  fs::File out = fs::OpenFile(path, "wb");
  bool ok = out != nullptr && std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
  // fclose's result counts because buffered bytes are written on close; release hands the stream
  // to fclose so it is not closed twice.
  if (out != nullptr && std::fclose(out.release()) != 0)
    ok = false;
  // A partly written file is removed, so a caller gets either a whole error file or an empty path.
  if (!ok) {
    fs::DeleteFile(path);
    return std::string();
  }
  return path;
}

ResponseWriter::ResponseWriter(StreamSocket& socket) : socket_(socket) {}

bool ResponseWriter::Start(std::string_view path, const std::optional<std::string>& content_type,
                           std::time_t now, std::string_view extra_lines) {
  // A transfer still going on is closed first, and failed_ reflects only the new one.
  Stop();
  failed_ = false;
  stream_ = fs::OpenFile(path, "rb");
  if (stream_ == nullptr)
    return false;
  struct stat st;
  // Only a regular file's st_size can serve as Content-Length.
  if (fstat(fileno(stream_.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    stream_.reset();
    return false;
  }
  out_ = FormatHeaderBlock(now, st.st_mtim.tv_sec, static_cast<std::uint64_t>(st.st_size),
                           content_type, extra_lines);
  const std::size_t header_size = out_.size();
  // Header and first chunk share one buffer so they go out in the same sends: a 300-byte header
  // and a 1000-byte file give 1300 bytes, at_end_ is true since 1000 < 4096, and they are sent
  // without MSG_MORE.
  out_.resize(header_size + kChunkSize);
  const std::size_t got = std::fread(out_.data() + header_size, 1, kChunkSize, stream_.get());
  out_.resize(header_size + got);
  // A file of exactly 4096 bytes leaves at_end_ false; the next ReadChunk reads nothing and the
  // empty check below ends the transfer.
  at_end_ = got < kChunkSize;
  position_ = 0;
  sending_ = true;
  return true;
}

void ResponseWriter::ReadChunk() {
  out_.resize(kChunkSize);
  const std::size_t got = std::fread(out_.data(), 1, kChunkSize, stream_.get());
  out_.resize(got);
  at_end_ = got < kChunkSize;
  position_ = 0;
}

void ResponseWriter::Stop() {
  sending_ = false;
  stream_.reset();
  out_.clear();
  position_ = 0;
}

int ResponseWriter::SendNextChunk() {
  if (!sending_)
    return kNothingToSend;
  for (;;) {
    while (position_ < out_.size()) {
      std::size_t count = out_.size() - position_;
      // count comes back as the bytes the socket took, possibly fewer than offered, and position_
      // moves on by that amount.
      const int code = socket_.SendRaw(out_.data() + position_, &count, at_end_ ? 0 : MSG_MORE);
      // out_ and position_ stay as they are, so the next call resends from the first byte not
      // taken.
      if (code == kSocketWouldBlock)
        return kWouldBlock;
      if (code != 0) {
        // Set before Stop, which leaves failed_ alone, so failed() tells a failed transfer from a
        // finished one.
        failed_ = true;
        Stop();
        return kFinished;
      }
      position_ += count;
      bytes_sent_ += count;
    }
    if (at_end_) {
      Stop();
      return kFinished;
    }
    ReadChunk();
    // A read that returns nothing also ends the transfer, which covers a file whose size is an
    // exact multiple of kChunkSize.
    if (out_.empty()) {
      Stop();
      return kFinished;
    }
  }
}

}  // namespace korvex
