/*
 * Keeps the address book, a line file of comma-separated entries (book, password, contact,
 * address, notes), and reads and builds its lines. The constructor hands the path and the standard
 * comment header to `lines_` and loads it. The static readers take single fields out of one line
 * and trim them to a field buffer's size. MakeEntry builds a line from separate values. It stores
 * the password through StoredPassword with the cipher key and blanks separators in the text
 * fields. Add and ReplaceAt pass the built line on to `lines_`.
 */
#include "rights/addr_book.h"

#include "core/setup.h"
#include "rights/entry_fields.h"

namespace korvex {

namespace {

// The readers return what a 255-byte field buffer holds.
constexpr std::size_t kFieldLimit = 254;

// The comment block, in the four pieces the file has always been written in;
// the last piece ends with the two example lines and an empty line.
constexpr std::string_view kHeaderPieces[] = {
    "# Address Book Settings\n#\n",
    "# Note: Lines beginning with # are comments\n#\n# This file lists address information for "
    "shared contacts amongst\n",
    "# all the Korvex users and address information on a per-account basis\n# Each entry in this "
    "file must take the following form and must not\n# exceed a single line of text.\n#\n# "
    "Address Book Name, Password, Real Name, email address, Optional Information\n#\n# This file "
    "contains global and personal entries.  Global entries\n",
    "# use the word \"Global\" for the Address Book Name and Password\n# fields while personal "
    "entries use an account's name and password\n# in those fields.\n#\n# Examples:\n#\n",
    "# Global, Global, Help Desk, helpdesk@example.com, Questions about your account\n"
    "# jdoe, Password, Sam Example, sam@example.org, A friend from the book club\n"
    "\n",
};

// Blanks are trimmed before the cut, so the limit counts only the kept text.
std::string Field(std::string_view text) {
  return std::string(TrimBlanks(text).substr(0, kFieldLimit));
}

// A value as an entry stores it: the characters that would end the field or
// the line become blanks.
std::string EntryValue(std::string_view value) {
  // Example: contact "Smith, J" is stored as "Smith  J", so it cannot be split into two fields.
  std::string out(value);
  for (char& c : out) {
    if (c == ',' || c == '\r' || c == '\n')
      c = ' ';
  }
  return out;
}

}  // namespace

const std::string& AddrBook::Header() {
  // The pieces are joined once, on the first call, and the same string is returned afterwards.
  static const std::string header = [] {
    std::string text;
    for (std::string_view piece : kHeaderPieces)
      text += piece;
    return text;
  }();
  return header;
}

AddrBook::AddrBook(std::string path, std::string cipher_key)
    : lines_(std::move(path), Header()), cipher_key_(std::move(cipher_key)) {
  // The file is loaded here, so every reader below sees its lines right after construction.
  lines_.Load();
}

AddrBook::AddrBook(const Setup& setup)
    : AddrBook(setup.DataFilePath(setup.GetAddressBookFile()), setup.GetCipherKey()) {}

std::string AddrBook::ContactOf(std::string_view line) {
  return Field(UpToFirstComma(AfterComma(line, 2)));
}

std::string AddrBook::AddressOf(std::string_view line) {
  return Field(UpToLastComma(AfterComma(line, 3)));
}

std::string AddrBook::NotesOf(std::string_view line) {
  return Field(AfterComma(line, 4));
}

std::string AddrBook::DisplayFormOf(std::string_view line) {
  return (ContactOf(line) + " <" + AddressOf(line) + ">").substr(0, kFieldLimit);
}

bool AddrBook::IsGlobal(std::size_t index) const {
  return IsGlobalEntry(Line(index));
}

bool AddrBook::BelongsTo(std::size_t index, std::string_view user_name,
                         std::string_view password) const {
  return EntryBelongsTo(Line(index), user_name, password, cipher_key_);
}

std::optional<std::string> AddrBook::MakeEntry(std::string_view book, std::string_view password,
                                               std::string_view contact, std::string_view address,
                                               std::string_view notes) const {
  // An entry needs an address; without one no line is built.
  if (address.empty())
    return std::nullopt;
  std::string entry(book);
  // The fields follow the book name in file order, each one preceded by the separator.
  for (const std::string& field : {StoredPassword(password, cipher_key_), EntryValue(contact),
                                   EntryValue(address), EntryValue(notes)}) {
    entry += kFieldSeparator;
    entry += field;
  }
  return entry;
}

bool AddrBook::Add(std::string_view book, std::string_view password, std::string_view contact,
                   std::string_view address, std::string_view notes) {
  std::optional<std::string> entry = MakeEntry(book, password, contact, address, notes);
  // When no entry can be built, the short-circuit returns false and the file is left unchanged.
  return entry && lines_.Append(std::move(*entry));
}

bool AddrBook::ReplaceAt(std::size_t index, std::string_view book, std::string_view password,
                         std::string_view contact, std::string_view address,
                         std::string_view notes) {
  return lines_.ReplaceAt(index, MakeEntry(book, password, contact, address, notes));
}

}  // namespace korvex
