// The form text of a request and the helpers that read it.
//
// Form text (a session's FormData) is a flat text of name=value items. A
// URL-encoded body keeps its own form ("a=1&b=2"); a multipart body becomes
// items each led by an ampersand ("&a=1&b=2") whose values are raw: not
// URL-encoded, possibly holding "&", "=" and CR LF (multipart.h builds it).
// Fields are found by their exact name text (case matters) and decoded by
// the caller.
//
// Pure functions over caller-owned text and streams; nothing is kept.
#ifndef KORVEX_HTTP_FORM_DATA_H_
#define KORVEX_HTTP_FORM_DATA_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvex {

// Field names whose presence ends a multi-line value read with
// stop_at_buttons (the compose form's image buttons).
inline constexpr std::string_view kButtonFields[] = {"&CCButton.", "&CRButton.", "&ToButton.",
                                                     "&SendButton."};

// The text that follows the first occurrence of `key` in `text`, at most
// `max_length` characters, cut at the first "&" or, with stop_at_buttons, at
// the first of the button fields. Empty when `key` does not occur. No
// decoding is done.
std::string GetField(std::string_view text, std::string_view key, std::size_t max_length,
                     bool stop_at_buttons);

// Decodes in place, in one pass from left to right: "%" followed by two
// characters becomes the byte those two spell in hexadecimal (upper or lower
// case A to F; any other character counts as the digit its code minus '0'
// gives), and with plus_to_space every "+" of the encoded text becomes a
// blank. Decoded bytes are not looked at again, so "%2B" stays a "+". A "%"
// with fewer than two characters after it stays as it is.
void UrlDecode(std::string& text, bool plus_to_space);

// Reads a URL-encoded request from `spool` (positioned at the request's
// start): the header block up to its empty line is skipped and *form_data
// becomes every remaining line, each without its CR and LF, joined. When
// the stream has no empty line *form_data is left as it was.
void ParseUrlEncoded(std::FILE* spool, std::string* form_data);

}  // namespace korvex

#endif  // KORVEX_HTTP_FORM_DATA_H_
