/*
 * Tests of the base64 Encoder and Decoder and of the part functions built on them. They cover the
 * standard vectors, line breaks after every 60 characters with a column the caller carries between
 * calls, and zero bytes being dropped or kept. They also cover the output limits of the two string
 * decoders and the leftover bits a single Decoder keeps between calls. PartTest writes message
 * text to a temporary file, decodes or copies one part from a LineStream up to a delimiter, and
 * then reads the next piece to show where the stream was left.
 */
#include "content/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "content/line_stream.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Deterministic bytes covering all 256 values, zero included.
std::string Bytes(std::size_t n, std::uint32_t seed) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // A linear congruential step; the char cast keeps bits 16 to 23 of the state, so a given seed
    // always yields the same bytes.
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(seed >> 16));
  }
  return out;
}

// DecodeString stops at the first line feed, so encoder output must be flattened to one line
// before it can be decoded whole.
std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

// RFC 4648 test vectors.
const std::pair<std::string_view, std::string_view> kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, StandardVectorsBothWays) {
  for (const auto& [plain, encoded] : kVectors) {
    int column = 0;
    EXPECT_EQ(Encoder().EncodeString(plain, &column), encoded);
    // None of the vectors reaches 60 characters, so the column ends equal to the encoded length.
    EXPECT_EQ(column, static_cast<int>(encoded.size()));
    EXPECT_EQ(Decoder().DecodeString(encoded), plain);
  }
}

TEST(Base64Test, EncoderBreaksLinesEverySixtyCharacters) {
  const std::string bytes = Bytes(46, 1);
  int column = 0;
  // 45 bytes encode to exactly 60 characters, which fills the line: CR LF follows (62 in all) and
  // the column returns to 0.
  const std::string first = Encoder().EncodeString(bytes.substr(0, 45), &column);
  EXPECT_EQ(first.size(), 62u);
  EXPECT_EQ(first.substr(60), "\r\n");
  EXPECT_EQ(column, 0);

  column = 0;
  // 46 bytes give the same 62 characters plus one more group "xx==", so the size is 66 and the
  // column is 4.
  const std::string second = Encoder().EncodeString(bytes, &column);
  EXPECT_EQ(second.substr(0, 62), first);
  EXPECT_EQ(second.size(), 66u);
  EXPECT_EQ(second.substr(64), "==");
  EXPECT_EQ(column, 4);

  // Padding counts towards the line, and a caller's column carries on.
  column = 57;
  // From column 57, "Zg=" fills columns 57 to 59, so the line is complete and CR LF follows; the
  // final "=" then starts the next line at column 1.
  EXPECT_EQ(Encoder().EncodeString("f", &column), "Zg=\r\n=");
  EXPECT_EQ(column, 1);

  column = 17;
  // Empty input yields nothing and leaves the caller's column as it was.
  EXPECT_EQ(Encoder().EncodeString("", &column), "");
  EXPECT_EQ(column, 17);
  // A null column pointer is accepted.
  EXPECT_EQ(Encoder().EncodeString("foo", nullptr), "Zm9v");
}

TEST(Base64Test, EncoderEncodesZeroBytes) {
  int column = 0;
  EXPECT_EQ(Encoder().EncodeString(std::string("\0\0\1", 3), &column), "AAAB");
  // The column is 4 after the first call and 8 after this one, so no line break is inserted.
  EXPECT_EQ(Encoder().EncodeString(std::string("a\0", 2), &column), "YQA=");
}

TEST(Base64Test, DecodeStringSkipsForeignCharactersAndStopsAtLineFeed) {
  // Spaces, tabs, '*', a mid-text '=' and CR are all skipped, and the remaining characters still
  // decode to "foobar".
  EXPECT_EQ(Decoder().DecodeString("Zm 9v\tYm=F*y\r"), "foobar");
  // A line feed ends DecodeString, so "YmFy" after it is never read.
  EXPECT_EQ(Decoder().DecodeString("Zm9v\nYmFy"), "foo");
  EXPECT_EQ(Decoder().DecodeString("\nZm9v"), "");
  EXPECT_EQ(Decoder().DecodeString("!!!"), "");
}

TEST(Base64Test, DecodeInPlaceReadsAcrossLines) {
  std::string text = "Zm9v\r\nYmFy\r\n";
  // Unlike DecodeString, DecodeInPlace continues past CR LF.
  Decoder().DecodeInPlace(text);
  EXPECT_EQ(text, "foobar");
}

TEST(Base64Test, ZeroBytesDroppedOrKept) {
  // "AAAAZm9vAA==" is 0 0 0 'f' 'o' 'o' 0.
  const std::string encoded = "AAAAZm9vAA==";
  const std::string with_zeros("\0\0\0foo\0", 7);
  // By default zero bytes are left out of the result; ZeroBytes::kKeep keeps them, and both
  // decoders behave the same way.
  EXPECT_EQ(Decoder().DecodeString(encoded), "foo");
  EXPECT_EQ(Decoder().DecodeString(encoded, ZeroBytes::kKeep), with_zeros);

  std::string text = encoded;
  Decoder().DecodeInPlace(text);
  EXPECT_EQ(text, "foo");
  text = encoded;
  Decoder().DecodeInPlace(text, ZeroBytes::kKeep);
  EXPECT_EQ(text, with_zeros);
}

TEST(Base64Test, DecodersStopAtTheirLimits) {
  const std::string data = Bytes(9000, 7);
  const std::string encoded = Encoder().EncodeString(data, nullptr);

  // DecodeString yields at most 500 bytes; the line breaks are removed so that the limit, and not
  // the first line feed, is what stops it.
  EXPECT_EQ(Decoder().DecodeString(WithoutLineBreaks(encoded), ZeroBytes::kKeep),
            data.substr(0, 500));

  std::string text = encoded;
  Decoder().DecodeInPlace(text, ZeroBytes::kKeep);
  // DecodeInPlace yields at most 8191 bytes.
  EXPECT_EQ(text, data.substr(0, 8191));

  // The limit counts bytes produced, not bytes decoded: dropped zeros make
  // room for more.
  std::string spaced;
  // This builds 1200 bytes, half of them zeros; dropping the zeros leaves 600 'x's, and the limit
  // cuts those to 500.
  for (int i = 0; i < 600; ++i)
    spaced += std::string("x\0", 2);
  const std::string decoded =
      Decoder().DecodeString(WithoutLineBreaks(Encoder().EncodeString(spaced, nullptr)));
  EXPECT_EQ(decoded, std::string(500, 'x'));
}

TEST(Base64Test, PendingBitsCarryAcrossCalls) {
  Decoder decoder;
  // "Zm" gives 12 bits: one byte 'f' with 4 bits left over. "9v" adds 12 more, making 16 bits,
  // which is "oo".
  EXPECT_EQ(decoder.DecodeString("Zm"), "f");
  EXPECT_EQ(decoder.DecodeString("9v"), "oo");
  std::string rest = "Ym\nFy";
  // The leftover bits from "Ym" carry through the line feed in DecodeInPlace and join with "Fy".
  decoder.DecodeInPlace(rest);
  EXPECT_EQ(rest, "bar");
}

TEST(Base64Test, RoundTripsEveryLengthAndStartColumn) {
  for (std::size_t n = 0; n < 200; ++n) {
    const std::string data = Bytes(n, static_cast<std::uint32_t>(n));
    // Starting at column n % 60 puts the line breaks at a different offset for each length; kKeep
    // is needed because the data contains zeros.
    int column = static_cast<int>(n % 60);
    std::string text = Encoder().EncodeString(data, &column);
    Decoder().DecodeInPlace(text, ZeroBytes::kKeep);
    ASSERT_EQ(text, data) << "length " << n;
  }
}

// A message file with a base64 part body followed by further parts; the
// part functions must stop at the delimiter and leave the stream there.
class PartTest : public ::testing::Test {
 protected:
  LineStream Open(const std::string& contents) {
    dir_.Write("message.txt", contents);
    // A failed open is reported by the EXPECT, but the function still goes on to dereference the
    // optional.
    std::optional<LineStream> in = LineStream::Open(dir_.File("message.txt"));
    EXPECT_TRUE(in.has_value());
    return std::move(*in);
  }
  static std::string Next(LineStream& in) {
    // This reads one piece of up to 254 characters, which shows what the stream will yield next.
    std::string piece;
    in.ReadPiece(254, &piece);
    return piece;
  }

  TempDir dir_;
};

// Standard MIME lines: 76 characters and CR LF.
std::string MimeLines(const std::string& data) {
  // The encoder's 60-character lines are re-flowed into 76-character lines.
  const std::string flat = WithoutLineBreaks(Encoder().EncodeString(data, nullptr));
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76)
    out += flat.substr(i, 76) + "\r\n";
  return out;
}

TEST_F(PartTest, DecodesBinaryPartUpToDelimiter) {
  const std::string data = Bytes(1000, 3);
  // The data contains a zero byte, so the matching output shows that the part decoder keeps zeros.
  ASSERT_NE(data.find('\0'), std::string::npos);
  LineStream in = Open(MimeLines(data) + "\r\n--BoUnDaRy42\r\nContent-Type: text/plain\r\n");

  // The delimiter matches ignoring case, and the blank line before it adds nothing to the output.
  ASSERT_TRUE(Decoder().DecodePartToFile(in, dir_.File("out.bin"), "--boundary42"));
  EXPECT_EQ(dir_.Read("out.bin"), data);
  EXPECT_EQ(Next(in), "--BoUnDaRy42\r\n");
}

TEST_F(PartTest, LongLinesFormOneBitStream) {
  // 150 bytes in a single 200-character line: read as 79 + 79 + 42 + CR LF,
  // with the pieces' bits joining up.
  const std::string data = Bytes(150, 5);
  // 150 bytes encode to 200 characters with no break, followed by a single CR LF.
  LineStream in = Open(WithoutLineBreaks(Encoder().EncodeString(data, nullptr)) + "\r\n");
  ASSERT_TRUE(Decoder().DecodePartToFile(in, dir_.File("out.bin"), "--b"));
  EXPECT_EQ(dir_.Read("out.bin"), data);
}

TEST_F(PartTest, ForeignCharacterEndsTheLineAndDropsPendingBits) {
  LineStream in = Open(
      "Zm9v YmFy\r\n"  // a space: "bar" is lost
      "YmF6Y\r\n"      // the lone Y's six bits are discarded at CR
      "Zm9v\r\n"
      "--b");
  // The output is "foo" from the first line, "baz" from the second and "foo" from the third, and
  // the stream is left on "--b", which has no line end.
  ASSERT_TRUE(Decoder().DecodePartToFile(in, dir_.File("out.bin"), "--b"));
  EXPECT_EQ(dir_.Read("out.bin"), "foobazfoo");
  EXPECT_EQ(Next(in), "--b");
}

TEST_F(PartTest, EndOfStreamEndsThePart) {
  LineStream in = Open("Zm9vYmFy\r\nYmF6");
  // With no delimiter line present, the end of the file ends the part, and the final "YmF6"
  // without a line end is still decoded.
  ASSERT_TRUE(Decoder().DecodePartToFile(in, dir_.File("out.bin"), "--b"));
  EXPECT_EQ(dir_.Read("out.bin"), "foobarbaz");

  LineStream empty_delimiter = Open("Zm9v\r\n--b\r\nYmFy\r\n");
  // An empty delimiter matches no line, so "--b" is read as data; its leading '-' ends that line
  // before any bits are kept.
  ASSERT_TRUE(Decoder().DecodePartToFile(empty_delimiter, dir_.File("all.bin"), ""));
  EXPECT_EQ(dir_.Read("all.bin"), "foobar");
}

TEST_F(PartTest, CopiesTextPartEscaped) {
  LineStream in = Open(
      "Total =3D <b>5</b> and a soft break=\r\n"
      "\r\n"
      "unix line\n"
      "--B\r\n"
      "next part\r\n");
  // The output is wrapped in <Pre> and </Pre>, '<' and '>' are escaped, quoted-printable text is
  // copied as it stands, a lone LF becomes CR LF, and the delimiter matches ignoring case.
  ASSERT_TRUE(Decoder().CopyPartAsText(in, dir_.File("out.txt"), "--b"));
  EXPECT_EQ(dir_.Read("out.txt"),
            "<Pre>Total =3D &lt;b&gt;5&lt;/b&gt; and a soft break=\r\n"
            "\r\n"
            "unix line\r\n"
            "</Pre>");
  EXPECT_EQ(Next(in), "--B\r\n");
}

TEST_F(PartTest, CopySplitsOverlongLines) {
  const std::string exact(254, 'a');
  const std::string longer(300, 'b');
  LineStream in = Open(exact + "\r\n" + longer + "\r\nlast");
  ASSERT_TRUE(Decoder().CopyPartAsText(in, dir_.File("out.txt"), "--b"));
  // A line that fills its piece exactly is still one line.
  EXPECT_EQ(dir_.Read("out.txt"), "<Pre>" + exact + "\r\n" + longer.substr(0, 254) + "\r\n" +
                                      longer.substr(254) + "\r\nlast\r\n</Pre>");
}

TEST_F(PartTest, FailsWhenOutputCannotBeCreated) {
  LineStream in = Open("Zm9v\r\n");
  const std::string unwritable = dir_.File("no/such/dir/out.bin");
  // Both functions return false when the output file cannot be created.
  EXPECT_FALSE(Decoder().DecodePartToFile(in, unwritable, "--b"));
  EXPECT_FALSE(Decoder().CopyPartAsText(in, unwritable, "--b"));
}

}  // namespace
}  // namespace korvex
