// OsLogon: asks the operating system whether a system account's name and
// password are valid, through PAM (Pluggable Authentication Modules).
//
// The account is named as the mail server's user list names system
// accounts: a user name and an optional domain. No domain, the local
// machine (".") and an empty domain name the bare user; any other domain is
// passed to PAM as "DOMAIN\user", for modules that know domain accounts.
// The logon type (2 interactive, 3 network) is handed to the modules in the
// PAM environment as KORVEX_LOGON_TYPE. Success needs both
// pam_authenticate and pam_acct_mgmt to succeed; nothing of the PAM
// transaction is kept afterwards, and no credentials are established.
//
// Names and passwords are only ever handed to PAM: they never reach a
// command line or a log. The modules of the service decide what is checked;
// pam_unix can read the shadow file only when the process runs as root.
//
// The call blocks until the modules answer. Failure delays that modules
// request are not slept: the server has one thread, and a sleeping logon
// would stall every other connection. Not thread-safe in the sense that the
// PAM modules may not be; call from the server thread.
#ifndef KORVEX_PLATFORM_OS_LOGON_H_
#define KORVEX_PLATFORM_OS_LOGON_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

inline constexpr int kLogonInteractive = 2;
inline constexpr int kLogonNetwork = 3;

// The name of the environment entry that carries the logon type.
inline constexpr std::string_view kLogonTypeVariable = "KORVEX_LOGON_TYPE";

// The account name PAM is asked about for `user` in `domain` (nullopt: no
// domain).
std::string OsAccountName(std::string_view user, const std::optional<std::string>& domain);

// True when the PAM service `service` accepts `password` for the account.
// Refused without asking PAM: an empty service or user, and any name or
// password holding a NUL byte (PAM would see only the part before it).
bool OsLogon(std::string_view service, std::string_view user,
             const std::optional<std::string>& domain, std::string_view password, int logon_type);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_OS_LOGON_H_
