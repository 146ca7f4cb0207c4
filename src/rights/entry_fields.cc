/*
 * Implements the field readers and the owner and password checks over comma-separated entry lines.
 * The readers return views into the caller's line and stay valid only while that line lives.
 * StoredPassword and ReplaceEvery build or change strings of their own.
 */
#include "rights/entry_fields.h"

#include <algorithm>

#include "content/cipher.h"
#include "platform/ascii.h"

namespace korvex {

std::string_view TrimBlanks(std::string_view text) {
  // Only spaces are trimmed; tabs stay. Text made only of spaces gives an empty view.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// AfterComma("a, b, c", 2) gives " c", with its leading blank kept for the caller to trim. An n of
// 0 returns the whole line.
std::string_view AfterComma(std::string_view line, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t comma = line.find(',', pos);
    if (comma == std::string_view::npos)
      return {};
    pos = comma + 1;
  }
  return line.substr(pos);
}

std::string_view UpToFirstComma(std::string_view text) {
  return text.substr(0, text.find(','));
}

std::string_view UpToLastComma(std::string_view text) {
  return text.substr(0, text.rfind(','));
}

std::string_view OwnerField(std::string_view line) {
  return TrimBlanks(UpToFirstComma(line));
}

std::string_view PasswordField(std::string_view line) {
  // A line with no comma has no field 2, so this gives empty instead of scanning further.
  if (line.find(',') == std::string_view::npos)
    return {};
  return TrimBlanks(UpToFirstComma(AfterComma(line, 1)));
}

bool IsGlobalEntry(std::string_view line) {
  return EqualsIgnoringCase(OwnerField(line), kGlobalOwner) &&
         EqualsIgnoringCase(PasswordField(line), kGlobalOwner);
}

bool EntryBelongsTo(std::string_view line, std::string_view user_name, std::string_view password,
                    std::string_view cipher_key) {
  if (!EqualsIgnoringCase(OwnerField(line), user_name))
    return false;
  const std::string_view stored = PasswordField(line);
  // A stored "Global" is compared as it stands rather than deciphered, so such an entry matches
  // only a sign-on whose password reads "Global".
  if (EqualsIgnoringCase(stored, kGlobalOwner))
    return EqualsIgnoringCase(stored, password);
  return EqualsIgnoringCase(DecodeCredential(stored, cipher_key), password);
}

std::string StoredPassword(std::string_view password, std::string_view cipher_key) {
  if (EqualsIgnoringCase(password, kGlobalOwner))
    return std::string(password);
  std::string stored = EncodeCredential(password, cipher_key);
  // Strips the CR and LF characters that the encoded form may carry, so the entry stays on one
  // line.
  stored.erase(
      std::remove_if(stored.begin(), stored.end(), [](char c) { return c == '\r' || c == '\n'; }),
      stored.end());
  return stored;
}

void ReplaceEvery(std::string& text, char from, std::string_view to) {
  // Returns early when `from` is absent, which leaves `text` untouched and skips the copy.
  if (text.find(from) == std::string::npos)
    return;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from)
      out.append(to);
    else
      out.push_back(c);
  }
  text = std::move(out);
}

}  // namespace korvex
