/*
 * Checks a logon name and password against the user list and, on success, copies the account's
 * settings into an AccountRecord. Authenticate looks the name up and reads the stored password
 * with the setup's cipher key. A stored value starting with two backslashes goes to OsLogon with
 * the domain from SystemAccountDomain; any other value is compared with UserList::NamesEqual.
 * FillRecord runs only after a check passes.
 */
#include "store/authenticate.h"

#include "content/text.h"
#include "core/setup.h"
#include "platform/os_logon.h"
#include "store/halvend.h"
#include "store/user_list.h"

namespace korvex {

namespace {

namespace format = user_list_format;

// The account's address is a text of at most this many characters.
constexpr std::size_t kAddressLimit = 254;

void FillRecord(const UserList& users, int index, std::string_view key, AccountRecord* record) {
  record->real_name = users.GetRealName(index);
  record->mailbox = users.GetMailbox(index);
  // The address is mailbox@domain cut to 254 characters; a 250-character mailbox with domain
  // example.org would give 262 characters and lose its last 8.
  record->address = record->mailbox + "@" + users.halvend().GetDomainName();
  if (record->address.size() > kAddressLimit)
    record->address.resize(kAddressLimit);
  record->mail_directory = users.GetMailDirectory(index);
  record->pop_name = users.GetPopName(index);
  record->pop_password = users.GetPassword(index, key);
  record->file_directory = users.GetFileDirectory(index);
  record->forwarding = users.GetForwarding(index);
  record->retain_local_copy = users.GetFlag(index, format::kRetainLocalCopy);
  record->hidden_from_everyone = users.GetFlag(index, format::kHiddenFromEveryone);
  record->encrypt_stored_mail = users.GetFlag(index, format::kEncryptStoredMail);
  record->changes_by_email = users.GetFlag(index, format::kChangesByEmail);
  record->intranet_only = users.GetFlag(index, format::kIntranetOnly);
  record->observe_quota = users.GetFlag(index, format::kObserveQuota);
  record->max_messages = users.GetMaxMessages(index);
  record->max_disk_kb = users.GetMaxDiskKb(index);
  record->multi_pop = users.GetFlag(index, format::kMultiPop);
}

}  // namespace

bool IsSystemAccountPassword(std::string_view stored) {
  return stored.starts_with("\\\\");
}

std::optional<std::string> SystemAccountDomain(std::string_view stored) {
  std::string domain(stored);
  CutThrough(domain, "<");
  CutFrom(domain, ">");
  StripLeading(domain, "\\");
  // DEFAULT and NT_ANY are matched with the same comparison used for names; any other text, even
  // an empty one, is returned as the domain.
  if (UserList::NamesEqual(domain, "DEFAULT"))
    return ".";
  if (UserList::NamesEqual(domain, "NT_ANY"))
    return std::nullopt;
  return domain;
}

bool Authenticate(const UserList& users, const Setup& setup, std::string* logon_name,
                  std::string_view password, AccountRecord* record) {
  *record = AccountRecord{};
  record->given_password = password;

  int index = users.FindByPopName(logon_name);
  if (index == UserList::kNotFound)
    return false;
  const std::string key = setup.GetCipherKey();
  const std::string stored = users.GetPassword(index, key);

  bool authenticated;
  if (IsSystemAccountPassword(stored)) {
    authenticated = OsLogon(setup.GetPamService(), *logon_name, SystemAccountDomain(stored),
                            password, setup.GetLogonType());
  } else {
    authenticated = UserList::NamesEqual(password, stored);
  }
  if (!authenticated)
    return false;
  // The key that decoded the stored password also decodes the POP password the record carries.
  FillRecord(users, index, key, record);
  return true;
}

}  // namespace korvex
