/*
 * Tests account validation and update against a user list loaded from a temporary installation
 * holding three records (alice, bob and carol), a group file and an alias file. SetUp writes all
 * of them and loads list_, so each test starts from the same files. Alice() gives a record that
 * matches alice's line, and every case edits a fresh copy of it. ValidateAccount is checked for
 * its result codes, the order of its checks, which checks each right enables, and how it
 * normalises fields. UpdateAccount is checked for what it writes to USERLIST.DAT, the forwarding
 * profile and the in-memory list, and for leaving all three untouched when it fails.
 */
#include "store/user_list_update.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "content/cipher.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "store/user_list.h"
#include "store/user_list_test_util.h"

namespace korvex {
namespace {

using testing::MakeRecord;

// The same key MakeRecord encodes passwords with, so GetPassword can decode both the fixture's
// records and those UpdateAccount writes.
const std::string_view kKey = kBuiltInCipherKey;

// Every right switched on, so every gated check runs.
constexpr AccountChangeRights kAllRights{.real_name = true,
                                         .pop_name = true,
                                         .pop_password = true,
                                         .directories = true,
                                         .forwarding = true,
                                         .adv_forwarding = true,
                                         .quotas = true};
// All rights false; the cases that use it show which checks run regardless of rights: the domain
// in the mailbox, group and alias names, and password length.
constexpr AccountChangeRights kNoRights{};

class UserListUpdateTest : public testing::HalvendFixture {
 protected:
  // The base SetUp must run first: it writes HALVEND.INI and loads halvend_, which list_ was
  // constructed with. USERLIST.DAT must also be written before list_.Load() reads it.
  void SetUp() override {
    HalvendFixture::SetUp();
    // Alice's line is kept so tests can compare against it and skip past it by its length.
    alice_line_ = MakeRecord({.mailbox = "alice",
                              .real_name = "Alice Smith",
                              .mail_directory = "C:\\MAIL\\ALICE\\",
                              .file_directory = "C:\\FILES\\ALICE\\",
                              .pop_name = "Alice",
                              .password = "apass",
                              .flags = "?N!NYNNNNN",
                              .max_messages = "0100",
                              .max_disk_kb = "001000",
                              .tail = "|server data"});
    // This order puts alice at index 0, bob at 1 and carol at 2; tests pass these indices to
    // ValidateAccount as the record being edited.
    WriteUserList({alice_line_,
                   MakeRecord({.mailbox = "bob", .real_name = "Bob Jones", .pop_name = "bobby"}),
                   MakeRecord({.mailbox = "carol", .real_name = "Carol", .pop_name = "carol"})});
    // Makes "staff" a group name, which the "group name" case expects to clash with a mailbox.
    dir_.Write("Staff.GRP", "bob\r\n");
    // Covers each shape of alias line the cases rely on: a line starting with # (webmaster2 is
    // expected to stay free), a blank line, a plain "name = target", a name with spaces around it
    // and no space before the target (expected as "help desk"), and a bare name with no "="
    // (listing is expected to be taken).
    dir_.Write("ALIAS.DAT",
               "# webmaster2 = nobody\r\n\r\nwebmaster = alice\r\n  Help Desk   =bob\r\n"
               "listing\r\n");
    // ASSERT, so a failed load stops the test before any case runs against an empty list.
    ASSERT_TRUE(list_.Load());
  }

  // Alice's record as authentication reads it.
  AccountRecord Alice() const {
    // Left unchanged, this record validates as kUpdateOk under both kAllRights and kNoRights,
    // which is the baseline each case edits. Port "25" matters: the "own domain with port 25" case
    // expects an own-domain address with that port to be accepted.
    AccountRecord r;
    r.real_name = "Alice Smith";
    r.mailbox = "alice";
    r.mail_directory = "C:\\MAIL\\ALICE\\";
    r.file_directory = "C:\\FILES\\ALICE\\";
    r.pop_name = "Alice";
    r.pop_password = "apass";
    r.forwarding.port = "25";
    r.retain_local_copy = true;
    r.max_messages = "0100";
    r.max_disk_kb = "001000";
    return r;
  }

  std::string alice_line_;
  UserList list_{halvend_};
};

// Each case edits a fresh Alice() and validates it as index 0, alice's own record. A case with two
// faults shows which check comes first, and each "no right" twin shows the same fault passing when
// its right is missing.
TEST_F(UserListUpdateTest, ChecksRunInOrderAndOnlyWithTheirRight) {
  struct Case {
    const char* what;
    AccountChangeRights rights;
    std::function<void(AccountRecord&)> change;
    int expected;
  };
  // Sixteen characters are expected to be too long even with no rights, so the length limit is at
  // most 15 and its check is not gated by any right.
  const std::string sixteen(16, 'p');
  const Case cases[] = {
      {"unchanged", kAllRights, [](AccountRecord&) {}, kUpdateOk},
      {"unchanged, no rights", kNoRights, [](AccountRecord&) {}, kUpdateOk},
      {"domain in mailbox", kNoRights, [](AccountRecord& r) { r.mailbox = "alice@example.com"; },
       kUpdateDomainInMailbox},
      {"domain before missing name", kAllRights,
       [](AccountRecord& r) {
         // Two faults at once: the domain error is expected to win over the empty real name, so
         // the domain check runs first.
         r.mailbox = "a@b";
         r.real_name = "";
       },
       kUpdateDomainInMailbox},
      {"mailbox of another", kAllRights, [](AccountRecord& r) { r.mailbox = "BOB"; },
       kUpdateMailboxInUse},
      {"mailbox of another, no right", kNoRights, [](AccountRecord& r) { r.mailbox = "BOB"; },
       kUpdateOk},
      {"real name of another", kAllRights, [](AccountRecord& r) { r.real_name = "bob jones"; },
       kUpdateRealNameInUse},
      {"pop name of another", kAllRights, [](AccountRecord& r) { r.pop_name = "BOBBY"; },
       kUpdatePopNameInUse},
      {"pop name of another, no right", kNoRights, [](AccountRecord& r) { r.pop_name = "BOBBY"; },
       kUpdateOk},
      {"group name", kNoRights, [](AccountRecord& r) { r.mailbox = "staff"; }, kUpdateMailboxInUse},
      {"alias", kNoRights, [](AccountRecord& r) { r.mailbox = "WebMaster"; }, kUpdateMailboxInUse},
      {"alias with spaces around", kNoRights, [](AccountRecord& r) { r.mailbox = "help desk"; },
       kUpdateMailboxInUse},
      {"alias line without =", kNoRights, [](AccountRecord& r) { r.mailbox = "listing"; },
       kUpdateMailboxInUse},
      {"commented alias", kAllRights, [](AccountRecord& r) { r.mailbox = "webmaster2"; },
       kUpdateOk},
      {"missing real name", kAllRights, [](AccountRecord& r) { r.real_name = ""; },
       kUpdateMissingRealName},
      {"reserved real name", kAllRights, [](AccountRecord& r) { r.real_name = "GetAddress"; },
       kUpdateIllegalRealName},
      {"missing mailbox", kAllRights, [](AccountRecord& r) { r.mailbox = ""; },
       kUpdateMissingMailbox},
      {"postmaster mailbox", kAllRights, [](AccountRecord& r) { r.mailbox = "PostMaster"; },
       kUpdateIllegalMailbox},
      {"missing pop name", kAllRights, [](AccountRecord& r) { r.pop_name = ""; },
       kUpdateMissingPopName},
      {"missing password", kAllRights, [](AccountRecord& r) { r.pop_password = ""; },
       kUpdateMissingPassword},
      {"missing password, no right", kNoRights, [](AccountRecord& r) { r.pop_password = ""; },
       kUpdateOk},
      {"password too long", kNoRights, [&](AccountRecord& r) { r.pop_password = sixteen; },
       kUpdatePasswordTooLong},
      {"space in mailbox", kAllRights, [](AccountRecord& r) { r.mailbox = "alice s"; },
       kUpdateIllegalMailbox},
      {"listserv mailbox", kAllRights, [](AccountRecord& r) { r.mailbox = "LISTSERV"; },
       kUpdateIllegalMailbox},
      {"space in mailbox, no right", kNoRights, [](AccountRecord& r) { r.mailbox = "alice s"; },
       kUpdateOk},
      {"missing mail directory", kAllRights, [](AccountRecord& r) { r.mail_directory = ""; },
       kUpdateMissingMailDirectory},
      {"missing file directory", kAllRights, [](AccountRecord& r) { r.file_directory = ""; },
       kUpdateMissingFileDirectory},
      {"space in mail directory", kAllRights,
       [](AccountRecord& r) { r.mail_directory = "C:\\MY MAIL\\"; }, kUpdateIllegalMailDirectory},
      {"space in file directory", kAllRights,
       [](AccountRecord& r) { r.file_directory = "C:\\MY FILES\\"; }, kUpdateIllegalFileDirectory},
      {"forwarding without address", kAllRights,
       [](AccountRecord& r) { r.forwarding.active = true; }, kUpdateMissingForwarding},
      {"forwarding without address, no right", kNoRights,
       [](AccountRecord& r) { r.forwarding.active = true; }, kUpdateOk},
      {"own domain with host", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "carol@EXAMPLE.COM";
         r.forwarding.host = "mx.example.com";
       },
       kUpdateIllegalForwarding},
      {"own domain with envelope", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "carol@example.com";
         r.forwarding.envelope = "me@example.com";
       },
       kUpdateIllegalForwarding},
      {"own domain with port 2525", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "carol@example.com";
         r.forwarding.port = "2525";
       },
       kUpdateIllegalForwarding},
      {"own domain with port 25", kAllRights,
       [](AccountRecord& r) { r.forwarding.address = "carol@example.com"; }, kUpdateOk},
      {"own domain with empty port", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "carol@example.com";
         r.forwarding.port = "";
       },
       kUpdateOk},
      {"domain alone", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "example.com";
         r.forwarding.host = "h";
       },
       kUpdateIllegalForwarding},
      {"other domain with host", kAllRights,
       [](AccountRecord& r) {
         r.forwarding.address = "x@example.org";
         r.forwarding.host = "mx.example.org";
       },
       kUpdateOk},
      {"own domain with host, no right", kNoRights,
       [](AccountRecord& r) {
         r.forwarding.address = "carol@example.com";
         r.forwarding.host = "mx.example.com";
       },
       kUpdateOk},
  };
  // A fresh copy per case keeps one case's edit from leaking into the next.
  for (const Case& c : cases) {
    AccountRecord record = Alice();
    c.change(record);
    // The case name is streamed into the failure message so a failing row can be identified.
    EXPECT_EQ(ValidateAccount(list_, &record, c.rights, 0), c.expected) << c.what;
  }
}

// Mailbox and POP name differ from alice's only in case. At index 0 they are her own and do not
// clash; at index 1 the same names belong to someone else, and the mailbox clash is the result
// reported.
TEST_F(UserListUpdateTest, TheOwnRecordIsNotACollision) {
  AccountRecord record = Alice();
  record.mailbox = "ALICE";
  record.pop_name = "alice";
  EXPECT_EQ(ValidateAccount(list_, &record, kAllRights, 0), kUpdateOk);
  // Seen from bob's index, alice's names are taken.
  EXPECT_EQ(ValidateAccount(list_, &record, kAllRights, 1), kUpdateMailboxInUse);
}

// With every right, a missing trailing separator is added in the style of the path (a backslash
// for C:, a slash for /srv). The trailing ", " is trimmed from the address, and empty quotas
// become all nines at the widths of alice's columns (4 and 6).
TEST_F(UserListUpdateTest, ValidationNormalisesDirectoriesForwardingAndQuotas) {
  AccountRecord record = Alice();
  record.mail_directory = "C:\\MAIL\\ALICE";
  record.file_directory = "/srv/files/alice";
  record.forwarding.address = "a@x.org, ";
  record.max_messages = "";
  record.max_disk_kb = "";
  ASSERT_EQ(ValidateAccount(list_, &record, kAllRights, 0), kUpdateOk);
  EXPECT_EQ(record.mail_directory, "C:\\MAIL\\ALICE\\");
  EXPECT_EQ(record.file_directory, "/srv/files/alice/");
  EXPECT_EQ(record.forwarding.address, "a@x.org");
  EXPECT_EQ(record.max_messages, "9999");
  EXPECT_EQ(record.max_disk_kb, "999999");

  // Two trailing commas are expected to lose only one.
  record.forwarding.address = "a@x.org,,";
  ASSERT_EQ(ValidateAccount(list_, &record, kAllRights, 0), kUpdateOk);
  EXPECT_EQ(record.forwarding.address, "a@x.org,");

  // With no rights, the directory and the quota are left as given. The address only loses its
  // trailing space and keeps the comma.
  AccountRecord bare = Alice();
  bare.mail_directory = "C:\\MAIL\\ALICE";
  bare.forwarding.address = "a@x.org, ";
  bare.max_messages = "";
  ASSERT_EQ(ValidateAccount(list_, &bare, kNoRights, 0), kUpdateOk);
  EXPECT_EQ(bare.mail_directory, "C:\\MAIL\\ALICE");
  EXPECT_EQ(bare.forwarding.address, "a@x.org,");
  EXPECT_EQ(bare.max_messages, "");
}

// Changes every field together and checks the file line, the forwarding profile, the lock and the
// in-memory list.
TEST_F(UserListUpdateTest, UpdateWritesEveryFieldOfTheOneRecord) {
  const std::string before = UserListText();
  AccountRecord record = Alice();
  record.real_name = "Alice Jones";
  record.mailbox = "ajones";
  record.pop_name = "aj";
  record.pop_password = "NewPass";
  record.mail_directory = "C:\\MAIL\\AJ";
  record.file_directory = "C:\\FILES\\AJ\\";
  record.max_messages = "50";
  record.max_disk_kb = "";
  record.observe_quota = true;
  record.forwarding = {.active = true, .address = "aj@example.org, ", .port = "25"};
  record.changes_by_email = true;
  record.retain_local_copy = false;
  record.hidden_from_everyone = true;
  record.encrypt_stored_mail = true;
  record.intranet_only = true;
  record.multi_pop = true;

  // The logon is looked up case-insensitively and rewritten to the POP name as it was stored
  // before the update, "Alice", not the new "aj".
  std::string logon = "ALICE";
  ASSERT_EQ(UpdateAccount(&list_, &logon, &record, kAllRights, kKey), kUpdateOk);
  EXPECT_EQ(logon, "Alice");
  // The caller links with the new password: the record keeps it in clear.
  EXPECT_EQ(record.pop_password, "NewPass");

  // The expected line shows what the write normalises: a backslash is added to the mail directory,
  // "50" is zero-padded to "0050", the empty disk quota becomes "999999", and the "|server data"
  // tail past column 300 is kept.
  const std::string expected = MakeRecord({.mailbox = "ajones",
                                           .real_name = "Alice Jones",
                                           .mail_directory = "C:\\MAIL\\AJ\\",
                                           .file_directory = "C:\\FILES\\AJ\\",
                                           .pop_name = "aj",
                                           .password = "NewPass",
                                           .flags = "?Y!YNYYYYY",
                                           .max_messages = "0050",
                                           .max_disk_kb = "999999",
                                           .tail = "|server data"});
  const std::string after = UserListText();
  // Skipping alice's old line plus its CR LF (2 bytes) leaves bob's and carol's lines, which must
  // come out byte for byte unchanged.
  EXPECT_EQ(after, expected + "\r\n" + before.substr(alice_line_.size() + 2));
  // Forwarding goes under the new mailbox's section, with the trailing ", " trimmed.
  EXPECT_EQ(profile::GetString(halvend_.forward_file(), "ajones", "Address", "?"),
            "aj@example.org");
  EXPECT_EQ(profile::GetString(halvend_.forward_file(), "ajones", "Port", "?"), "25");
  // The lock taken for the write must be gone once the update returns.
  EXPECT_FALSE(fs::Exists(list_.lock_file()));
  ASSERT_EQ(list_.size(), 3u);
  EXPECT_EQ(list_.line(0), expected);

  std::string new_logon = "AJ";
  // The in-memory list is updated too: a different-case lookup of the new POP name finds index 0.
  EXPECT_EQ(list_.FindByPopName(&new_logon), 0);
  EXPECT_EQ(list_.GetPassword(0, kKey), "NewPass");
}

// Dave is appended to the file after list_ was loaded. The update is expected to write against the
// current file, so dave survives both on disk and in the list at index 3.
TEST_F(UserListUpdateTest, UpdateKeepsAccountsTheServerAddedSinceTheLoad) {
  const std::string dave = MakeRecord({.mailbox = "dave", .pop_name = "dave"});
  dir_.Write("USERLIST.DAT", UserListText() + dave + "\r\n");
  AccountRecord record = Alice();
  record.real_name = "Alice Jones";
  std::string logon = "alice";
  ASSERT_EQ(UpdateAccount(&list_, &logon, &record, kAllRights, kKey), kUpdateOk);
  ASSERT_EQ(list_.size(), 4u);
  EXPECT_EQ(list_.line(3), dave);
  EXPECT_NE(UserListText().find(dave + "\r\n"), std::string::npos);
  EXPECT_EQ(list_.GetRealName(0), "Alice Jones");
}

// Four ways to fail: an unknown logon, an existing lock, a validation refusal, and a forwarding
// host holding CR LF and a bracketed section line. After each, the file, the lock state, alice's
// name in the list and the absent forward file must all be as before.
TEST_F(UserListUpdateTest, AFailedUpdateChangesNeitherTheFileNorTheList) {
  struct Case {
    const char* what;
    std::string logon;
    std::function<void(AccountRecord&)> change;
    bool locked;
    int expected;
  };
  const Case cases[] = {
      {"account gone", "nobody", [](AccountRecord&) {}, false, kUpdateFailed},
      {"list locked", "alice", [](AccountRecord&) {}, true, kUpdateFailed},
      {"refused", "alice", [](AccountRecord& r) { r.mailbox = "bob"; }, false, kUpdateMailboxInUse},
      {"forwarding with a line break", "alice",
       [](AccountRecord& r) { r.forwarding.host = "h\r\n[bob]\r\nAddress=thief@z"; }, false,
       kUpdateFailed},
  };
  const std::string before = UserListText();
  for (const Case& c : cases) {
    if (c.locked)
      dir_.Write("USERLIST.LCK", "Locked");
    AccountRecord record = Alice();
    record.real_name = "Changed";
    c.change(record);
    std::string logon = c.logon;
    EXPECT_EQ(UpdateAccount(&list_, &logon, &record, kAllRights, kKey), c.expected) << c.what;
    EXPECT_EQ(UserListText(), before) << c.what;
    EXPECT_EQ(fs::Exists(list_.lock_file()), c.locked) << c.what;
    EXPECT_EQ(list_.GetRealName(0), "Alice Smith") << c.what;
    EXPECT_FALSE(fs::Exists(halvend_.forward_file())) << c.what;
    // Removed every round so the next case starts unlocked.
    fs::DeleteFile(list_.lock_file());
  }
}

TEST_F(UserListUpdateTest, EveryResultHasItsText) {
  EXPECT_EQ(UpdateResultText(kUpdateOk), "Account settings successfully updated.");
  EXPECT_EQ(UpdateResultText(kUpdatePasswordTooLong),
            "Error: POP PASS password value is too long.");
  EXPECT_EQ(UpdateResultText(kUpdateIllegalForwarding),
            "Error: Illegal forwarding address settings.");
  // Code 4005 is expected to read the same as kUpdateFailed.
  EXPECT_EQ(UpdateResultText(4005), UpdateResultText(kUpdateFailed));
  EXPECT_EQ(UpdateResultText(kUpdateFailed),
            "Error: An unspecified error occured while recording account changes!");
}

}  // namespace
}  // namespace korvex
