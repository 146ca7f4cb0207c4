// Base64 (the standard alphabet A-Z a-z 0-9 + /, "=" padding) with the
// framing the rest of the program relies on: encoded text broken with CR LF
// every 60 characters, lenient decoding that skips whatever is outside the
// alphabet, fixed output limits for the string decoders, and the writers
// that turn a MIME part body into a download file.
//
// An Encoder keeps nothing between calls. A Decoder keeps the bits of a
// partly decoded byte (pending bit count and accumulator) from one call to
// the next, so one object decodes one continuous text; callers that decode
// independent texts use a fresh Decoder for each. Neither is thread-safe;
// both are cheap to construct.
#ifndef KORVEX_CONTENT_BASE64_H_
#define KORVEX_CONTENT_BASE64_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/line_stream.h"

namespace korvex {

// Output characters per encoded line; CR LF follows each full line.
inline constexpr int kBase64LineLength = 60;
// Most bytes DecodeString produces; the rest of the input is ignored.
inline constexpr std::size_t kDecodeStringLimit = 500;
// Most bytes DecodeInPlace produces; the rest of the input is ignored.
inline constexpr std::size_t kDecodeInPlaceLimit = 8191;
// Longest line piece the part decoder reads at once.
inline constexpr std::size_t kPartDecodePieceLength = 79;
// Longest line piece CopyPartAsText reads at once.
inline constexpr std::size_t kPartCopyPieceLength = 254;

class Encoder {
 public:
  // Encodes every byte of `bytes` (zero bytes included) with "=" padding.
  // `*column` is the number of characters already on the current output line;
  // whenever it reaches 60 after a character, CR LF follows and it restarts
  // at 0. Its final value is stored back so a caller may continue the text.
  // An empty input gives an empty result and leaves *column unchanged.
  // A null `column` starts at 0 and reports nothing.
  std::string EncodeString(std::string_view bytes, int* column);
};

// Whether decoded bytes of value 0 reach the output. Texts that are handed
// on as C-style strings drop them; the credential cipher, whose cipher text
// may contain 0, keeps them.
enum class ZeroBytes { kDrop, kKeep };

class Decoder {
 public:
  // Decodes `text` up to its first '\n' (or its end), skipping every
  // character outside the alphabet ("=", blanks and CR included). At most
  // kDecodeStringLimit bytes are produced; decoding stops there.
  std::string DecodeString(std::string_view text, ZeroBytes zeros = ZeroBytes::kDrop);

  // As DecodeString over the whole text ('\n' is skipped like any other
  // character outside the alphabet), producing at most kDecodeInPlaceLimit
  // bytes, which replace `text`.
  void DecodeInPlace(std::string& text, ZeroBytes zeros = ZeroBytes::kDrop);

  // Decodes a base64 part body from `in` into a new binary file at
  // `output_path` (created through the file layer, replacing an old one).
  // Pieces of up to kPartDecodePieceLength bytes are read until one that
  // begins with `delimiter` (compared over its length, ignoring ASCII case),
  // or the end of the stream; `in` is then set back to the start of that
  // delimiter piece so the caller reads it again. The pieces form one bit
  // stream; every complete byte, zero included, is written. The first
  // character outside the alphabet in a piece (a line's CR LF, "=" padding,
  // a space) ends that piece and discards the pending bits. An empty
  // delimiter matches no piece. False only when the file cannot be created.
  bool DecodePartToFile(LineStream& in, std::string_view output_path, std::string_view delimiter);

  // Copies a 7bit or quoted-printable part body from `in` into a new file at
  // `output_path` as "<Pre>" + lines + "</Pre>" (no line end after either
  // tag), each line's own line end replaced by CR LF and "<", ">" written as
  // "&lt;", "&gt;"; nothing is decoded. Lines are read as pieces of up to
  // kPartCopyPieceLength bytes, so a longer line is written as several. The
  // delimiter ends the part and `in` is set back as for DecodePartToFile.
  // False only when the file cannot be created.
  bool CopyPartAsText(LineStream& in, std::string_view output_path, std::string_view delimiter);

 private:
  // Feeds one character's 6 bits. Returns true and stores *byte when a whole
  // byte became complete.
  bool Feed(int value, std::uint8_t* byte);
  void DiscardPending();

  // Decoded bits not yet turned into a byte: the low `pending_bits_` bits of
  // `accumulator_` (fewer than 8 between calls).
  int pending_bits_ = 0;
  std::uint32_t accumulator_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_CONTENT_BASE64_H_
