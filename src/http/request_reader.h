// RequestReader: the resumable parser that watches a request's bytes as they
// arrive and says when the request is complete.
//
// It reads the header block line by line (a line may arrive in any number
// of pieces; lines end in LF, a CR before it is dropped), notes the form
// kind, the boundary markers and the declared length from the header lines,
// and then counts the body:
//   - a multipart request is complete once its closing marker has arrived
//     (compared ignoring case; it may span pieces);
//   - any other request once the header block has ended and at least
//     Content-Length bytes have followed the empty line.
// Two limits end reception early: a header block longer than
// kMaxHeaderBlock bytes, and a request whose declared length or whose bytes
// received exceed the size limit given at construction (0: no limit).
//
// The reader keeps the header lines and a partial line only; the bytes
// themselves go to the session's spool. Single-threaded; copyable.
#ifndef KORVEX_HTTP_REQUEST_READER_H_
#define KORVEX_HTTP_REQUEST_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/marker_search.h"

namespace korvex {

class RequestReader {
 public:
  static constexpr std::size_t kMaxHeaderBlock = 64 * 1024;

  enum class State {
    kNeedMore,
    kComplete,
    // The header block grew beyond kMaxHeaderBlock before its empty line.
    kHeaderTooLarge,
    // Content-Length or the bytes received exceed the size limit.
    kTooLarge,
  };

  explicit RequestReader(std::uint64_t max_request_size = 0);

  // Takes the next bytes of the request. Once the state is no longer
  // kNeedMore, further bytes are counted but not looked at.
  State Consume(std::string_view bytes);

  State state() const { return state_; }
  bool headers_done() const { return headers_done_; }
  // Complete header lines so far, the request line first, without line ends.
  const std::vector<std::string>& header_lines() const { return header_lines_; }
  bool is_multipart() const { return is_multipart_; }
  bool is_url_encoded() const { return is_url_encoded_; }
  // "--" + boundary and "--" + boundary + "--"; empty unless multipart.
  const std::string& boundary_marker() const { return boundary_marker_; }
  const std::string& closing_marker() const { return closing_marker_; }
  std::int32_t content_length() const { return content_length_; }
  // Bytes after the header block's empty line (also those after the end of
  // the request), and bytes in all.
  std::uint64_t body_bytes() const { return body_bytes_; }
  std::uint64_t total_bytes() const { return total_bytes_; }

 private:
  // Grammar pieces, in the order the bytes arrive.
  enum class Phase {
    kHeaderLine,  // a header line up to its LF
    kBody,        // body bytes: counted, scanned for the closing marker
    kDone,        // complete or refused; bytes only counted
  };

  void TakeHeaderLine(std::string line);
  void EndHeaderBlock();
  void ConsumeBody(std::string_view bytes);

  std::uint64_t max_request_size_;
  Phase phase_ = Phase::kHeaderLine;
  State state_ = State::kNeedMore;
  std::string partial_line_;
  std::size_t header_bytes_ = 0;
  bool headers_done_ = false;
  std::vector<std::string> header_lines_;
  bool is_multipart_ = false;
  bool is_url_encoded_ = false;
  std::string boundary_marker_;
  std::string closing_marker_;
  MarkerSearch closing_search_;
  std::int32_t content_length_ = 0;
  std::uint64_t body_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
};

// A header line in the form the session log may keep: in the request line
// (`is_request_line`) and in a Referer line, everything after the first "?"
// of the URL up to the next blank is replaced by "...", since the query
// carries the enciphered credentials; every control character becomes a
// blank.
std::string LogSafeHeaderLine(std::string_view line, bool is_request_line);

}  // namespace korvex

#endif  // KORVEX_HTTP_REQUEST_READER_H_
