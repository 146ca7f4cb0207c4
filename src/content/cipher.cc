/*
 * Applies a repeating-key byte cipher and joins it to the base64 coder. Encoding enciphers first
 * and then base64-encodes. Decoding base64-decodes with zero bytes kept and then deciphers. Each
 * free function makes a fresh Cipher, Encoder or Decoder, so the key position and pending bits
 * always start at zero.
 */
#include "content/cipher.h"

#include "content/base64.h"

namespace korvex {

template <int kSign>
void Cipher::Apply(std::string_view key, std::string& text) {
  if (key.empty())
    return;
  for (char& c : text) {
    // Wrapping happens before the read, so a position left at the key's size by an earlier call
    // restarts at 0.
    if (position_ >= key.size())
      position_ = 0;
    const unsigned key_byte = static_cast<unsigned char>(key[position_++]);
    const unsigned text_byte = static_cast<unsigned char>(c);
    // Unsigned arithmetic wraps. Example: 0xF0 + 0x20 is 0x110, which masks to 0x10, and 0x10 -
    // 0x20 masks back to 0xF0.
    const unsigned sum = kSign > 0 ? text_byte + key_byte : text_byte - key_byte;
    c = static_cast<char>(static_cast<unsigned char>(sum & 0xffu));
  }
}

void Cipher::Encipher(std::string_view key, std::string& text) {
  Apply<1>(key, text);
}

void Cipher::Decipher(std::string_view key, std::string& text) {
  Apply<-1>(key, text);
}

std::string EncodeCredential(std::string_view text, std::string_view key) {
  std::string bytes(text);
  Cipher().Encipher(key, bytes);
  int column = 0;
  return Encoder().EncodeString(bytes, &column);
}

std::string DecodeCredential(std::string_view text, std::string_view key) {
  // The bytes are kept at zero because enciphered bytes can be 0.
  std::string bytes = Decoder().DecodeString(text, ZeroBytes::kKeep);
  Cipher().Decipher(key, bytes);
  return bytes;
}

std::string DecodeStoredText(std::string_view text, std::string_view key) {
  std::string bytes(text);
  Decoder().DecodeInPlace(bytes, ZeroBytes::kKeep);
  Cipher().Decipher(key, bytes);
  return bytes;
}

}  // namespace korvex
