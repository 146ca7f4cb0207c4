// AddrBook: the address book database, "AddrBook.dat" beside the program
// ([Files] AddressBook).
//
// One entry per line, "Book, Password, Contact, Address, Notes": Book and
// Password are "Global" for a global entry, else the owning account's logon
// name and its password in the cipher's printable form. Contact, Address and
// Notes never hold a comma (nor a line break); Add turns each into a blank.
//
// Each connection builds its own AddrBook when it starts and reads the
// entries from that copy; the changes reload the file first and keep what
// other connections saved meanwhile (see LineDatabase). The field readers
// return at most 254 characters, as the pages show them.
//
// Keeps copies of the path and the cipher key. Not copyable; used on the
// server thread.
#ifndef KORVEX_RIGHTS_ADDR_BOOK_H_
#define KORVEX_RIGHTS_ADDR_BOOK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rights/line_database.h"

namespace korvex {

class Setup;

class AddrBook {
 public:
  // The comment block every save writes at the top of the file.
  static const std::string& Header();

  // Loads the file at `path`; a missing or unreadable file gives an empty
  // book. `cipher_key` enciphers and deciphers the owners' passwords.
  AddrBook(std::string path, std::string cipher_key);
  // The book named by `setup`'s [Files] AddressBook, with its cipher key.
  explicit AddrBook(const Setup& setup);
  AddrBook(const AddrBook&) = delete;
  AddrBook& operator=(const AddrBook&) = delete;

  // Reads the file again, as at construction.
  bool Reload() { return lines_.Load(); }

  std::size_t Count() const { return lines_.size(); }
  // The whole entry line; empty for an index outside the list.
  const std::string& Line(std::size_t index) const { return lines_.line(index); }

  // Field readers over the entry at `index` or over a whole line:
  //  Contact: after the second comma, up to the third;
  //  Address: after the third comma, up to the last comma of the line;
  //  Notes:   after the fourth comma;
  //  display form: "Contact <Address>".
  std::string Contact(std::size_t index) const { return ContactOf(Line(index)); }
  std::string Address(std::size_t index) const { return AddressOf(Line(index)); }
  std::string Notes(std::size_t index) const { return NotesOf(Line(index)); }
  std::string DisplayForm(std::size_t index) const { return DisplayFormOf(Line(index)); }
  static std::string ContactOf(std::string_view line);
  static std::string AddressOf(std::string_view line);
  static std::string NotesOf(std::string_view line);
  static std::string DisplayFormOf(std::string_view line);

  // Index of the first entry equal to the whole `line`, case-sensitive.
  std::optional<std::size_t> Find(std::string_view line) const { return lines_.Find(line); }
  bool Contains(std::string_view line) const { return Find(line).has_value(); }

  // Whether fields 1 and 2 both read "Global" (any case).
  bool IsGlobal(std::size_t index) const;
  // Whether the entry is `user_name`'s, signed on with `password` (both
  // compared without regard to case; the stored password deciphered).
  bool BelongsTo(std::size_t index, std::string_view user_name, std::string_view password) const;

  // The line Add would append, or nullopt when the address is empty: commas
  // and line breaks in contact, address and notes become blanks, and the
  // password is stored enciphered unless it is "Global" (any case).
  std::optional<std::string> MakeEntry(std::string_view book, std::string_view password,
                                       std::string_view contact, std::string_view address,
                                       std::string_view notes) const;

  // Appends the entry (see MakeEntry) and saves. False when the address is
  // empty or the file cannot be read or written.
  bool Add(std::string_view book, std::string_view password, std::string_view contact,
           std::string_view address, std::string_view notes);
  // Removes the first entry equal to the whole `line` and saves.
  bool Remove(std::string_view line) { return lines_.Remove(line); }
  // Removes the entry shown at `index` of this copy, if it is still there.
  bool RemoveAt(std::size_t index) { return lines_.RemoveAt(index); }
  // Removes the entry shown at `index` and appends the new entry, in one
  // save; with an empty address only removes. Nothing changes when the old
  // entry is gone.
  bool ReplaceAt(std::size_t index, std::string_view book, std::string_view password,
                 std::string_view contact, std::string_view address, std::string_view notes);

 private:
  LineDatabase lines_;
  const std::string cipher_key_;
};

}  // namespace korvex

#endif  // KORVEX_RIGHTS_ADDR_BOOK_H_
