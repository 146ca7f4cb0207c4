/*
 * Tests of Cipher, which adds the key's bytes to the text modulo 256 and starts the key over when
 * it runs out. Decipher undoes this, and one Cipher object keeps its place in the key from one
 * call to the next. The credential functions are base64 of the cipher text: DecodeCredential reads
 * only the first line, while DecodeStoredText reads across lines. Bytes that encipher to zero must
 * survive all of these forms.
 */
#include "content/cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

// A fresh Cipher, so the key starts at its first byte.
std::string Enciphered(std::string_view key, std::string text) {
  Cipher().Encipher(key, text);
  return text;
}

TEST(CipherTest, BuiltInKeyIsPlainPrintableText) {
  for (char c : kBuiltInCipherKey) {
    EXPECT_TRUE(c > ' ' && c < 0x7f && c != '"' && c != '\\') << static_cast<int>(c);
  }
}

TEST(CipherTest, AddsKeyBytesModulo256AndRepeatsTheKey) {
  // The key bytes 1 and 2 alternate: 'a'+1='b', 'b'+2='d', 'c'+1='d', 'd'+2='f', 'e'+1='f'.
  EXPECT_EQ(Enciphered("\x01\x02", "abcde"), "bddff");
  // 0xff+2 wraps to 0x01 and 0xfe+2 wraps to 0.
  EXPECT_EQ(Enciphered("\x02", "\xff\xfe"), std::string("\x01\0", 2));
}

TEST(CipherTest, DecipherInvertsWhateverTheKeyLength) {
  const std::string text = "PopPassword=s3cr\xe9t & more\x80\xff";
  for (std::string_view key : {std::string_view("k"), std::string_view("0123456789"),
                               kBuiltInCipherKey.substr(0, text.size()), kBuiltInCipherKey}) {
    std::string scrambled = Enciphered(key, text);
    EXPECT_NE(scrambled, text);
    Cipher().Decipher(key, scrambled);
    EXPECT_EQ(scrambled, text) << "key length " << key.size();
  }
}

TEST(CipherTest, KeyPositionCarriesAcrossCalls) {
  const std::string_view key = "key";
  Cipher cipher;
  std::string first = "ab";
  std::string second = "cde";
  cipher.Encipher(key, first);
  cipher.Encipher(key, second);
  // The second call continues at key position 2, so enciphering in two pieces matches enciphering
  // in one.
  EXPECT_EQ(first + second, Enciphered(key, "abcde"));
}

TEST(CipherTest, EmptyKeyOrTextChangesNothing) {
  EXPECT_EQ(Enciphered("", "plain"), "plain");
  std::string text = "plain";
  Cipher().Decipher("", text);
  EXPECT_EQ(text, "plain");

  EXPECT_EQ(Enciphered(kBuiltInCipherKey, ""), "");
  EXPECT_EQ(EncodeCredential("", kBuiltInCipherKey), "");
  EXPECT_EQ(DecodeCredential("", kBuiltInCipherKey), "");
  EXPECT_EQ(DecodeStoredText("", kBuiltInCipherKey), "");
}

TEST(CredentialTest, IsBase64OfTheCipherText) {
  // 'a'+1 is 'b', and "b" in base64 is "Yg==".
  EXPECT_EQ(EncodeCredential("a", "\x01"), "Yg==");  // "b"
  EXPECT_EQ(DecodeCredential("Yg==", "\x01"), "a");
}

TEST(CredentialTest, ShortTextsRoundTripOnOneLine) {
  std::string text;
  for (int length = 0; length <= 45; ++length) {
    const std::string encoded = EncodeCredential(text, kBuiltInCipherKey);
    // From 43 bytes on, padding included, the 60th character completes the
    // line, so CR LF follows it; nothing else breaks it.
    const std::size_t line_length = (text.size() + 2) / 3 * 4;
    EXPECT_EQ(encoded.size(), line_length == 60 ? 62u : line_length);
    const std::string line = encoded.substr(0, line_length);
    EXPECT_EQ(line.find_first_of("\r\n$"), std::string::npos) << encoded;
    EXPECT_EQ(DecodeCredential(encoded, kBuiltInCipherKey), text);
    // Each next byte is a printable character chosen from the 95 that start at ' '.
    text.push_back(static_cast<char>(' ' + (length * 7) % 95));
  }
}

TEST(CredentialTest, LongTextsBreakEverySixtyCharacters) {
  const std::string text =
      "id=12&Action=Read&Message=KX000123.MSG&PopUserName=someone&PopPassword=secret&Folder=Sent";
  const std::string encoded = EncodeCredential(text, kBuiltInCipherKey);
  ASSERT_GT(encoded.size(), 62u);
  EXPECT_EQ(encoded.substr(60, 2), "\r\n");

  // Only the first line is read; without its line breaks the whole text is.
  EXPECT_EQ(DecodeCredential(encoded, kBuiltInCipherKey), text.substr(0, 45));
  std::string joined = encoded;
  std::erase(joined, '\r');
  std::erase(joined, '\n');
  EXPECT_EQ(DecodeCredential(joined, kBuiltInCipherKey), text);
  EXPECT_EQ(DecodeStoredText(encoded, kBuiltInCipherKey), text);
}

// Plain bytes of 128 and above can encipher to 0; such a byte must survive
// the base64 forms rather than vanish or cut the text short.
TEST(CredentialTest, EncipheredZeroBytesSurvive) {
  const std::string_view key = kBuiltInCipherKey;
  std::string text = "name\xe9";
  for (std::size_t i : {std::size_t{1}, std::size_t{3}, std::size_t{5}}) {
    // Each chosen byte is 256 minus the key byte at its position, so their sum modulo 256 is 0.
    text[i] = static_cast<char>(256 - static_cast<unsigned char>(key[i]));
  }
  const std::string scrambled = Enciphered(key, text);
  ASSERT_EQ(scrambled[1], '\0');
  ASSERT_EQ(scrambled[5], '\0');

  EXPECT_EQ(DecodeCredential(EncodeCredential(text, key), key), text);

  // A stored message spanning many lines, with such bytes throughout.
  std::string message;
  for (std::size_t i = 0; i < 1000; ++i) {
    // Every third byte enciphers to 0; the rest are lower-case letters.
    message.push_back(i % 3 == 0
                          ? static_cast<char>(256 - static_cast<unsigned char>(key[i % key.size()]))
                          : static_cast<char>('a' + i % 26));
  }
  EXPECT_EQ(DecodeStoredText(EncodeCredential(message, key), key), message);
}

}  // namespace
}  // namespace korvex
