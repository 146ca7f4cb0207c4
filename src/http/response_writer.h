// The response writer: every answer the server gives is a file (a static
// resource, a generated page, an extracted attachment or a one-line error
// file), sent as "HTTP/1.0 200 OK", a fixed header block and the file's
// bytes in chunks of kChunkSize as the socket takes them.
//
// ResponseWriter streams one file over a session's socket. It holds one
// chunk in memory at a time; the header block travels together with the
// first chunk, and every chunk but the last is sent with MSG_MORE, so small
// answers leave in one segment without changing a byte of what the client
// receives. Would-block is a state: SendNextChunk returns kWouldBlock and
// continues where it stopped at the next call (the next write-ready report).
//
// The socket must outlive the writer. Single-threaded.
#ifndef KORVEX_HTTP_RESPONSE_WRITER_H_
#define KORVEX_HTTP_RESPONSE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace korvex {

class StreamSocket;

// Error texts answered with ReportError.
inline constexpr std::string_view kTextNotFound = "Requested URL or resource not found";
inline constexpr std::string_view kTextNotViaGet = "Requested URL not available via a GET method";
inline constexpr std::string_view kTextMethodNotSupported = "Method not supported";
inline constexpr std::string_view kTextBadRequest = "I don't understand that request";
inline constexpr std::string_view kTextNotAuthorized = "Connection Not Authorized";
inline constexpr std::string_view kTextCannotExtract = "Can't extract attachment file";
inline constexpr std::string_view kTextTooLarge = "Request too large";

// The header block for a file of `size` bytes last modified at `modified`,
// answered at `now`: in this order the status line, Date, Expires (equal to
// Date), Server, MIME-Version, Last-Modified (the C library's ctime text,
// so that line ends in LF alone), Content-Length, Content-Type when there
// is one, `extra_lines` (whole header lines, each ended by CR LF; empty for
// every answer but an attachment download), Pragma and the empty line.
std::string FormatHeaderBlock(std::time_t now, std::time_t modified, std::uint64_t size,
                              const std::optional<std::string>& content_type,
                              std::string_view extra_lines = {});

// The extra header lines of an attachment download, which keep a browser
// from running the file in the server's origin: "X-Content-Type-Options:
// nosniff" and "Content-Disposition: attachment; filename=\"<name>\"". In
// the name every control character, double quote and backslash is written
// as "_", so it cannot end the quoted name or the header line.
std::string DownloadHeaderLines(std::string_view file_name);

// Writes a new "KXP" temporary file in the work directory holding the one
// line "HTTP/1.0 404 " + message + LF, and returns its path; empty when it
// cannot be written.
std::string WriteErrorFile(std::string_view message);

class ResponseWriter {
 public:
  static constexpr std::size_t kChunkSize = 4096;

  // SendNextChunk results.
  static constexpr int kFinished = 1;
  static constexpr int kNothingToSend = 2;
  static constexpr int kWouldBlock = 10035;

  explicit ResponseWriter(StreamSocket& socket);
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // Opens the regular file at `path` (a path text), forms its header block
  // (with `content_type` and `extra_lines`, dated `now`) and reads the first
  // chunk. False, with nothing to send, when the file cannot be opened or is
  // not a regular file.
  bool Start(std::string_view path, const std::optional<std::string>& content_type, std::time_t now,
             std::string_view extra_lines = {});

  // Sends until the socket would block or the file has gone: kFinished when
  // everything has been sent or a send failed (failed() tells which),
  // kWouldBlock to be called again at the next write-ready report,
  // kNothingToSend when no transfer is going on.
  int SendNextChunk();

  // Ends a transfer early and closes the file.
  void Cancel() { Stop(); }

  bool sending() const { return sending_; }
  bool failed() const { return failed_; }
  // Bytes the socket has taken so far, header block included.
  std::uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  // Reads the next chunk into out_; sets at_end_ when the file has no more.
  void ReadChunk();
  void Stop();

  StreamSocket& socket_;
  fs::File stream_;
  std::string out_;
  std::size_t position_ = 0;
  bool sending_ = false;
  bool at_end_ = false;
  bool failed_ = false;
  std::uint64_t bytes_sent_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_HTTP_RESPONSE_WRITER_H_
