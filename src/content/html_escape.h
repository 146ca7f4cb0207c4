// Escaping of untrusted text (message headers and bodies, database entries,
// request values) for the HTML that the pages write.
//
// Element content keeps the pages' long-standing form: "<" and ">" become
// "&lt;" and "&gt;" and everything else, "&" included, passes unchanged, so
// no text can open a tag. Attribute values (always written inside double
// quotes) also have "&" and the double quote escaped, so no text can end the
// attribute or change what a character reference means.
//
// Stateless free functions; the output string is the caller's.
#ifndef KORVEX_CONTENT_HTML_ESCAPE_H_
#define KORVEX_CONTENT_HTML_ESCAPE_H_

#include <string>
#include <string_view>

namespace korvex {

// Appends `text` to *out for element content: "<" -> "&lt;", ">" -> "&gt;".
void AppendEscapedContent(std::string_view text, std::string* out);
std::string EscapeContent(std::string_view text);

// Appends `text` to *out for a double-quoted attribute value: "&" ->
// "&amp;", "<" -> "&lt;", ">" -> "&gt;", "\"" -> "&quot;".
void AppendEscapedAttribute(std::string_view text, std::string* out);
std::string EscapeAttribute(std::string_view text);

}  // namespace korvex

#endif  // KORVEX_CONTENT_HTML_ESCAPE_H_
