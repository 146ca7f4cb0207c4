/*
 * Escapes text for HTML by copying it character by character and substituting entity references
 * for markup characters. Each Escape function builds a fresh string through its matching Append
 * function. Content escaping touches only the angle brackets, while attribute escaping also covers
 * the ampersand and the double quote.
 */
#include "content/html_escape.h"

namespace korvex {

void AppendEscapedContent(std::string_view text, std::string* out) {
  for (char c : text) {
    if (c == '<') {
      out->append("&lt;");
    } else if (c == '>') {
      out->append("&gt;");
    } else {
      out->push_back(c);
    }
  }
}

std::string EscapeContent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedContent(text, &out);
  return out;
}

void AppendEscapedAttribute(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append("&quot;");
        break;
      default:
        out->push_back(c);
    }
  }
}

std::string EscapeAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedAttribute(text, &out);
  return out;
}

}  // namespace korvex
