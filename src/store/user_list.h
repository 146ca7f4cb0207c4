// UserList: this program's in-memory copy of the mail server's user list
// (USERLIST.DAT, columns in user_list_format.h), with the field accessors
// that read and write one record's columns and the per-account forwarding
// settings kept in the forwarding INI file.
//
// The list is an ordered sequence of text lines in file order, addressed by
// index; line ends are not part of a line. It changes only through Load, the
// setters and the update step (user_list_update.h). Setters keep a line's
// place in the list and never let a value spill into a neighbouring column
// or split the line.
//
// The mail server rewrites the same file. Both sides hold the lock file
// (USERLIST.LCK beside USERLIST.DAT) while they rewrite it: Load skips
// reading while it exists, and this program creates it exclusively before a
// rewrite and removes it afterwards. Nothing ever waits for the lock.
//
// `halvend` supplies the paths and must outlive the list. Indexes passed to
// the accessors are meant to be valid (0 <= index < size()); an invalid one
// reads as a blank record and is never written. Server thread only.
#ifndef KORVEX_STORE_USER_LIST_H_
#define KORVEX_STORE_USER_LIST_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/user_list_format.h"
#include "store/user_list_record.h"

namespace korvex {

class Halvend;

class UserList {
 public:
  static constexpr int kNotFound = -1;

  explicit UserList(const Halvend& halvend);

  // How the mail server compares account names and plain passwords: bytes
  // equal, ASCII letters without regard to case.
  static bool NamesEqual(std::string_view a, std::string_view b);

  UserList(const UserList&) = delete;
  UserList& operator=(const UserList&) = delete;

  const Halvend& halvend() const { return halvend_; }
  // The user list path with its extension replaced by ".LCK".
  std::string lock_file() const;

  // Reads USERLIST.DAT into the list. False, with the list unchanged, while
  // the lock file exists; false with an empty list when the file cannot be
  // read. Every line that ends in a line feed becomes a record, whatever
  // its length; a last line without one is still being written and is left
  // out.
  bool Load();

  // Writes the list back under the lock file. The new file is written
  // completely beside the old one and then renamed over it, so the mail
  // server always finds a whole list. False, with nothing written, when the
  // lock file already exists or the file cannot be written.
  bool Save();

  // The pieces of Save and of a reload under the caller's own lock, for an
  // update that must read, change and write the file as one step. Lock
  // creates the lock file exclusively (false when it exists or cannot be
  // written); ReadLocked and WriteLocked act as Load and Save without
  // looking at the lock; Unlock removes the lock file.
  bool Lock();
  bool ReadLocked();
  bool WriteLocked() const;
  void Unlock();

  std::size_t size() const { return lines_.size(); }
  // Precondition: index < size().
  const std::string& line(std::size_t index) const { return lines_[index]; }
  void AddLine(std::string line) { lines_.push_back(std::move(line)); }
  void Clear() { lines_.clear(); }
  // Exchanges the lines of two lists (their paths stay).
  void Swap(UserList* other) { lines_.swap(other->lines_); }

  // The index of the first record, in file order, whose POP user name equals
  // `*name` ignoring ASCII letter case, or kNotFound. On a hit `*name` takes
  // the stored spelling. An empty name finds nothing.
  int FindByPopName(std::string* name) const;

  // Getters cut the field's columns and drop trailing spaces; columns beyond
  // a short line's end read as blank. Setters pad with spaces (numbers with
  // "0" on the left) and cut to the field width keeping the first
  // characters; a line shorter than the record is first extended with
  // spaces. Line breaks and NUL bytes in a value are written as spaces, so
  // a value can never split a record or hide the rest of its line.
  std::string GetMailbox(int index) const;
  // Drops everything from the value's last "@" on.
  void SetMailbox(int index, std::string_view value);
  std::string GetRealName(int index) const;
  void SetRealName(int index, std::string_view value);
  std::string GetMailDirectory(int index) const;
  void SetMailDirectory(int index, std::string_view value);
  std::string GetFileDirectory(int index) const;
  void SetFileDirectory(int index, std::string_view value);
  std::string GetPopName(int index) const;
  void SetPopName(int index, std::string_view value);

  // The decoded password. `key` is the credential cipher key shared with the
  // mail server.
  std::string GetPassword(int index, std::string_view key) const;
  // Stores the cipher form of `password` and returns it. A password whose
  // stored form would not fit the column (more than kMaxPasswordLength
  // bytes) cannot be stored faithfully: nothing is written and the result
  // is nullopt.
  std::optional<std::string> SetPassword(int index, std::string_view password,
                                         std::string_view key);
  static constexpr std::size_t kMaxPasswordLength = user_list_format::kPassword.width / 4 * 3;

  bool GetFlag(int index, user_list_format::FlagColumn flag) const;
  void SetFlag(int index, user_list_format::FlagColumn flag, bool value);

  // "9999" / "999999" when the column is blank.
  std::string GetMaxMessages(int index) const;
  void SetMaxMessages(int index, std::string_view value);
  std::string GetMaxDiskKb(int index) const;
  void SetMaxDiskKb(int index, std::string_view value);

  // The forwarding-active flag and the forwarding file's section of the
  // record's mailbox (Address up to 253 characters, Server and SendAs up to
  // 254, Port up to 9 with "25" when missing).
  ForwardingSettings GetForwarding(int index) const;
  // Writes all four keys, empty ones too, then the flag. False, with nothing
  // written, when a value holds a line break (it would read back as other
  // keys) or the forwarding file cannot be written.
  bool SetForwarding(int index, const ForwardingSettings& settings);

 private:
  bool Valid(int index) const { return index >= 0 && static_cast<std::size_t>(index) < size(); }
  std::string GetColumn(int index, user_list_format::Column column) const;
  void PutColumn(int index, user_list_format::Column column, std::string field);

  const Halvend& halvend_;
  std::vector<std::string> lines_;
};

}  // namespace korvex

#endif  // KORVEX_STORE_USER_LIST_H_
