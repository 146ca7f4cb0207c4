// Text helpers shared by the header, form, record and page code.
//
// Every function edits a caller-owned std::string in place (or only reads a
// view) and keeps no state. Texts are byte strings of explicit length: a zero
// byte is an ordinary character. Comparisons are byte-wise and case-exact.
//
// Several functions take a "delimiter" text but act on its first character
// only: the whole delimiter decides *whether* to act, the first character
// decides *where*. Callers almost always pass a one-character delimiter, where
// the two coincide. An empty delimiter or pattern is never found and changes
// nothing.
#ifndef KORVEX_CONTENT_TEXT_H_
#define KORVEX_CONTENT_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// When `delimiter` occurs in `text`, removes everything up to and including
// the first occurrence of delimiter[0] (which may lie before the delimiter's
// own occurrence). Otherwise leaves the text alone.
void CutThrough(std::string& text, std::string_view delimiter);

// When `delimiter` occurs in `text`, removes everything from the last
// occurrence of delimiter[0] on. Otherwise leaves the text alone.
void CutFrom(std::string& text, std::string_view delimiter);

// Removes every trailing / leading occurrence of delimiter[0].
void StripTrailing(std::string& text, std::string_view delimiter);
void StripLeading(std::string& text, std::string_view delimiter);

// When the whole `delimiter` occurs, cuts the text at its first occurrence.
void TruncateAt(std::string& text, std::string_view delimiter);

std::size_t CountChar(std::string_view text, char c);
void ReplaceChar(std::string& text, char from, char to);

// Inserts `insertion` before the character at `position`; at the end when
// `position` equals the length. A position beyond the end changes nothing.
void InsertAt(std::string& text, std::string_view insertion, std::size_t position);

// Replaces the first occurrence of `pattern` and cuts the result to
// `max_length` bytes. Returns false (text untouched) when there is none.
bool ReplaceFirst(std::string& text, std::string_view pattern, std::string_view replacement,
                  std::size_t max_length);

// Replaces every occurrence of `pattern`, scanning left to right and resuming
// after each inserted replacement, so a replacement that contains the pattern
// is not replaced again. The result is cut to `max_length` bytes, also when
// nothing was replaced; an empty pattern leaves the text untouched. Work is
// bounded by `max_length`, not by how much the replacements would grow the
// text.
void ReplaceAll(std::string& text, std::string_view pattern, std::string_view replacement,
                std::size_t max_length);

// Upper-cases the first character and every character that follows a space;
// lower-cases every other letter ("SENT.KX" -> "Sent.kx"). ASCII letters only.
void Capitalise(std::string& text);

}  // namespace korvex

#endif  // KORVEX_CONTENT_TEXT_H_
