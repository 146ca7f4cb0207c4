// The entry-line format shared by the address book and the common response
// library: comma-separated fields written as "a, b, c", the owner in field 1
// ("Global" or a logon name) and its password in field 2 ("Global" or the
// password in the cipher's printable form, EncodeCredential).
//
// Readers take the text between separating commas and drop the blanks around
// it; a line with too few commas gives empty fields rather than failing.
// Results that view into a line live as long as the line they were read from.
// Nothing here keeps state.
#ifndef KORVEX_RIGHTS_ENTRY_FIELDS_H_
#define KORVEX_RIGHTS_ENTRY_FIELDS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// Owner and password of a global entry.
inline constexpr std::string_view kGlobalOwner = "Global";
// What separates the fields of an entry line.
inline constexpr std::string_view kFieldSeparator = ", ";

// `text` without its leading and trailing blanks.
std::string_view TrimBlanks(std::string_view text);

// The text after the n-th comma of `line` (n >= 1); empty when the line has
// fewer commas.
std::string_view AfterComma(std::string_view line, std::size_t n);
// `text` up to its first comma (all of it when there is none).
std::string_view UpToFirstComma(std::string_view text);
// `text` up to its last comma (all of it when there is none).
std::string_view UpToLastComma(std::string_view text);

// Field 1: the text before the first comma, trimmed.
std::string_view OwnerField(std::string_view line);
// Field 2: the text between the first and second comma, trimmed.
std::string_view PasswordField(std::string_view line);

// Whether fields 1 and 2 both read "Global" (any case).
bool IsGlobalEntry(std::string_view line);

// Whether the entry is `user_name`'s: field 1 equals the name and field 2,
// deciphered with `cipher_key` unless it reads "Global", equals `password`,
// both without regard to case.
bool EntryBelongsTo(std::string_view line, std::string_view user_name, std::string_view password,
                    std::string_view cipher_key);

// The password as an entry stores it: "Global" (any case) as given, any
// other text in the cipher's printable form on one line (the line breaks
// that long forms carry are left out; the decoder reads across none).
std::string StoredPassword(std::string_view password, std::string_view cipher_key);

// Replaces every occurrence of `from` in `text` by `to`.
void ReplaceEvery(std::string& text, char from, std::string_view to);

}  // namespace korvex

#endif  // KORVEX_RIGHTS_ENTRY_FIELDS_H_
