/*
 * Validates an edited account record against the user list and the mail server's other name
 * sources, then writes it back in one locked read-change-write step. ValidateAccount checks
 * uniqueness against every other record, group and alias names, reserved names, missing values and
 * forwarding rules, and normalises some fields of the record on the way. UpdateAccount takes the
 * lock, rereads the list and finds the caller's record by logon name. Only when validation passes
 * does it write every field and hand the new lines to the caller's list.
 */
#include "store/user_list_update.h"

#include <algorithm>
#include <array>
#include <utility>

#include "content/text.h"
#include "core/setup.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "store/halvend.h"
#include "store/user_list.h"

namespace korvex {

namespace {

namespace format = user_list_format;

constexpr std::array<std::pair<int, std::string_view>, 19> kResultTexts = {{
    {kUpdateOk, "Account settings successfully updated."},
    {kUpdateDomainInMailbox, "Error: Don't include a domain name as part of your mailbox."},
    {kUpdateMailboxInUse, "Error: That mailbox value is already in use."},
    {kUpdateRealNameInUse, "Error: That realname is already in use."},
    {kUpdatePopNameInUse, "Error: That POP USER name is already in use."},
    {kUpdateMissingRealName, "Error: Missing real name value."},
    {kUpdateIllegalRealName, "Error: Illegal characters in real name field."},
    {kUpdateMissingMailbox, "Error: Missing mailbox value."},
    {kUpdateIllegalMailbox, "Error: Illegal characters in mailbox field."},
    {kUpdateMissingPopName, "Error: Missing POP USER name value."},
    {kUpdateMissingPassword, "Error: Missing POP PASS password value."},
    {kUpdatePasswordTooLong, "Error: POP PASS password value is too long."},
    {kUpdateMissingMailDirectory, "Error: Missing mail directory value."},
    {kUpdateMissingFileDirectory, "Error: Missing file directory value."},
    {kUpdateIllegalMailDirectory, "Error: Illegal characters in mail directory field."},
    {kUpdateIllegalFileDirectory, "Error: Illegal characters in file directory field."},
    {kUpdateMissingForwarding, "Error: Missing required forwarding address information."},
    {kUpdateIllegalForwarding, "Error: Illegal forwarding address settings."},
    {kUpdateFailed, "Error: An unspecified error occured while recording account changes!"},
}};

// Names the mail server keeps for itself.
constexpr std::array<std::string_view, 4> kReservedRealNames = {"halvend", "procnow", "getaddress",
                                                                "postmaster"};
constexpr std::array<std::string_view, 2> kReservedMailboxes = {"ListServ", "Procnow"};

// The longest alias file line that is looked at; the rest of a longer line
// is ignored.
constexpr std::size_t kAliasLineLimit = 254;

// Compares with the mail server's case rule, so "Postmaster" and "POSTMASTER" are both reserved;
// any range of string_views can be passed.
bool IsOneOf(std::string_view name, const auto& reserved) {
  for (std::string_view r : reserved) {
    if (UserList::NamesEqual(name, r))
      return true;
  }
  return false;
}

bool HasSpace(std::string_view text) {
  return text.find(' ') != std::string_view::npos;
}

// A mailing list group of the mail server ("<name>.GRP" in its application
// directory) already uses the mailbox.
bool IsGroupName(const Halvend& halvend, std::string_view mailbox) {
  for (const fs::DirEntry& entry : fs::ListDirectory(halvend.app_directory())) {
    if (entry.is_directory || !EndsWithIgnoringCase(entry.name, ".GRP"))
      continue;
    std::string_view stem(entry.name);
    // The ".GRP" test guarantees a dot, so rfind finds one: "Sales.GRP" yields "Sales", "a.b.GRP"
    // yields "a.b".
    stem = stem.substr(0, stem.rfind('.'));
    if (UserList::NamesEqual(stem, mailbox))
      return true;
  }
  return false;
}

// An alias of the mail server's alias file (the text before a line's last
// "=", spaces around it removed) already uses the mailbox. A missing alias
// file has none.
bool IsAliasName(const Halvend& halvend, std::string_view mailbox) {
  std::string text;
  if (!fs::ReadFile(halvend.alias_file(), &text))
    return false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    // Only the first kAliasLineLimit bytes of a line are looked at, including when searching for
    // the "=".
    std::string line = text.substr(begin, std::min(end - begin, kAliasLineLimit));
    // When the last line has no LF, end is the text's size and begin becomes size + 1, which ends
    // the loop.
    begin = end + 1;
    StripTrailing(line, "\r");
    // Empty lines, including one that held only a CR, and lines starting with "#" name no alias.
    if (line.empty() || line[0] == '#')
      continue;
    // For example, " sales = bob\r" reduces to "sales".
    CutFrom(line, "=");
    StripTrailing(line, " ");
    StripLeading(line, " ");
    if (UserList::NamesEqual(line, mailbox))
      return true;
  }
  return false;
}

// Forwarding to an address of the own domain is local delivery, which takes
// no host, envelope address or port of its own.
bool IsIllegalLocalForwarding(const Halvend& halvend, const ForwardingSettings& forwarding) {
  std::string_view domain = forwarding.address;
  std::size_t at = domain.find('@');
  if (at != std::string_view::npos)
    domain.remove_prefix(at + 1);
  if (!UserList::NamesEqual(domain, halvend.GetDomainName()))
    return false;
  // A port passes for local forwarding only when empty or exactly "25": "25" with host and
  // envelope empty is legal, "2525" is not.
  return !forwarding.host.empty() || !forwarding.envelope.empty() ||
         (!forwarding.port.empty() && forwarding.port != "25");
}

}  // namespace

std::string_view UpdateResultText(int code) {
  for (const auto& [number, text] : kResultTexts) {
    if (number == code)
      return text;
  }
  // The fallback recursion ends at once, because kUpdateFailed has its own entry in the table.
  return UpdateResultText(kUpdateFailed);
}

int ValidateAccount(const UserList& list, AccountRecord* record, const AccountChangeRights& rights,
                    int own_index) {
  const Halvend& halvend = list.halvend();
  if (record->mailbox.find('@') != std::string::npos)
    return kUpdateDomainInMailbox;

  // Every other record is searched, and the caller's own index is skipped, so keeping one's own
  // names is no clash. Mailbox and real name are compared only when the real name may change, and
  // the POP name only when it may.
  for (std::size_t i = 0; i < list.size(); ++i) {
    int index = static_cast<int>(i);
    if (index == own_index)
      continue;
    if (rights.real_name) {
      if (UserList::NamesEqual(list.GetMailbox(index), record->mailbox))
        return kUpdateMailboxInUse;
      if (UserList::NamesEqual(list.GetRealName(index), record->real_name))
        return kUpdateRealNameInUse;
    }
    if (rights.pop_name && UserList::NamesEqual(list.GetPopName(index), record->pop_name))
      return kUpdatePopNameInUse;
  }

  // Checked whatever the rights, so even an unchanged mailbox that matches a group or alias is
  // refused.
  if (IsGroupName(halvend, record->mailbox) || IsAliasName(halvend, record->mailbox))
    return kUpdateMailboxInUse;

  // The order of the checks decides which message the page shows when several apply.
  if (rights.real_name) {
    if (record->real_name.empty())
      return kUpdateMissingRealName;
    if (IsOneOf(record->real_name, kReservedRealNames))
      return kUpdateIllegalRealName;
    if (record->mailbox.empty())
      return kUpdateMissingMailbox;
    // Only "postmaster" is refused here; the other reserved mailboxes are checked further down,
    // after the POP name and password checks.
    if (UserList::NamesEqual(record->mailbox, "postmaster"))
      return kUpdateIllegalMailbox;
  }
  if (rights.pop_name && record->pop_name.empty())
    return kUpdateMissingPopName;
  if (rights.pop_password && record->pop_password.empty())
    return kUpdateMissingPassword;
  // Whatever the rights: the record is written back whole, and a password
  // the column cannot hold would be stored as some other password.
  if (record->pop_password.size() > UserList::kMaxPasswordLength)
    return kUpdatePasswordTooLong;

  if (rights.real_name &&
      (HasSpace(record->mailbox) || IsOneOf(record->mailbox, kReservedMailboxes)))
    return kUpdateIllegalMailbox;

  if (rights.directories) {
    if (record->mail_directory.empty())
      return kUpdateMissingMailDirectory;
    if (record->file_directory.empty())
      return kUpdateMissingFileDirectory;
    if (HasSpace(record->mail_directory))
      return kUpdateIllegalMailDirectory;
    if (HasSpace(record->file_directory))
      return kUpdateIllegalFileDirectory;
    // Normalised in the caller's record, so the values written afterwards carry the separator.
    record->mail_directory = WithTrailingSeparator(record->mail_directory);
    record->file_directory = WithTrailingSeparator(record->file_directory);
  }

  ForwardingSettings& forwarding = record->forwarding;
  if (rights.forwarding && forwarding.active && forwarding.address.empty())
    return kUpdateMissingForwarding;
  StripTrailing(forwarding.address, " ");
  if (rights.forwarding && !forwarding.address.empty() && forwarding.address.back() == ',')
    forwarding.address.pop_back();
  if (rights.adv_forwarding && !forwarding.address.empty() &&
      IsIllegalLocalForwarding(halvend, forwarding)) {
    return kUpdateIllegalForwarding;
  }

  if (rights.quotas) {
    // Blank quotas become the unlimited values; left empty, the numeric setters would write them
    // as "0000" and "000000".
    if (record->max_messages.empty())
      record->max_messages = format::kUnlimitedMessages;
    if (record->max_disk_kb.empty())
      record->max_disk_kb = format::kUnlimitedDiskKb;
  }
  return kUpdateOk;
}

int UpdateAccount(UserList* list, std::string* logon_name, AccountRecord* record,
                  const AccountChangeRights& rights, std::string_view cipher_key) {
  // The update works on a fresh copy of the file, read and written under
  // the lock, so an account the mail server added or changed since the last
  // load is neither lost nor overwritten; `*list` only takes the result.
  UserList fresh(list->halvend());
  // Without the lock, nothing is read or written; returning here without Unlock leaves the lock
  // file of whoever holds it in place.
  if (!fresh.Lock())
    return kUpdateFailed;
  int result = kUpdateFailed;
  // A failed read counts as not found; FindByPopName also sets `*logon_name` to the stored
  // spelling.
  int index = fresh.ReadLocked() ? fresh.FindByPopName(logon_name) : UserList::kNotFound;
  if (index != UserList::kNotFound)
    result = ValidateAccount(fresh, record, rights, index);
  // Every field is written from the record whatever the rights, so the record must already hold
  // the current values of the fields the caller may not change.
  if (result == kUpdateOk) {
    fresh.SetRealName(index, record->real_name);
    fresh.SetPopName(index, record->pop_name);
    // The result is not needed: ValidateAccount has already refused a password longer than
    // kMaxPasswordLength.
    fresh.SetPassword(index, record->pop_password, cipher_key);
    // This comes before SetForwarding, which names the forwarding section by the mailbox now in
    // the line, so forwarding is stored under the new mailbox.
    fresh.SetMailbox(index, record->mailbox);
    fresh.SetMailDirectory(index, record->mail_directory);
    fresh.SetFileDirectory(index, record->file_directory);
    fresh.SetMaxMessages(index, record->max_messages);
    fresh.SetMaxDiskKb(index, record->max_disk_kb);
    fresh.SetFlag(index, format::kObserveQuota, record->observe_quota);
    // The forwarding file is written here, before the user list, and SetForwarding also sets the
    // forwarding-active flag.
    bool stored = fresh.SetForwarding(index, record->forwarding);
    fresh.SetFlag(index, format::kChangesByEmail, record->changes_by_email);
    fresh.SetFlag(index, format::kRetainLocalCopy, record->retain_local_copy);
    fresh.SetFlag(index, format::kHiddenFromEveryone, record->hidden_from_everyone);
    fresh.SetFlag(index, format::kEncryptStoredMail, record->encrypt_stored_mail);
    fresh.SetFlag(index, format::kIntranetOnly, record->intranet_only);
    fresh.SetFlag(index, format::kMultiPop, record->multi_pop);
    // WriteLocked is skipped when the forwarding could not be stored; either failure makes the
    // result kUpdateFailed.
    if (!stored || !fresh.WriteLocked())
      result = kUpdateFailed;
  }
  // Reached on every path once Lock succeeded, so the lock is released whatever the result.
  fresh.Unlock();
  // Only a written update replaces the caller's lines; after Swap, `fresh` holds the old lines and
  // discards them.
  if (result == kUpdateOk)
    list->Swap(&fresh);
  return result;
}

}  // namespace korvex
