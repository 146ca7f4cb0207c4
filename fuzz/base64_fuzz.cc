// Fuzzes the base64 decoders and the credential forms with arbitrary text,
// and checks the invariants callers rely on:
//  - no decoder exceeds its output limit, and kDrop never yields a zero byte;
//  - DecodeString is DecodeInPlace of the text before the first line feed,
//    cut to DecodeString's limit;
//  - any bytes within DecodeInPlace's limit survive EncodeString (from any
//    start column) followed by DecodeInPlace with zero bytes kept, and
//    survive the stored-text cipher form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/base64.h"
#include "content/cipher.h"

namespace {

void Check(bool ok) {
  if (!ok)
    __builtin_trap();
}

void CheckDecoders(std::string_view text) {
  using korvex::Decoder;
  using korvex::ZeroBytes;

  const std::string line_drop = Decoder().DecodeString(text, ZeroBytes::kDrop);
  const std::string line_keep = Decoder().DecodeString(text, ZeroBytes::kKeep);
  Check(line_drop.size() <= korvex::kDecodeStringLimit);
  Check(line_keep.size() <= korvex::kDecodeStringLimit);
  Check(line_drop.find('\0') == std::string::npos);

  std::string all_drop(text);
  Decoder().DecodeInPlace(all_drop, ZeroBytes::kDrop);
  std::string all_keep(text);
  Decoder().DecodeInPlace(all_keep, ZeroBytes::kKeep);
  Check(all_drop.size() <= korvex::kDecodeInPlaceLimit);
  Check(all_keep.size() <= korvex::kDecodeInPlaceLimit);
  Check(all_drop.find('\0') == std::string::npos);

  const std::string_view first_line = text.substr(0, text.find('\n'));
  for (ZeroBytes zeros : {ZeroBytes::kDrop, ZeroBytes::kKeep}) {
    std::string expected(first_line);
    Decoder().DecodeInPlace(expected, zeros);
    if (expected.size() > korvex::kDecodeStringLimit)
      expected.resize(korvex::kDecodeStringLimit);
    Check(expected == (zeros == ZeroBytes::kDrop ? line_drop : line_keep));
  }

  const std::string credential = korvex::DecodeCredential(text, korvex::kBuiltInCipherKey);
  Check(credential.size() == line_keep.size());
}

void CheckRoundTrip(std::string_view bytes) {
  if (bytes.size() > korvex::kDecodeInPlaceLimit)
    return;
  int column = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % 60;
  std::string text = korvex::Encoder().EncodeString(bytes, &column);
  Check(column >= 0 && column < 60);
  korvex::Decoder().DecodeInPlace(text, korvex::ZeroBytes::kKeep);
  Check(text == bytes);

  const std::string stored = korvex::EncodeCredential(bytes, korvex::kBuiltInCipherKey);
  Check(korvex::DecodeStoredText(stored, korvex::kBuiltInCipherKey) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckDecoders(input);
  CheckRoundTrip(input);
  return 0;
}
