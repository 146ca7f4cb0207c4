/*
 * Checks RequestReader, which takes a request in pieces through Consume and returns a State after
 * each one. The state stays kNeedMore until the header block ends and the body is complete, judged
 * by Content-Length or by the multipart closing marker. It becomes kHeaderTooLarge or kTooLarge
 * once a limit is passed. The reader also exposes the header lines, the form kind, the markers and
 * byte counts. LogSafeHeaderLine is checked on its own.
 */
#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using State = RequestReader::State;

// The boundary value has blanks around it and starts with dashes; the expected marker "------AbC"
// shows the blanks trimmed and "--" put in front.
constexpr char kMultipartRequest[] =
    "POST /!Compose.Kxp HTTP/1.0\r\n"
    "Content-Type: multipart/form-data; boundary=  ----AbC  \r\n"
    "\r\n"
    "------AbC\r\n"
    "Content-Disposition: form-data; name=\"To\"\r\n"
    "\r\n"
    "bob\r\n"
    "------AbC--\r\n";

TEST(RequestReaderTest, HeaderLinesMayArriveInAnyPieces) {
  // The line ends mix CRLF and a bare LF, and header_lines must strip both.
  const std::string request = "GET /index.htm HTTP/1.0\r\nUser-Agent: test\nAccept: */*\r\n\r\n";
  // Every cut from 0 to the full length is tried; when cut equals the size, the second Consume
  // gets an empty piece and must still report kComplete.
  for (std::size_t cut = 0; cut <= request.size(); ++cut) {
    RequestReader reader;
    EXPECT_EQ(reader.Consume(request.substr(0, cut)),
              cut == request.size() ? State::kComplete : State::kNeedMore)
        << cut;
    EXPECT_EQ(reader.Consume(request.substr(cut)), State::kComplete) << cut;
    EXPECT_EQ(reader.header_lines(), (std::vector<std::string>{"GET /index.htm HTTP/1.0",
                                                               "User-Agent: test", "Accept: */*"}))
        << cut;
  }
}

TEST(RequestReaderTest, BodyCompletesAtContentLength) {
  RequestReader reader;
  // Header name and value match in any case, and the blanks before 7 are skipped.
  EXPECT_EQ(reader.Consume("POST /!Logon.Kxp HTTP/1.0\r\n"
                           "content-type: APPLICATION/X-WWW-FORM-URLENCODED\r\n"
                           "Content-Length:     7\r\n\r\n"),
            State::kNeedMore);
  EXPECT_TRUE(reader.headers_done());
  EXPECT_TRUE(reader.is_url_encoded());
  EXPECT_EQ(reader.content_length(), 7);
  // The body is counted across pieces: 4 bytes plus 3 bytes reach the declared 7.
  EXPECT_EQ(reader.Consume("a=1&"), State::kNeedMore);
  EXPECT_EQ(reader.Consume("b=2"), State::kComplete);
  EXPECT_EQ(reader.body_bytes(), 7u);
}

TEST(RequestReaderTest, FormKindIsRecognisedOnlyInItsExactForms) {
  struct Case {
    const char* line;
    bool url_encoded;
    bool multipart;
  };
  // Only the bare value counts: a charset parameter turns off URL encoding, and multipart without
  // a boundary is not recognised.
  const Case cases[] = {
      {"Content-Type: application/x-www-form-urlencoded", true, false},
      {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8", false, false},
      {"CONTENT-TYPE: Multipart/Form-Data; boundary=x", false, true},
      {"Content-Type: multipart/form-data", false, false},
  };
  for (const Case& c : cases) {
    RequestReader reader;
    reader.Consume(std::string("POST /x HTTP/1.0\r\n") + c.line + "\r\n");
    EXPECT_EQ(reader.is_url_encoded(), c.url_encoded) << c.line;
    EXPECT_EQ(reader.is_multipart(), c.multipart) << c.line;
  }
}

TEST(RequestReaderTest, MultipartCompletesAtTheClosingMarkerSplitAnywhere) {
  const std::string request = kMultipartRequest;
  const std::size_t marker_at = request.find("------AbC--");
  // The cut moves through all 11 characters of the closing marker, so the marker is split at every
  // point.
  for (std::size_t cut = marker_at; cut < marker_at + 11; ++cut) {
    RequestReader reader;
    EXPECT_EQ(reader.Consume(request.substr(0, cut)), State::kNeedMore) << cut;
    EXPECT_EQ(reader.boundary_marker(), "------AbC");
    EXPECT_EQ(reader.closing_marker(), "------AbC--");
    EXPECT_EQ(reader.Consume(request.substr(cut)), State::kComplete) << cut;
  }
}

TEST(RequestReaderTest, ClosingMarkerIsComparedIgnoringCaseAndOnlyInTheBody) {
  RequestReader reader;
  // The marker in a header line does not count.
  EXPECT_EQ(reader.Consume("POST /x HTTP/1.0\r\n"
                           "Content-Type: multipart/form-data; boundary=AbC\r\n"
                           "X-Note: --AbC--\r\n\r\n"),
            State::kNeedMore);
  // The closing marker arrives as "--a", "BC-" and "-\r\n" and is matched in a different case.
  EXPECT_EQ(reader.Consume("--AbC\r\n--a"), State::kNeedMore);
  EXPECT_EQ(reader.Consume("BC-"), State::kNeedMore);
  EXPECT_EQ(reader.Consume("-\r\n"), State::kComplete);
}

TEST(RequestReaderTest, HeaderBlockOverTheLimitIsRefused) {
  RequestReader reader;
  const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
  State state = reader.Consume("GET / HTTP/1.0\r\n");
  // The bound of twice the limit only stops the loop from running forever; the refusal should come
  // on the line that crosses the limit.
  while (state == State::kNeedMore && reader.total_bytes() < 2 * RequestReader::kMaxHeaderBlock)
    state = reader.Consume(line);
  EXPECT_EQ(state, State::kHeaderTooLarge);
  EXPECT_GT(reader.total_bytes(), RequestReader::kMaxHeaderBlock);
  // The total is over the limit by at most one filler line, so the check runs after each piece.
  EXPECT_LE(reader.total_bytes(), RequestReader::kMaxHeaderBlock + line.size());

  // One endless line is refused the same way.
  RequestReader endless;
  // One byte over the limit with no line end is enough to refuse.
  EXPECT_EQ(endless.Consume(std::string(RequestReader::kMaxHeaderBlock + 1, 'a')),
            State::kHeaderTooLarge);

  // Exactly at the limit is still a header block.
  RequestReader at_limit;
  std::string block = "GET / HTTP/1.0\r\nX: ";
  // The 4 subtracted bytes are the closing "\r\n\r\n", so the block is exactly kMaxHeaderBlock
  // bytes long and the limit is inclusive.
  block += std::string(RequestReader::kMaxHeaderBlock - block.size() - 4, 'y') + "\r\n\r\n";
  ASSERT_EQ(block.size(), RequestReader::kMaxHeaderBlock);
  EXPECT_EQ(at_limit.Consume(block), State::kComplete);
}

TEST(RequestReaderTest, RequestsOverTheSizeLimitAreRefused) {
  // Declared.
  RequestReader declared(1000);
  // The declared length is judged only once the header block has ended.
  EXPECT_EQ(declared.Consume("POST /x HTTP/1.0\r\nContent-Length: 1001\r\n"), State::kNeedMore);
  EXPECT_EQ(declared.Consume("\r\n"), State::kTooLarge);
  // Received, without a declared length (multipart).
  RequestReader received(1000);
  EXPECT_EQ(received.Consume("POST /x HTTP/1.0\r\n"
                             "Content-Type: multipart/form-data; boundary=b\r\n\r\n"),
            State::kNeedMore);
  State state = State::kNeedMore;
  while (state == State::kNeedMore)
    state = received.Consume(std::string(100, 'z'));
  EXPECT_EQ(state, State::kTooLarge);
  // With a limit of 1000 and pieces of 100 bytes, the refusal comes by 1100 bytes in total.
  EXPECT_LE(received.total_bytes(), 1100u);
  // Exactly at the limit is accepted; 0 means no limit.
  const std::string exact = "POST /x HTTP/1.0\r\nContent-Length: 10\r\n\r\n0123456789";
  // The limit here is the whole request size, headers included.
  EXPECT_EQ(RequestReader(exact.size()).Consume(exact), State::kComplete);
  EXPECT_EQ(RequestReader(0).Consume(exact), State::kComplete);
}

TEST(LogSafeHeaderLineTest, MasksQueriesAndControlCharacters) {
  struct Case {
    std::string line;
    bool is_request_line;
    std::string logged;
  };
  // After "?" the text up to the next blank becomes "..." in the request line and in Referer only.
  // Control characters such as tab, ESC and DEL become blanks.
  const Case cases[] = {
      {"GET /!Message.Kxp?c2VjcmV0 HTTP/1.0", true, "GET /!Message.Kxp?... HTTP/1.0"},
      {"GET /a?b?c", true, "GET /a?..."},
      {"GET /index.htm HTTP/1.0", true, "GET /index.htm HTTP/1.0"},
      {"Referer: http://host/!Message.Kxp?c2VjcmV0", false,
       "Referer: http://host/!Message.Kxp?..."},
      {"referer: http://h/?x y", false, "referer: http://h/?... y"},
      {"User-Agent: what?ever", false, "User-Agent: what?ever"},
      {"X: a\tb\x1b[2Jc\x7f", false, "X: a b [2Jc "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogSafeHeaderLine(c.line, c.is_request_line), c.logged) << c.line;
}

}  // namespace
}  // namespace korvex
