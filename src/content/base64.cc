/*
 * Turns bytes into base64 text with CR LF line breaks, and base64 text back into bytes.
 * EncodeString packs each three input bytes into four alphabet characters and hands them to a
 * ColumnWriter, which breaks the line after every 60th character. The decoders map each character
 * through CharValue and pass its 6 bits to Feed, which gives out a byte each time 8 bits are
 * pending. The two part writers read the body in pieces through ReadBodyPiece, which stops at the
 * delimiter piece and seeks the stream back so the caller's multipart reader sees that piece
 * again.
 */
#include "content/base64.h"

#include <cstdio>

#include "platform/ascii.h"

namespace korvex {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character; -1 for everything else, "="
// included.
int CharValue(char c) {
  // Example: 'b' gives 1 + 26 = 27 and '5' gives 5 + 52 = 57.
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// An empty delimiter never matches, so the part then runs to the end of the stream.
bool BeginsWithDelimiter(std::string_view piece, std::string_view delimiter) {
  return !delimiter.empty() && StartsWithIgnoringCase(piece, delimiter);
}

// Reads the next piece of a part body into *piece. False at the end of the
// stream, or at a delimiter piece, in which case the stream is set back to
// its start so the caller's next read sees it again.
bool ReadBodyPiece(LineStream& in, std::size_t max_chars, std::string_view delimiter,
                   std::string* piece) {
  // The position is taken before the read so that a delimiter piece can be un-read.
  const long start = in.Tell();
  if (!in.ReadPiece(max_chars, piece))
    return false;
  if (BeginsWithDelimiter(*piece, delimiter)) {
    in.Seek(start);
    return false;
  }
  return true;
}

class ColumnWriter {
 public:
  ColumnWriter(std::string* out, int column) : out_(out), column_(column) {}

  // The column counts from the caller's starting value: starting at 58, three Puts give two
  // characters, CR LF, then one character at column 1.
  void Put(char c) {
    out_->push_back(c);
    if (++column_ >= kBase64LineLength) {
      out_->append("\r\n");
      column_ = 0;
    }
  }

  int column() const { return column_; }

 private:
  std::string* const out_;
  int column_;
};

}  // namespace

std::string Encoder::EncodeString(std::string_view bytes, int* column) {
  std::string out;
  if (bytes.empty())
    return out;
  // This is only a capacity hint: four characters for every three bytes, plus CR LF for every 45
  // bytes (one full 60-character line), plus slack for the last group.
  out.reserve(bytes.size() / 3 * 4 + bytes.size() / 45 * 2 + 8);
  ColumnWriter writer(&out, column != nullptr ? *column : 0);

  std::size_t i = 0;
  // Example: "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    writer.Put(kAlphabet[(group >> 18) & 0x3f]);
    writer.Put(kAlphabet[(group >> 12) & 0x3f]);
    writer.Put(kAlphabet[(group >> 6) & 0x3f]);
    writer.Put(kAlphabet[group & 0x3f]);
  }
  // A missing byte counts as zero. "M" gives 19 and 16, which is "TQ", plus "==". Two leftover
  // bytes give three characters plus one "=".
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    writer.Put(kAlphabet[(group >> 18) & 0x3f]);
    writer.Put(kAlphabet[(group >> 12) & 0x3f]);
    writer.Put(left == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=');
    writer.Put('=');
  }
  if (column != nullptr)
    *column = writer.column();
  return out;
}

bool Decoder::Feed(int value, std::uint8_t* byte) {
  // Fewer than 8 bits stay pending between calls, so 7 + 6 = 13 bits at most are live. The 14-bit
  // mask drops only bits that were already given out.
  accumulator_ = ((accumulator_ << 6) | static_cast<std::uint32_t>(value)) & 0x3fff;
  pending_bits_ += 6;
  if (pending_bits_ < 8)
    return false;
  // Over four characters the pending count goes 6 (no byte), 12 to 4, 10 to 2, and 8 to 0, which
  // gives three bytes.
  pending_bits_ -= 8;
  *byte = static_cast<std::uint8_t>(accumulator_ >> pending_bits_);
  accumulator_ &= (1u << pending_bits_) - 1;
  return true;
}

void Decoder::DiscardPending() {
  pending_bits_ = 0;
  accumulator_ = 0;
}

std::string Decoder::DecodeString(std::string_view text, ZeroBytes zeros) {
  std::string out;
  const std::size_t line_end = text.find('\n');
  if (line_end != std::string_view::npos)
    text = text.substr(0, line_end);
  // Skipped characters leave the pending bits alone, so "TW Fu" decodes like "TWFu". The limit is
  // checked before each character, so the output stops at exactly 500 bytes.
  for (std::size_t i = 0; i < text.size() && out.size() < kDecodeStringLimit; ++i) {
    const int value = CharValue(text[i]);
    std::uint8_t byte;
    if (value < 0 || !Feed(value, &byte))
      continue;
    // A dropped zero byte still uses up its bits; only the output skips it.
    if (byte == 0 && zeros == ZeroBytes::kDrop)
      continue;
    out.push_back(static_cast<char>(byte));
  }
  return out;
}

void Decoder::DecodeInPlace(std::string& text, ZeroBytes zeros) {
  // Four characters give three bytes, so the output never overtakes the
  // input position and the text can be rewritten from the front.
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size() && written < kDecodeInPlaceLimit; ++i) {
    const int value = CharValue(text[i]);
    std::uint8_t byte;
    if (value < 0 || !Feed(value, &byte))
      continue;
    if (byte == 0 && zeros == ZeroBytes::kDrop)
      continue;
    text[written++] = static_cast<char>(byte);
  }
  // Input left over after the limit is cut off together with the already-decoded text.
  text.resize(written);
}

bool Decoder::DecodePartToFile(LineStream& in, std::string_view output_path,
                               std::string_view delimiter) {
  fs::File out = fs::OpenFile(output_path, "wb");
  if (out == nullptr)
    return false;
  std::string piece;
  while (ReadBodyPiece(in, kPartDecodePieceLength, delimiter, &piece)) {
    for (char c : piece) {
      const int value = CharValue(c);
      // Unlike DecodeString, a stray character ends the piece. "TQ==" gives 'M' from 'T' and 'Q',
      // and its '=' then throws away the 4 leftover bits.
      if (value < 0) {
        DiscardPending();
        break;
      }
      std::uint8_t byte;
      if (Feed(value, &byte))
        std::fputc(byte, out.get());
    }
  }
  // The stream may end without a delimiter; whatever was decoded up to then stays in the file.
  return true;
}

bool Decoder::CopyPartAsText(LineStream& in, std::string_view output_path,
                             std::string_view delimiter) {
  fs::File out = fs::OpenFile(output_path, "wb");
  if (out == nullptr)
    return false;
  std::fputs("<Pre>", out.get());
  std::string piece;
  std::string line;
  bool inside_long_line = false;
  while (ReadBodyPiece(in, kPartCopyPieceLength, delimiter, &piece)) {
    // A piece without '\n' was cut at kPartCopyPieceLength in the middle of a line.
    const bool ends_line = piece.back() == '\n';
    std::string_view body = piece;
    if (ends_line)
      body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r')
      body.remove_suffix(1);
    // A line that filled a whole piece leaves only its line end for the
    // next piece; that remainder is not a line of its own.
    const bool only_line_end = inside_long_line && body.empty();
    // Example: a 254-character line gives a full piece, then "\r\n" alone, which is skipped. A
    // 260-character line leaves 6 characters plus its line end, which are written as their own
    // line.
    inside_long_line = !ends_line;
    if (only_line_end)
      continue;

    line.clear();
    for (char c : body) {
      if (c == '<') {
        line.append("&lt;");
      } else if (c == '>') {
        line.append("&gt;");
      } else {
        line.push_back(c);
      }
    }
    // Every written piece ends in CR LF, whatever its input line end was, including a bare LF or
    // none.
    line.append("\r\n");
    std::fwrite(line.data(), 1, line.size(), out.get());
  }
  std::fputs("</Pre>", out.get());
  return true;
}

}  // namespace korvex
