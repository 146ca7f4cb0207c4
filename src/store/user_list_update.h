// Changing an account's own user list record: the validation of a changed
// AccountRecord against the rest of the list and the mail server's naming
// rules, and the update that writes an accepted record back to USERLIST.DAT
// and the forwarding file.
//
// Both answer with a result code whose text the account settings page shows
// (UpdateResultText). The checks that belong to an account-modification
// right run only when the account holds it.
//
// Server thread only; the list passed in is borrowed for the call.
#ifndef KORVEX_STORE_USER_LIST_UPDATE_H_
#define KORVEX_STORE_USER_LIST_UPDATE_H_

#include <string>
#include <string_view>

#include "store/user_list_record.h"

namespace korvex {

class UserList;

// The account-modification rights that the update consults (the session's
// rights carry more; the rest decide only which form fields are applied).
struct AccountChangeRights {
  bool real_name = false;  // real name and mailbox
  bool pop_name = false;
  bool pop_password = false;
  bool directories = false;
  bool forwarding = false;
  bool adv_forwarding = false;
  bool quotas = false;
};

enum UpdateResult : int {
  kUpdateOk = 4000,
  kUpdateDomainInMailbox = 4001,
  kUpdateMailboxInUse = 4002,
  kUpdateRealNameInUse = 4003,
  kUpdatePopNameInUse = 4004,
  kUpdateMissingRealName = 4006,
  kUpdateIllegalRealName = 4007,
  kUpdateMissingMailbox = 4008,
  kUpdateIllegalMailbox = 4009,
  kUpdateMissingPopName = 4010,
  kUpdateMissingPassword = 4011,
  // The password's stored cipher form would not fit its column.
  kUpdatePasswordTooLong = 4012,
  kUpdateMissingMailDirectory = 4013,
  kUpdateMissingFileDirectory = 4014,
  kUpdateIllegalMailDirectory = 4015,
  kUpdateIllegalFileDirectory = 4016,
  kUpdateMissingForwarding = 4017,
  kUpdateIllegalForwarding = 4018,
  kUpdateFailed = 4099,
};

// The text shown for a result code; the 4099 text for an unknown code.
std::string_view UpdateResultText(int code);

// Checks `*record` as the new contents of the record at `own_index` (every
// other record is compared with it) and normalises it: directories gain a
// trailing separator, the forwarding address loses trailing spaces and one
// trailing comma, empty quotas become unlimited. The first failing check
// gives the result; kUpdateOk when all pass. Names compare ignoring ASCII
// letter case.
int ValidateAccount(const UserList& list, AccountRecord* record, const AccountChangeRights& rights,
                    int own_index);

// Stores `*record` as the account whose POP user name is `*logon_name`
// (which takes the stored spelling). The user list is locked, read afresh
// (so changes the mail server made since the last load are kept), the
// record validated and, on kUpdateOk, every field written back, the
// forwarding file included, and the file replaced. kUpdateFailed when the
// account is gone, the list is locked by someone else, or a file cannot be
// read or written; the user list file and `*list` are then unchanged. On
// kUpdateOk `*list` holds the file as written, and the caller raises the
// mail server's user list semaphore. `cipher_key` is the key of the stored
// password form.
int UpdateAccount(UserList* list, std::string* logon_name, AccountRecord* record,
                  const AccountChangeRights& rights, std::string_view cipher_key);

}  // namespace korvex

#endif  // KORVEX_STORE_USER_LIST_UPDATE_H_
