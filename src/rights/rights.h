// Access and account-modification rights: what an account may do through the
// web interface.
//
// Rights come from three places, all read afresh on every evaluation so that
// an administrator's change applies to the next request:
//  - section [DefaultRights] of Korvex.ini: the defaults of both families;
//  - the access rights file ([Files] AccessRights, "arights.ini"): one
//    section per logon name with a Password key and the access keys;
//  - the account-modification rights file ([Files] AccountRights,
//    "mrights.ini"): one section per logon name with a Password key and the
//    modification keys.
// An account's section counts only while its stored Password (the
// EncodeCredential form) deciphers to the password of the request, compared
// without regard to case; the two files are judged independently. A section
// with no stored password never counts.
//
// The key tables below are the file formats, shared with the rights editor.
// LoadRights keeps no state; it runs on the server thread.
#ifndef KORVEX_RIGHTS_RIGHTS_H_
#define KORVEX_RIGHTS_RIGHTS_H_

#include <array>
#include <string_view>

namespace korvex {

class Setup;

// The rights of one request's session: twenty one-byte flags, in this order.
// Whether the account may use the web interface at all is not a flag but the
// result of LoadRights.
struct SessionRights {
  bool keep_local_copy = false;
  bool create_folders = false;
  bool edit_from_field = false;
  bool edit_global_addresses = false;
  bool edit_global_responses = false;
  bool edit_personal_addresses = false;
  bool edit_personal_responses = false;
  bool allow_changes = false;
  bool real_name = false;
  bool pop_name = false;
  bool pop_password = false;
  bool directories = false;
  bool forwarding = false;
  bool adv_forwarding = false;
  bool everyone_list = false;
  bool encryption = false;
  bool email = false;
  bool intranet = false;
  bool quotas = false;
  bool multi_pop = false;
};
static_assert(sizeof(SessionRights) == 20, "twenty one-byte flags");

// One right as the files spell it: its key (the same in [DefaultRights] and
// in an account's section), whether [DefaultRights] grants it when the key is
// missing, and the flag it sets.
struct RightKey {
  std::string_view key;
  bool default_granted;
  bool SessionRights::*flag;
};

inline constexpr std::string_view kDefaultRightsSection = "DefaultRights";
inline constexpr std::string_view kPasswordKey = "Password";
// What a missing Password key reads as; never a stored password.
inline constexpr std::string_view kNoPasswordSentinel = "QWOMB";
// The access right: AccessKorvex in an account's section (denies only when it
// begins with "N" or "n"), AllowAccess in [DefaultRights] (default yes).
inline constexpr std::string_view kAccessKey = "AccessKorvex";
inline constexpr std::string_view kDefaultAccessKey = "AllowAccess";
inline constexpr bool kDefaultAccessGranted = true;

// Longest values read: Password and AccessKorvex, and the other keys of an
// account's section ("Yes" and "No" fit).
inline constexpr std::size_t kPasswordValueLimit = 254;
inline constexpr std::size_t kRightValueLimit = 9;

// The access rights of the access rights file, in SessionRights order.
inline constexpr std::array<RightKey, 7> kAccessRightKeys = {{
    {"KeepLocalCopy", true, &SessionRights::keep_local_copy},
    {"CreateFolders", false, &SessionRights::create_folders},
    {"EditFromField", false, &SessionRights::edit_from_field},
    {"EditGlobalAddresses", true, &SessionRights::edit_global_addresses},
    {"EditGlobalResponses", true, &SessionRights::edit_global_responses},
    {"EditPersonalAddresses", false, &SessionRights::edit_personal_addresses},
    {"EditPersonalResponses", false, &SessionRights::edit_personal_responses},
}};

// The rights of the account-modification rights file, in SessionRights order.
inline constexpr std::array<RightKey, 13> kAccountRightKeys = {{
    {"AllowChanges", true, &SessionRights::allow_changes},
    {"RealName", true, &SessionRights::real_name},
    {"PopName", false, &SessionRights::pop_name},
    {"PopPassword", true, &SessionRights::pop_password},
    {"Directories", false, &SessionRights::directories},
    {"Forwarding", true, &SessionRights::forwarding},
    {"AdvForwarding", false, &SessionRights::adv_forwarding},
    {"EveryoneList", true, &SessionRights::everyone_list},
    {"Encryption", true, &SessionRights::encryption},
    {"Email", false, &SessionRights::email},
    {"Intranet", false, &SessionRights::intranet},
    {"Quotas", false, &SessionRights::quotas},
    {"MultiPOP", true, &SessionRights::multi_pop},
}};

// Evaluates the rights of `logon_name` signing on with `password`: fills
// `*rights` and returns whether the account may use the web interface.
//  1. Every flag and the access result start from [DefaultRights] (a value
//     granting when it is "Yes" in any case or begins with "Y"/"y").
//  2. When the access rights file's section applies: AccessKorvex beginning
//     with "N"/"n" denies at once (false, whatever else is set); otherwise
//     the seven access flags are read from the section (a missing key
//     grants) and access is granted.
//  3. When the account-modification rights file's section applies, the
//     thirteen modification flags are read from it (a missing key grants).
// Missing files, sections and keys fall back as described; nothing is
// reported. `setup` is borrowed for the call.
bool LoadRights(const Setup& setup, std::string_view logon_name, std::string_view password,
                SessionRights* rights);

}  // namespace korvex

#endif  // KORVEX_RIGHTS_RIGHTS_H_
