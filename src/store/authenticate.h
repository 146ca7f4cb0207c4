// Account authentication: whether a logon name and password belong to an
// account of the mail server's user list, and the account's record when
// they do.
//
// The stored password decides how an account is checked. A stored value
// that begins with two backslashes names the domain of a system account
// ("\\DOMAIN", "\\<DOMAIN>", "\\DEFAULT" for the local machine, "\\NT_ANY"
// for no domain): the operating system checks the name and password (see
// platform/os_logon.h), with the PAM service and logon type of the
// settings. Any other stored value is the account's password, compared
// ignoring ASCII letter case.
//
// No state is kept between calls; there is no lock-out and no delay after a
// failure. Server thread only; the list, settings and record are borrowed
// for the call.
#ifndef KORVEX_STORE_AUTHENTICATE_H_
#define KORVEX_STORE_AUTHENTICATE_H_

#include <optional>
#include <string>
#include <string_view>

#include "store/user_list_record.h"

namespace korvex {

class Setup;
class UserList;

// Whether a stored password names a system account's domain.
bool IsSystemAccountPassword(std::string_view stored);

// The domain a system account's stored password names: "." for the local
// machine, nullopt when no domain is passed, else the name (possibly
// empty). Precondition: IsSystemAccountPassword(stored).
std::optional<std::string> SystemAccountDomain(std::string_view stored);

// Authenticates `*logon_name` (which takes the stored spelling when an
// account is found) with `password` against `users`. `*record` is always
// reset and given the password; on success it is filled from the
// account's line and forwarding settings and the result is true. The cipher
// key, PAM service and logon type come from `setup`.
bool Authenticate(const UserList& users, const Setup& setup, std::string* logon_name,
                  std::string_view password, AccountRecord* record);

}  // namespace korvex

#endif  // KORVEX_STORE_AUTHENTICATE_H_
