/*
 * Feeds arriving request bytes through a header-line phase, then a body phase, then done. Consume
 * cuts the bytes at LF, collecting a partial line in partial_line_, and hands each complete line
 * to TakeHeaderLine, which notes the form kind, boundary markers and Content-Length. The first
 * empty line calls EndHeaderBlock, which checks the declared length against the limit and switches
 * to body counting. ConsumeBody then decides completeness by the closing marker search or by the
 * byte count.
 */
#include "http/request_reader.h"

#include <limits>

#include "platform/ascii.h"

namespace korvex {

namespace {

constexpr std::string_view kMultipartPrefix = "Content-Type: multipart/form-data;";
constexpr std::string_view kUrlEncodedLine = "Content-Type: application/x-www-form-urlencoded";
constexpr std::string_view kContentLengthPrefix = "Content-Length: ";
constexpr std::string_view kRefererPrefix = "Referer:";

std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return std::string(text);
}

// The value of a decimal number with an optional sign, read up to the first
// other character, saturated to 32 bits; 0 when there are no digits.
std::int32_t ParseSignedNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
    // Saturates on overflow: "99999999999" gives 2147483647, and with a "-" sign -2147483647.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      value = std::numeric_limits<std::int32_t>::max();
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

RequestReader::RequestReader(std::uint64_t max_request_size)
    : max_request_size_(max_request_size) {}

RequestReader::State RequestReader::Consume(std::string_view bytes) {
  // Counted before any check, so bytes after completion still add to total_bytes_; the kDone test
  // comes first, so such bytes never turn a finished request into kTooLarge.
  total_bytes_ += bytes.size();
  if (phase_ == Phase::kDone) {
    if (headers_done_)
      body_bytes_ += bytes.size();
    return state_;
  }
  if (max_request_size_ != 0 && total_bytes_ > max_request_size_) {
    phase_ = Phase::kDone;
    state_ = State::kTooLarge;
    return state_;
  }

  while (phase_ == Phase::kHeaderLine && !bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    // The LF, the CR and an unfinished line all count toward header_bytes_, so a line that never
    // ends still reaches kMaxHeaderBlock.
    std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
    header_bytes_ += take;
    if (header_bytes_ > kMaxHeaderBlock) {
      phase_ = Phase::kDone;
      state_ = State::kHeaderTooLarge;
      return state_;
    }
    if (lf == std::string_view::npos) {
      partial_line_.append(bytes);
      return state_;
    }
    partial_line_.append(bytes.substr(0, lf));
    bytes.remove_prefix(take);
    std::string line = std::move(partial_line_);
    // A moved-from string has no guaranteed contents, so it is cleared before the next line
    // collects in it.
    partial_line_.clear();
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty()) {
      // Bytes left in this piece after the empty line reach ConsumeBody below, because the loop
      // ends once phase_ is no longer kHeaderLine.
      EndHeaderBlock();
    } else {
      TakeHeaderLine(std::move(line));
    }
  }
  if (phase_ == Phase::kBody)
    ConsumeBody(bytes);
  return state_;
}

void RequestReader::TakeHeaderLine(std::string line) {
  if (StartsWithIgnoringCase(line, kMultipartPrefix)) {
    is_multipart_ = true;
    // The boundary is everything after the first "=", blanks trimmed: "...; boundary=xyz" gives
    // markers "--xyz" and "--xyz--".
    std::size_t equals = line.find('=');
    std::string boundary = equals == std::string::npos
                               ? std::string()
                               : TrimBlanks(std::string_view(line).substr(equals + 1));
    boundary_marker_ = "--" + boundary;
    closing_marker_ = "--" + boundary + "--";
    closing_search_ = MarkerSearch(closing_marker_);
  } else if (EqualsIgnoringCase(line, kUrlEncodedLine)) {
    is_url_encoded_ = true;
  } else if (StartsWithIgnoringCase(line, kContentLengthPrefix)) {
    std::string_view number = std::string_view(line).substr(line.find(':') + 1);
    while (!number.empty() && number.front() == ' ')
      number.remove_prefix(1);
    // A missing, negative or unreadable length gives 0 or less, which ConsumeBody takes as
    // complete as soon as the header block ends.
    content_length_ = ParseSignedNumber(number);
  }
  header_lines_.push_back(std::move(line));
}

void RequestReader::EndHeaderBlock() {
  headers_done_ = true;
  phase_ = Phase::kBody;
  // Only a positive declared length is compared with the limit; received bytes are checked
  // separately in Consume.
  if (max_request_size_ != 0 && content_length_ > 0 &&
      static_cast<std::uint64_t>(content_length_) > max_request_size_) {
    phase_ = Phase::kDone;
    state_ = State::kTooLarge;
  }
}

void RequestReader::ConsumeBody(std::string_view bytes) {
  body_bytes_ += bytes.size();
  bool complete = false;
  if (is_multipart_) {
    // The search keeps its state between calls, so a closing marker split across pieces is still
    // found.
    complete = closing_search_.Feed(bytes) != std::string_view::npos;
  } else {
    // ConsumeBody also runs with no bytes left after the empty line, so a GET without
    // Content-Length completes on the same call.
    complete = content_length_ <= 0 || body_bytes_ >= static_cast<std::uint64_t>(content_length_);
  }
  if (complete) {
    phase_ = Phase::kDone;
    state_ = State::kComplete;
  }
}

std::string LogSafeHeaderLine(std::string_view line, bool is_request_line) {
  std::string safe(line);
  // "GET /a?x=1 HTTP/1.0" becomes "GET /a?... HTTP/1.0".
  if (is_request_line || StartsWithIgnoringCase(line, kRefererPrefix)) {
    std::size_t question = safe.find('?');
    if (question != std::string::npos) {
      std::size_t url_end = safe.find(' ', question);
      if (url_end == std::string::npos)
        url_end = safe.size();
      safe.replace(question + 1, url_end - question - 1, "...");
    }
  }
  for (char& c : safe) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      c = ' ';
  }
  return safe;
}

}  // namespace korvex
