/*
 * Implements the common response library on top of a LineDatabase: it reads the Tag and Response
 * fields of an entry line, checks ownership through the shared entry-field helpers, and builds new
 * entry lines. MakeEntry is the one place an entry is shaped. Add appends its result. ReplaceAt
 * hands it, or nullopt, to LineDatabase::ReplaceAt, which removes the old line and appends the new
 * one in a single save. The header is joined once and given to the LineDatabase, which writes it
 * at the top of each save.
 */
#include "rights/common_responses.h"

#include "core/setup.h"
#include "rights/entry_fields.h"

namespace korvex {

namespace {

// The readers return what a 5001-byte field buffer holds.
constexpr std::size_t kFieldLimit = 5000;

// The comment block, in the four pieces the file has always been written in;
// the last piece ends with the personal example line and an empty line.
constexpr std::string_view kHeaderPieces[] = {
    "# Common Response Database\n#\n",
    "# Note: Lines beginning with # are comments\n#\n# This file lists all the common responses "
    "that are shared globally amongst\n",
    "# all the Korvex users and common responses on a per-account basis.  Each\n# entry in this "
    "file must take the following form and must not exceed a\n# single line of text in this "
    "file.  Manually adding entries into this file\n# is possible but use the macro %0D in place "
    "of a carriage return and the\n# macro %0A in place of linefeeds.\n#\n# Response Library "
    "Name, Password, Tag, Response\n#\n# This file contains both global and personal entries.  "
    "Global entries\n",
    "# use the word \"Global\" for the Response Library Name and Password\n# fields while "
    "personal entries use an account's name and password\n# in those fields.\n#\n# "
    "Examples:\n#\n# Global, Global, Can't do that, Thank you for asking that question.%0D%0AI'm "
    "sorry to report that there's no way to do that in the current version of the "
    "software%0D%0A\n",
    "# jdoe, Password, Signature, Best regards%0D%0AJane Doe%0D%0AExample Company%0D%0A\n"
    "\n",
};

// Trims first and then cuts, so surrounding blanks do not count toward the limit: "  Hi  " gives
// "Hi".
std::string Field(std::string_view text) {
  return std::string(TrimBlanks(text).substr(0, kFieldLimit));
}

// A tag or response as an entry stores it: commas become blanks and line
// breaks become their macros.
std::string EntryValue(std::string_view value) {
  std::string out(value);
  // Commas go first. The macro texts hold no comma, so the order of the three passes does not
  // matter. "a,b\r\n" becomes "a b%0D%0A".
  ReplaceEvery(out, ',', " ");
  ReplaceEvery(out, '\r', "%0D");
  ReplaceEvery(out, '\n', "%0A");
  return out;
}

}  // namespace

const std::string& CommonResponses::Header() {
  // A function-local static, so the pieces are joined in order on the first call only, and every
  // later call returns the same string.
  static const std::string header = [] {
    std::string text;
    for (std::string_view piece : kHeaderPieces)
      text += piece;
    return text;
  }();
  return header;
}

CommonResponses::CommonResponses(std::string path, std::string cipher_key)
    : lines_(std::move(path), Header()), cipher_key_(std::move(cipher_key)) {
  // The result is ignored. An existing file that cannot be read leaves an empty list, and the
  // LineDatabase then refuses changes.
  lines_.Load();
}

CommonResponses::CommonResponses(const Setup& setup)
    : CommonResponses(setup.DataFilePath(setup.GetCommonResponseFile()), setup.GetCipherKey()) {}

std::string CommonResponses::TagOf(std::string_view line) {
  // In "Global, Global, Greet, Hello there" the text after the second comma is " Greet, Hello
  // there". Cutting at the last comma leaves " Greet", which trims to "Greet". A hand-written
  // response that still holds a comma makes the tag run up to that comma.
  return Field(UpToLastComma(AfterComma(line, 2)));
}

std::string CommonResponses::ResponseOf(std::string_view line) {
  // The macros stay in the result; turning them back into line breaks is left to the caller.
  return Field(AfterComma(line, 3));
}

bool CommonResponses::IsGlobal(std::size_t index) const {
  return IsGlobalEntry(Line(index));
}

bool CommonResponses::BelongsTo(std::size_t index, std::string_view user_name,
                                std::string_view password) const {
  return EntryBelongsTo(Line(index), user_name, password, cipher_key_);
}

std::optional<std::string> CommonResponses::MakeEntry(std::string_view library,
                                                      std::string_view password,
                                                      std::string_view tag,
                                                      std::string_view response) const {
  // The test is on the raw inputs, so a tag made only of blanks or commas still passes.
  if (tag.empty() || response.empty())
    return std::nullopt;
  // Gives "Global" in any case unchanged and enciphers any other password.
  const std::string stored_password = StoredPassword(password, cipher_key_);
  const std::string stored_tag = EntryValue(tag);
  const std::string stored_response = EntryValue(response);
  // Lengths are measured after macro expansion, so each line break counts as three characters. The
  // three ", " separators are not in the sum. The largest accepted sum, 4990, gives a
  // 4996-character line.
  if (library.size() + stored_password.size() + stored_tag.size() + stored_response.size() >=
      kMaxEntryFields) {
    return std::nullopt;
  }
  // The library is used as given. The other fields follow, each preceded by ", ".
  std::string entry(library);
  for (const std::string* field : {&stored_password, &stored_tag, &stored_response}) {
    entry += kFieldSeparator;
    entry += *field;
  }
  return entry;
}

bool CommonResponses::Add(std::string_view library, std::string_view password, std::string_view tag,
                          std::string_view response) {
  std::optional<std::string> entry = MakeEntry(library, password, tag, response);
  // Short-circuits, so no reload or save is attempted when MakeEntry refuses.
  return entry && lines_.Append(std::move(*entry));
}

bool CommonResponses::ReplaceAt(std::size_t index, std::string_view library,
                                std::string_view password, std::string_view tag,
                                std::string_view response) {
  // When MakeEntry gives nullopt, the old entry is only removed.
  return lines_.ReplaceAt(index, MakeEntry(library, password, tag, response));
}

}  // namespace korvex
