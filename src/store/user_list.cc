/*
 * Implements UserList over the fixed-column text of the mail server's user list: records stay raw
 * lines, and each getter or setter cuts or splices one column at the offsets of user_list_format.
 * ColumnOf reads a column out of a line that may be short, and FieldText turns a value into
 * exactly one column's worth of bytes. PutColumn splices those bytes in without moving anything
 * after them. Load/ReadLocked and Save/WriteLocked move whole lines between file and memory, with
 * the lock file created and removed around each rewrite.
 */
#include "store/user_list.h"

#include <cstdio>

#include "content/cipher.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "store/halvend.h"

namespace korvex {

namespace {

namespace format = user_list_format;

std::string_view WithoutTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// The columns of `line` that `column` covers; shorter (or empty) when the
// line ends inside or before them.
std::string_view ColumnOf(std::string_view line, format::Column column) {
  // For a 250-character line, kPopName {240, 20} yields the 10 characters 240..249, and kPassword
  // {260, 20} yields nothing; an offset equal to the size also lands here and reads blank.
  if (column.offset >= line.size())
    return {};
  return line.substr(column.offset, column.width);
}

// `value` made to fill `width` columns exactly: its first `width` bytes,
// padded on the right with spaces or, for numbers, on the left with "0".
// Bytes that would end or cut the line are written as spaces.
std::string FieldText(std::string_view value, std::size_t width, bool numeric) {
  std::string field;
  // Only numbers are zero-padded, and only when short: "12" in the 4-wide kMaxMessages becomes
  // "0012", while "123456" keeps its first four bytes, "1234".
  if (numeric && value.size() < width)
    field.assign(width - value.size(), '0');
  field.append(value.substr(0, width - field.size()));
  for (char& c : field) {
    if (c == '\r' || c == '\n' || c == '\0')
      c = ' ';
  }
  // Short text values are padded here, so the result is always exactly `width` bytes and PutColumn
  // replaces like for like.
  field.resize(width, ' ');
  return field;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

UserList::UserList(const Halvend& halvend) : halvend_(halvend) {}

bool UserList::NamesEqual(std::string_view a, std::string_view b) {
  return EqualsIgnoringCase(a, b);
}

std::string UserList::lock_file() const {
  const std::string& path = halvend_.user_list_file();
  std::size_t separator = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  // The dot counts as the extension only after the last separator: "C:\MAIL\USERLIST.DAT" gives
  // "C:\MAIL\USERLIST.LCK", while "C:\MAIL.D\USERLIST" gives "C:\MAIL.D\USERLIST.LCK".
  std::size_t stem_end =
      dot != std::string::npos && (separator == std::string::npos || dot > separator) ? dot
                                                                                      : path.size();
  return path.substr(0, stem_end) + std::string(format::kLockExtension);
}

bool UserList::Load() {
  // Returns before ReadLocked clears anything, which is why the list stays unchanged while the
  // lock is held.
  if (fs::Exists(lock_file()))
    return false;
  return ReadLocked();
}

bool UserList::ReadLocked() {
  // Cleared first, so a failed read leaves an empty list rather than the old one.
  lines_.clear();
  std::string text;
  if (!fs::ReadFile(halvend_.user_list_file(), &text))
    return false;
  std::size_t begin = 0;
  // Lines are cut only at LF, and text after the last LF makes no record: "A\r\nB\nC" gives "A"
  // and "B".
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       begin = end + 1, end = text.find('\n', begin)) {
    std::size_t stop = end;
    // The stop > begin test keeps an empty line from looking at text[stop - 1], which for an LF at
    // position 0 would lie before the string. A CR elsewhere in a line stays in it.
    if (stop > begin && text[stop - 1] == '\r')
      --stop;
    lines_.emplace_back(text, begin, stop - begin);
  }
  return true;
}

bool UserList::Save() {
  // Unlock runs only after Lock succeeded; when Lock fails, the existing lock file may be the mail
  // server's and must stay.
  if (!Lock())
    return false;
  bool written = WriteLocked();
  Unlock();
  return written;
}

bool UserList::Lock() {
  // "x": the lock is only taken when nobody holds it; a lock left by the
  // mail server is never overwritten or removed.
  fs::File file = fs::OpenFile(lock_file(), "wbx");
  if (!file)
    return false;
  bool written = std::fwrite(format::kLockText.data(), 1, format::kLockText.size(), file.get()) ==
                 format::kLockText.size();
  written = std::fclose(file.release()) == 0 && written;
  // A lock whose text could not be written whole is deleted again, so a half-made lock file does
  // not keep later loads and saves out.
  if (!written)
    fs::DeleteFile(lock_file());
  return written;
}

void UserList::Unlock() {
  fs::DeleteFile(lock_file());
}

bool UserList::WriteLocked() const {
  std::string text;
  for (const std::string& line : lines_) {
    // Every line, the last included, gets CR LF, so ReadLocked on the written file gets back the
    // same lines.
    text += line;
    text += format::kLineEnd;
  }
  return fs::ReplaceFile(halvend_.user_list_file(), text);
}

int UserList::FindByPopName(std::string* name) const {
  // A record whose POP user name is blank has no logon; an empty name must
  // not reach it (with a blank password it would open the mailbox to
  // anyone).
  if (name->empty())
    return kNotFound;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Stored names are compared without their padding: "alice" finds a stored "Alice" followed by
    // 15 spaces, and `*name` becomes "Alice".
    std::string_view stored = WithoutTrailingSpaces(ColumnOf(lines_[i], format::kPopName));
    if (NamesEqual(stored, *name)) {
      name->assign(stored);
      return static_cast<int>(i);
    }
  }
  return kNotFound;
}

std::string UserList::GetColumn(int index, format::Column column) const {
  if (!Valid(index))
    return {};
  return std::string(WithoutTrailingSpaces(ColumnOf(lines_[index], column)));
}

void UserList::PutColumn(int index, format::Column column, std::string field) {
  if (!Valid(index))
    return;
  std::string& line = lines_[index];
  // Extending to kRecordLength first puts every column inside the line. Setters always pass
  // exactly column.width bytes, so replace keeps the length, the other columns and any server data
  // after offset 300.
  if (line.size() < format::kRecordLength)
    line.resize(format::kRecordLength, ' ');
  line.replace(column.offset, column.width, field);
}

std::string UserList::GetMailbox(int index) const {
  return GetColumn(index, format::kMailbox);
}

void UserList::SetMailbox(int index, std::string_view value) {
  std::size_t at = value.rfind('@');
  if (at != std::string_view::npos)
    value = value.substr(0, at);
  PutColumn(index, format::kMailbox, FieldText(value, format::kMailbox.width, false));
}

std::string UserList::GetRealName(int index) const {
  return GetColumn(index, format::kRealName);
}

void UserList::SetRealName(int index, std::string_view value) {
  PutColumn(index, format::kRealName, FieldText(value, format::kRealName.width, false));
}

std::string UserList::GetMailDirectory(int index) const {
  return GetColumn(index, format::kMailDirectory);
}

void UserList::SetMailDirectory(int index, std::string_view value) {
  PutColumn(index, format::kMailDirectory, FieldText(value, format::kMailDirectory.width, false));
}

std::string UserList::GetFileDirectory(int index) const {
  return GetColumn(index, format::kFileDirectory);
}

void UserList::SetFileDirectory(int index, std::string_view value) {
  PutColumn(index, format::kFileDirectory, FieldText(value, format::kFileDirectory.width, false));
}

std::string UserList::GetPopName(int index) const {
  return GetColumn(index, format::kPopName);
}

void UserList::SetPopName(int index, std::string_view value) {
  PutColumn(index, format::kPopName, FieldText(value, format::kPopName.width, false));
}

std::string UserList::GetPassword(int index, std::string_view key) const {
  return DecodeCredential(GetColumn(index, format::kPassword), key);
}

std::optional<std::string> UserList::SetPassword(int index, std::string_view password,
                                                 std::string_view key) {
  // The limit applies to the plain password: with the 20-column field, kMaxPasswordLength is 20 /
  // 4 * 3 = 15 bytes.
  if (password.size() > kMaxPasswordLength)
    return std::nullopt;
  std::string stored = EncodeCredential(password, key);
  PutColumn(index, format::kPassword, FieldText(stored, format::kPassword.width, false));
  return stored;
}

bool UserList::GetFlag(int index, format::FlagColumn flag) const {
  if (!Valid(index))
    return flag.blank;
  const std::string& line = lines_[index];
  // A column past a short line's end reads as a space and takes the `blank` default. For
  // kRetainLocalCopy that is true, while 'N' or any character other than 'Y' reads false.
  char c = flag.offset < line.size() ? line[flag.offset] : ' ';
  if (c == ' ')
    return flag.blank;
  return c == format::kFlagSet;
}

void UserList::SetFlag(int index, format::FlagColumn flag, bool value) {
  PutColumn(index, format::Column{flag.offset, 1},
            std::string(1, value ? format::kFlagSet : format::kFlagClear));
}

std::string UserList::GetMaxMessages(int index) const {
  std::string value = GetColumn(index, format::kMaxMessages);
  // An invalid index also reads blank and so answers "9999".
  return value.empty() ? std::string(format::kUnlimitedMessages) : value;
}

void UserList::SetMaxMessages(int index, std::string_view value) {
  PutColumn(index, format::kMaxMessages, FieldText(value, format::kMaxMessages.width, true));
}

std::string UserList::GetMaxDiskKb(int index) const {
  std::string value = GetColumn(index, format::kMaxDiskKb);
  return value.empty() ? std::string(format::kUnlimitedDiskKb) : value;
}

void UserList::SetMaxDiskKb(int index, std::string_view value) {
  PutColumn(index, format::kMaxDiskKb, FieldText(value, format::kMaxDiskKb.width, true));
}

ForwardingSettings UserList::GetForwarding(int index) const {
  ForwardingSettings settings;
  settings.active = GetFlag(index, format::kForwardingActive);
  // The forwarding file's section is the record's current mailbox, so changing the mailbox changes
  // which section is read.
  const std::string section = GetMailbox(index);
  const std::string& file = halvend_.forward_file();
  settings.address = profile::GetString(file, section, "Address", "", 253);
  settings.host = profile::GetString(file, section, "Server", "", 254);
  settings.envelope = profile::GetString(file, section, "SendAs", "", 254);
  settings.port = profile::GetString(file, section, "Port", "25", 9);
  return settings;
}

bool UserList::SetForwarding(int index, const ForwardingSettings& settings) {
  if (!Valid(index))
    return false;
  // Checked before anything is written, so a rejected value changes neither the forwarding file
  // nor the flag.
  if (HasLineBreak(settings.address) || HasLineBreak(settings.host) ||
      HasLineBreak(settings.envelope) || HasLineBreak(settings.port)) {
    return false;
  }
  const std::string section = GetMailbox(index);
  const std::string& file = halvend_.forward_file();
  // The keys are written in this order and writing stops at the first failure; the flag is set
  // only when all four were written.
  if (!profile::WriteString(file, section, "Address", settings.address) ||
      !profile::WriteString(file, section, "Server", settings.host) ||
      !profile::WriteString(file, section, "SendAs", settings.envelope) ||
      !profile::WriteString(file, section, "Port", settings.port)) {
    return false;
  }
  // This changes only the line in memory; it reaches the user list file with a later Save or
  // WriteLocked.
  SetFlag(index, format::kForwardingActive, settings.active);
  return true;
}

}  // namespace korvex
