#include "rights/rights.h"

#include <string>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/ascii.h"
#include "platform/profile.h"
#include "rights/entry_fields.h"

namespace korvex {

namespace {

// Whether the account's own section of `path` applies to this request: its
// stored password deciphers to the request's password, ignoring case. A
// section without a Password key reads as the sentinel; that never matches,
// whatever the sentinel deciphers to, so a missing key cannot hand a
// section's rights (each missing key of which grants) to whoever signs on
// with that text.
bool SectionApplies(const std::string& path, std::string_view logon_name, std::string_view password,
                    std::string_view cipher_key) {
  const std::string stored =
      profile::GetString(path, logon_name, kPasswordKey, kNoPasswordSentinel, kPasswordValueLimit);
  if (EqualsIgnoringCase(stored, kNoPasswordSentinel))
    return false;
  return EqualsIgnoringCase(DecodeCredential(stored, cipher_key), password);
}

// An account's own keys grant when they begin with "Y" or "y"; a missing key
// grants.
template <std::size_t kCount>
void ReadSectionFlags(const std::string& path, std::string_view logon_name,
                      const std::array<RightKey, kCount>& keys, SessionRights* rights) {
  for (const RightKey& right : keys) {
    rights->*right.flag =
        IsYes(profile::GetString(path, logon_name, right.key, "Yes", kRightValueLimit));
  }
}

template <std::size_t kCount>
void ReadDefaultFlags(const Setup& setup, const std::array<RightKey, kCount>& keys,
                      SessionRights* rights) {
  for (const RightKey& right : keys)
    rights->*right.flag = setup.GetYesNo(kDefaultRightsSection, right.key, right.default_granted);
}

bool BeginsWithN(std::string_view value) {
  return !value.empty() && (value[0] == 'N' || value[0] == 'n');
}

}  // namespace

bool LoadRights(const Setup& setup, std::string_view logon_name, std::string_view password,
                SessionRights* rights) {
  const std::string account_path = setup.DataFilePath(setup.GetAccountRightsFile());
  const std::string access_path = setup.DataFilePath(setup.GetAccessRightsFile());
  const std::string cipher_key = setup.GetCipherKey();

  ReadDefaultFlags(setup, kAccessRightKeys, rights);
  ReadDefaultFlags(setup, kAccountRightKeys, rights);
  bool access = setup.GetYesNo(kDefaultRightsSection, kDefaultAccessKey, kDefaultAccessGranted);

  if (SectionApplies(access_path, logon_name, password, cipher_key)) {
    if (BeginsWithN(
            profile::GetString(access_path, logon_name, kAccessKey, "", kPasswordValueLimit))) {
      return false;
    }
    ReadSectionFlags(access_path, logon_name, kAccessRightKeys, rights);
    access = true;
  }
  if (SectionApplies(account_path, logon_name, password, cipher_key))
    ReadSectionFlags(account_path, logon_name, kAccountRightKeys, rights);
  return access;
}

}  // namespace korvex
