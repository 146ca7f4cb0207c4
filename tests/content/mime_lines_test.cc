/*
 * Tests ReadMessageLine, which takes a line from a LineStream without its CR LF or LF and returns
 * at most limit characters per call, so a longer line goes on in the next call. A CR is removed
 * only when an LF follows it; the stream is left at the start of the next line.
 */
#include "content/mime_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "content/line_stream.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

struct LinesCase {
  std::string_view name;
  std::string_view file;
  std::size_t limit;
  std::vector<std::string> lines;
};

TEST(MimeLinesTest, LinesAreTakenInPiecesOfTheLimit) {
  // A CR LF right after a full piece is consumed with that piece, so a line of exactly limit
  // characters gives no extra empty line, while a lone CR stays in the text.
  const LinesCase cases[] = {
      {"crlf", "ab\r\ncd\r\n", 5, {"ab", "cd"}},
      {"lf only", "ab\n\ncd", 5, {"ab", "", "cd"}},
      {"empty lines", "\r\n\r\n", 5, {"", ""}},
      {"exactly the limit", "abcde\r\nf\r\n", 5, {"abcde", "f"}},
      {"cr fills the piece", "abcd\r\nf", 5, {"abcd", "f"}},
      {"longer line", "abcdefgh\r\ni", 5, {"abcde", "fgh", "i"}},
      {"twice the limit", "abcdefghij\r\n\r\nk", 5, {"abcde", "fghij", "", "k"}},
      {"lone cr inside", "a\rb\r\n", 5, {"a\rb"}},
      {"lone cr at the limit", "abcd\rX\r\n", 5, {"abcd\r", "X"}},
      {"no final line end", "abc", 5, {"abc"}},
      {"empty file", "", 5, {}},
  };
  TempDir dir;
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("m", c.file);
    std::optional<LineStream> in = LineStream::Open(dir.File("m"));
    ASSERT_TRUE(in.has_value());
    std::vector<std::string> lines;
    std::string line;
    while (ReadMessageLine(*in, c.limit, &line))
      lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(line.empty());
  }
}

TEST(MimeLinesTest, StreamIsLeftAtTheNextLine) {
  TempDir dir;
  dir.Write("m", "abcde\r\nrest");
  std::optional<LineStream> in = LineStream::Open(dir.File("m"));
  ASSERT_TRUE(in.has_value());
  std::string line;
  ASSERT_TRUE(ReadMessageLine(*in, 5, &line));
  // 7 is past "abcde\r\n": the line end was consumed even though the line filled the limit.
  EXPECT_EQ(in->Tell(), 7);
  ASSERT_TRUE(in->ReadPiece(100, &line));
  EXPECT_EQ(line, "rest");
}

}  // namespace
}  // namespace korvex
