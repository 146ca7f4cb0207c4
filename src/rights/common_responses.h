// CommonResponses: the common response library, "CommResp.dat" beside the
// program ([Files] CommonResponse).
//
// One entry per line, "Library, Password, Tag, Response": Library and
// Password are "Global" for a global entry, else the owning account's logon
// name and its password in the cipher's printable form. Tag and Response hold
// no comma (Add turns each into a blank) and store every carriage return as
// "%0D" and every line feed as "%0A", so an entry stays on one line; the
// pages URL-decode the text, which turns the macros back into line breaks.
//
// Each connection builds its own CommonResponses when it starts; the pages
// address entries by their index in that copy, and the changes reload the
// file first and act on the entry the copy holds at that index (see
// LineDatabase). The field readers return at most 5000 characters.
//
// Keeps copies of the path and the cipher key. Not copyable; used on the
// server thread.
#ifndef KORVEX_RIGHTS_COMMON_RESPONSES_H_
#define KORVEX_RIGHTS_COMMON_RESPONSES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "rights/line_database.h"

namespace korvex {

class Setup;

class CommonResponses {
 public:
  // An entry whose Library, stored Password, Tag and Response add up to this
  // many characters or more is not added: with its separators it would not
  // fit the 5000-character line the file has always been read with.
  static constexpr std::size_t kMaxEntryFields = 4991;

  // The comment block every save writes at the top of the file.
  static const std::string& Header();

  // Loads the file at `path`; a missing or unreadable file gives an empty
  // library. `cipher_key` enciphers and deciphers the owners' passwords.
  CommonResponses(std::string path, std::string cipher_key);
  // The library named by `setup`'s [Files] CommonResponse, with its key.
  explicit CommonResponses(const Setup& setup);
  CommonResponses(const CommonResponses&) = delete;
  CommonResponses& operator=(const CommonResponses&) = delete;

  // Reads the file again, as at construction.
  bool Reload() { return lines_.Load(); }

  std::size_t Count() const { return lines_.size(); }
  // The whole entry line; empty for an index outside the list.
  const std::string& Line(std::size_t index) const { return lines_.line(index); }

  // Field readers over the entry at `index` or over a whole line:
  //  Tag:      after the second comma, up to the last comma of the line;
  //  Response: after the third comma, still holding its "%0D"/"%0A" macros.
  std::string Tag(std::size_t index) const { return TagOf(Line(index)); }
  std::string Response(std::size_t index) const { return ResponseOf(Line(index)); }
  static std::string TagOf(std::string_view line);
  static std::string ResponseOf(std::string_view line);

  // Index of the first entry equal to the whole `line`, case-sensitive.
  std::optional<std::size_t> Find(std::string_view line) const { return lines_.Find(line); }
  bool Contains(std::string_view line) const { return Find(line).has_value(); }

  // Whether fields 1 and 2 both read "Global" (any case).
  bool IsGlobal(std::size_t index) const;
  // Whether the entry is `user_name`'s, signed on with `password` (both
  // compared without regard to case; the stored password deciphered).
  bool BelongsTo(std::size_t index, std::string_view user_name, std::string_view password) const;

  // The line Add would append, or nullopt when the tag or the response is
  // empty or the entry is too long (kMaxEntryFields).
  std::optional<std::string> MakeEntry(std::string_view library, std::string_view password,
                                       std::string_view tag, std::string_view response) const;

  // Appends the entry (see MakeEntry) and saves. False when nothing was
  // added or the file cannot be read or written.
  bool Add(std::string_view library, std::string_view password, std::string_view tag,
           std::string_view response);
  // Removes the first entry equal to the whole `line` and saves.
  bool Remove(std::string_view line) { return lines_.Remove(line); }
  // Removes the entry shown at `index` of this copy, if it is still there.
  bool RemoveAt(std::size_t index) { return lines_.RemoveAt(index); }
  // Removes the entry shown at `index` and appends the new entry, in one
  // save; when the new entry would not be added, only removes. Nothing
  // changes when the old entry is gone.
  bool ReplaceAt(std::size_t index, std::string_view library, std::string_view password,
                 std::string_view tag, std::string_view response);

 private:
  LineDatabase lines_;
  const std::string cipher_key_;
};

}  // namespace korvex

#endif  // KORVEX_RIGHTS_COMMON_RESPONSES_H_
