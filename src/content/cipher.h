// The credential cipher: a byte-wise additive cipher with a repeating key,
// and its printable base64 forms.
//
// It scrambles the logon name and password that every link and form carries
// back to the server, and it is the stored form of passwords in the mail
// server's user list and the rights files and of the mail server's
// encrypted stored messages. It is therefore a file format shared with the
// mail server, not a security boundary: both sides must use the same key.
//
// Texts are byte strings of explicit length. A plain byte of 128 or more can
// encipher to 0; that byte is carried like any other (the base64 forms keep
// decoded zero bytes), so no text is cut short.
//
// A Cipher holds only its key position, which advances across calls; each
// independent text takes a fresh Cipher. The free functions below do so
// themselves. Keys are borrowed for the duration of a call only.
#ifndef KORVEX_CONTENT_CIPHER_H_
#define KORVEX_CONTENT_CIPHER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// The key every use of the cipher takes unless configured otherwise.
inline constexpr std::string_view kBuiltInCipherKey =
    "IO<*tVHr%JXt3M!2wX2vj`!=GnJv.]2`F[9@i)23<8dw%L+{5$][c/sv+;_&"
    "RzN+t3:MvQeznFIP)8.itG]DkB6wwve]QXnmAku_4JV1NQHw`6p.;vN%.eiI"
    "Lj4qvV34}{.=Z&v(+9n11=>#g!N{rgj2o+[d=yTMljfvyT^y6G=h~++PYyZy"
    "X-uSS7Bx%W~!{VvOnjzjfYy{*NHRlCTjfw1;yc^5x0&7l4^AB+]b_3($u#a-"
    "Du";
static_assert(kBuiltInCipherKey.size() == 242, "the cipher key is 242 characters long");

class Cipher {
 public:
  // Adds (Encipher) or subtracts (Decipher) successive key bytes to the text
  // bytes, modulo 256, starting at the current key position and wrapping at
  // the key's end. An empty key leaves the text unchanged.
  void Encipher(std::string_view key, std::string& text);
  void Decipher(std::string_view key, std::string& text);

 private:
  template <int kSign>
  void Apply(std::string_view key, std::string& text);

  std::size_t position_ = 0;
};

// Base64 (CR LF after every 60 characters) of the enciphered text. Outputs
// of up to 60 characters, i.e. texts of up to 45 bytes, are one line.
std::string EncodeCredential(std::string_view text, std::string_view key);

// The deciphered bytes of a base64 text, decoded up to its first line feed
// (at most 500 bytes); characters outside the alphabet are skipped.
std::string DecodeCredential(std::string_view text, std::string_view key);

// As DecodeCredential over a base64 text that may span many lines (at most
// 8191 bytes), such as the body of an encrypted stored message.
std::string DecodeStoredText(std::string_view text, std::string_view key);

}  // namespace korvex

#endif  // KORVEX_CONTENT_CIPHER_H_
