// AccountRecord: the decoded form of one account of the mail server's user
// list. Authentication fills one per request from the list and the
// forwarding file; the account settings page edits a copy and hands it to
// UpdateAccount, which writes every field back.
//
// A plain value type: it owns its texts and refers to nothing, so it may be
// copied freely and outlives the list it was read from.
#ifndef KORVEX_STORE_USER_LIST_RECORD_H_
#define KORVEX_STORE_USER_LIST_RECORD_H_

#include <string>

namespace korvex {

// An account's forwarding: the forwarding-active flag of its user list line
// and the keys of its section (named by the mailbox) in the forwarding file.
struct ForwardingSettings {
  bool active = false;
  std::string address{};   // Address: comma-separated recipients
  std::string host{};      // Server: host to forward to
  std::string envelope{};  // SendAs: address used in the SMTP envelope
  std::string port{};      // Port: TCP port, "25" when missing
};

struct AccountRecord {
  std::string real_name;
  // mailbox + "@" + the mail server's domain (ends in "@" without a domain).
  std::string address;
  // Path text as the mail server stores it, normally ending in a separator.
  std::string mail_directory;
  // The password the request carried, kept whether or not it matched.
  std::string given_password;
  std::string mailbox;
  // The logon name in its stored spelling.
  std::string pop_name;
  // Decoded; never the stored cipher form.
  std::string pop_password;
  std::string file_directory;
  ForwardingSettings forwarding;
  bool retain_local_copy = false;
  bool hidden_from_everyone = false;
  bool encrypt_stored_mail = false;
  bool changes_by_email = false;
  bool intranet_only = false;
  bool observe_quota = false;
  bool multi_pop = false;
  std::string max_messages;
  std::string max_disk_kb;
};

}  // namespace korvex

#endif  // KORVEX_STORE_USER_LIST_RECORD_H_
