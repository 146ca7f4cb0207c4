/*
 * Implements field lookup and percent decoding over caller-owned text, and the URL-encoded body
 * reader, which reads the spooled request line by line, skips the header block and joins the body
 * lines.
 */
#include "http/form_data.h"

#include <algorithm>

namespace korvex {

namespace {

int HexValue(char c) {
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - '0';
}

// The next whole line of `in` including its LF, if any; false at the end.
bool ReadLine(std::FILE* in, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(in)) != EOF) {
    line->push_back(static_cast<char>(c));
    if (c == '\n')
      break;
  }
  // A last line without LF still counts; only an exhausted stream gives false.
  return !line->empty();
}

void StripLineEnd(std::string* line) {
  if (!line->empty() && line->back() == '\n')
    line->pop_back();
  if (!line->empty() && line->back() == '\r')
    line->pop_back();
}

}  // namespace

std::string GetField(std::string_view text, std::string_view key, std::size_t max_length,
                     bool stop_at_buttons) {
  std::size_t found = text.find(key);
  if (key.empty() || found == std::string_view::npos)
    return std::string();
  std::string_view value = text.substr(found + key.size());
  // The length limit applies before the cut, so a long value is truncated even when no '&' follows
  // it.
  value = value.substr(0, std::min(value.size(), max_length));
  if (!stop_at_buttons) {
    value = value.substr(0, value.find('&'));
  } else {
    // Each button name cuts what is left, so the value ends at the earliest button name present.
    for (std::string_view button : kButtonFields)
      value = value.substr(0, value.find(button));
  }
  return std::string(value);
}

void UrlDecode(std::string& text, bool plus_to_space) {
  std::size_t out = 0;
  // out never passes in, so decoding in place never overwrites input not yet read.
  for (std::size_t in = 0; in < text.size(); ++out) {
    const char c = text[in];
    // Two characters must follow: in "a%4" the '%' at index 1 fails 1 + 2 < 3 and is copied as it
    // is.
    if (c == '%' && in + 2 < text.size()) {
      text[out] = static_cast<char>((HexValue(text[in + 1]) * 16 + HexValue(text[in + 2])) & 0xFF);
      in += 3;
    } else {
      text[out] = (plus_to_space && c == '+') ? ' ' : c;
      ++in;
    }
  }
  text.resize(out);
}

void ParseUrlEncoded(std::FILE* spool, std::string* form_data) {
  if (spool == nullptr)
    return;
  std::string line;
  bool found_empty_line = false;
  while (ReadLine(spool, &line)) {
    StripLineEnd(&line);
    if (line.empty()) {
      found_empty_line = true;
      break;
    }
  }
  if (!found_empty_line)
    return;
  std::string joined;
  while (ReadLine(spool, &line)) {
    StripLineEnd(&line);
    joined += line;
  }
  *form_data = std::move(joined);
}

}  // namespace korvex
