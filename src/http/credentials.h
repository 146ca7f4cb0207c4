// The credentials step: every request that touches a mailbox carries the
// account's logon name and password again (the server keeps no logon
// state), and CheckCredentials checks them afresh and fills the request
// context the page generators work from.
//
// Credentials come either in clear text ("PopUserName=", "PopPassword=",
// posted by the logon form) or enciphered ("EncUserName=", "EncPassword=",
// hidden fields of the generated forms, with every "=" of the cipher text
// written as "$"). The enciphered link query has already been deciphered
// into the form text by routing.
#ifndef KORVEX_HTTP_CREDENTIALS_H_
#define KORVEX_HTTP_CREDENTIALS_H_

#include <string>
#include <string_view>

#include "rights/rights.h"
#include "store/user_list_record.h"

namespace korvex {

class Setup;
class UserList;

// What one request works with once its credentials have been checked.
struct RequestContext {
  std::string user_name;
  std::string password;
  // The account's record; its mail directory is the main mail directory.
  AccountRecord account;
  // The directory whose messages the request works on: the main mail
  // directory, or a personal folder's directory under it.
  std::string mail_dir;
  // The last fixed directory made sure of: the sent-mail directory.
  std::string aux_dir;
  std::string trash_dir;
  // Empty for no folder, the text as given for the Inbox ("Inbox"), else
  // the folder's directory name followed by ".KX/".
  std::string folder;
  SessionRights rights{};
};

// Runs the credentials step over `form_data`: logon name and password
// (enciphered form first, then clear text), rights (an account denied the
// web interface stops here, before authentication), authentication against
// `users`, the account's fixed directories (created when missing) and the
// current folder. False when the request must get the no-access page; on
// false nothing has been created on disk. `context` is cleared first.
bool CheckCredentials(std::string_view form_data, const Setup& setup, const UserList& users,
                      RequestContext* context);

}  // namespace korvex

#endif  // KORVEX_HTTP_CREDENTIALS_H_
