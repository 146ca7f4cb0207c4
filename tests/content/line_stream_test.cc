/*
 * Exercises LineStream, a file reader that hands out pieces that each end after a newline or after
 * max_chars bytes, whichever comes first. Tell and Seek let a reader return to a remembered
 * offset, even after the end of the file was reached. A zero max_chars, a missing file or a stream
 * made from a null file reads nothing.
 */
#include "content/line_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Reads until ReadPiece reports no more pieces; the final failed call must leave the piece empty,
// so stale text never follows the last piece.
std::vector<std::string> ReadAll(LineStream& in, std::size_t max_chars) {
  std::vector<std::string> pieces;
  std::string piece;
  while (in.ReadPiece(max_chars, &piece))
    pieces.push_back(piece);
  EXPECT_TRUE(piece.empty());
  return pieces;
}

TEST(LineStreamTest, PiecesFollowFgetsBoundaries) {
  TempDir dir;
  // The explicit length of 15 keeps the embedded NUL byte, and the last expected piece shows that
  // a NUL neither ends a piece nor cuts it short.
  dir.Write("m.txt", std::string("ab\r\ncdefgh\n\nx\0z", 15));
  std::optional<LineStream> in = LineStream::Open(dir.File("m.txt"));
  ASSERT_TRUE(in.has_value());
  const std::vector<std::string> expected = {
      "ab\r\n", "cdef", "gh\n", "\n", std::string("x\0z", 3),
  };
  EXPECT_EQ(ReadAll(*in, 4), expected);
}

TEST(LineStreamTest, SeekReturnsToARememberedPiece) {
  TempDir dir;
  dir.Write("m.txt", "first\nsecond\nthird\n");
  std::optional<LineStream> in = LineStream::Open(dir.File("m.txt"));
  ASSERT_TRUE(in.has_value());
  std::string piece;
  ASSERT_TRUE(in->ReadPiece(254, &piece));
  const long second = in->Tell();
  // 6 is the byte offset just past "first\n".
  EXPECT_EQ(second, 6);
  EXPECT_EQ(ReadAll(*in, 254), (std::vector<std::string>{"second\n", "third\n"}));

  // Also after the end of the file has been reached.
  ASSERT_TRUE(in->Seek(second));
  ASSERT_TRUE(in->ReadPiece(254, &piece));
  EXPECT_EQ(piece, "second\n");
}

TEST(LineStreamTest, ZeroMaxCharsAndMissingFilesReadNothing) {
  TempDir dir;
  dir.Write("m.txt", "text\n");
  std::optional<LineStream> in = LineStream::Open(dir.File("m.txt"));
  ASSERT_TRUE(in.has_value());
  std::string piece = "stale";
  EXPECT_FALSE(in->ReadPiece(0, &piece));
  EXPECT_TRUE(piece.empty());
  EXPECT_TRUE(in->ReadPiece(254, &piece));
  EXPECT_EQ(piece, "text\n");

  EXPECT_FALSE(LineStream::Open(dir.File("missing.txt")).has_value());
  LineStream closed(nullptr);
  EXPECT_FALSE(closed.ReadPiece(10, &piece));
  EXPECT_EQ(closed.Tell(), -1);
  EXPECT_FALSE(closed.Seek(0));
}

}  // namespace
}  // namespace korvex
