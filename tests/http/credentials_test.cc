/*
 * Checks CheckCredentials against a user list holding one record. SetUp writes that record with
 * its own mail directory, loads the UserList and builds a Setup from Korvex.ini in the fixture
 * directory. Each test sends form text through Check, which fills the shared context_. The tests
 * cover clear-text and enciphered fields, refusals that leave the disk untouched, the access
 * right, and how a Folder value picks a directory.
 */
#include "http/credentials.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "store/user_list.h"
#include "store/user_list_test_util.h"

namespace korvex {
namespace {

using testing::HalvendFixture;
using testing::MakeRecord;

// A form value of the generated pages: the cipher text with "=" written as
// "$".
std::string Enciphered(std::string_view text) {
  // Every "=" of the cipher text becomes "$", so CheckCredentials has to accept the "$" form when
  // it reads EncUserName and EncPassword.
  std::string value = EncodeCredential(text, kBuiltInCipherKey);
  for (char& c : value) {
    if (c == '=')
      c = '$';
  }
  return value;
}

class CredentialsTest : public HalvendFixture {
 protected:
  void SetUp() override {
    HalvendFixture::SetUp();
    // The trailing "/" lets the tests build expected paths by plain joining, as in mail_ +
    // "SENT.KX/".
    mail_ = dir_.path() + "mail/alice/";
    // The blank in the password lets the clear-text test check that "+" in a form value is read as
    // a blank.
    WriteUserList({MakeRecord({.mailbox = "alice",
                               .real_name = "Alice Example",
                               .mail_directory = mail_,
                               .pop_name = "alice",
                               .password = "pass word"})});
    // Load must succeed before Setup is built; a failed ASSERT in SetUp ends the test before any
    // Check runs.
    users_ = std::make_unique<UserList>(halvend_);
    ASSERT_TRUE(users_->Load());
    // The access test writes Korvex.ini after this point and still gets a refusal, so the setting
    // is read at check time, not only here.
    setup_ = std::make_unique<korvex::Setup>(dir_.File("Korvex.ini"), dir_.path(),
                                             [](std::string_view) {});
  }

  // Every call writes into the same context_, so in a loop each Check replaces the folder and
  // mail_dir of the one before.
  bool Check(std::string_view form) { return CheckCredentials(form, *setup_, *users_, &context_); }

  std::string mail_;
  std::unique_ptr<UserList> users_;
  std::unique_ptr<korvex::Setup> setup_;
  RequestContext context_;
};

TEST_F(CredentialsTest, ClearTextLogonTurnsPlusIntoBlankAndCreatesTheFixedFolders) {
  // "Logon.x" is a button field that is ignored; the form still holds only one user name and one
  // password.
  ASSERT_TRUE(Check("PopUserName=alice&PopPassword=pass+word&Logon.x=3"));
  EXPECT_EQ(context_.user_name, "alice");
  EXPECT_EQ(context_.password, "pass word");
  EXPECT_EQ(context_.account.real_name, "Alice Example");
  EXPECT_EQ(context_.mail_dir, mail_);
  EXPECT_EQ(context_.aux_dir, mail_ + "SENT.KX/");
  EXPECT_EQ(context_.trash_dir, mail_ + "TRASH.KX/");
  EXPECT_EQ(context_.folder, "");
  for (const char* folder : {"ATTACH.KX", "SENT.KX", "TRASH.KX"}) {
    EXPECT_TRUE(fs::IsDirectory(mail_ + folder)) << folder;
  }
}

TEST_F(CredentialsTest, EncipheredFieldsWinOverClearText) {
  std::string form = "EncUserName=" + Enciphered("alice") +
                     "&EncPassword=" + Enciphered("pass word") +
                     "&PopUserName=mallory&PopPassword=x";
  // The clear-text fields name another user with a wrong password, so a success shows the Enc
  // fields were used.
  ASSERT_TRUE(Check(form));
  EXPECT_EQ(context_.user_name, "alice");
  EXPECT_EQ(context_.password, "pass word");
}

TEST_F(CredentialsTest, RefusalsCreateNothing) {
  // The cases are a wrong password, no password, no user name, an unknown user and an empty form.
  for (std::string form : {"PopUserName=alice&PopPassword=pass+wore", "PopUserName=alice",
                           "PopPassword=pass+word", "PopUserName=bob&PopPassword=pass+word", ""}) {
    EXPECT_FALSE(Check(form)) << form;
  }
  // If mail_ does not exist, no refused logon created the fixed folders.
  EXPECT_FALSE(fs::Exists(mail_));
}

TEST_F(CredentialsTest, AccessRightIsCheckedBeforeTheRightPassword) {
  // With access denied by default, even the right password is refused and nothing is created.
  profile::WriteString(dir_.File("Korvex.ini"), "DefaultRights", "AllowAccess", "No");
  EXPECT_FALSE(Check("PopUserName=alice&PopPassword=pass+word"));
  EXPECT_FALSE(fs::Exists(mail_));
}

TEST_F(CredentialsTest, FolderValueSelectsTheDirectory) {
  struct Case {
    const char* value;
    const char* folder;
    const char* directory;  // under the main mail directory
  };
  // "INBOX" in any case and "" select the main directory. "Work" gains ".KX/" and "Work.KX" gains
  // "/". Values holding a separator, an encoded separator, a drive colon or ".." give an empty
  // folder and the main directory.
  for (const Case& c : {Case{"INBOX", "INBOX", ""}, Case{"inbox", "inbox", ""}, Case{"", "", ""},
                        Case{"Work.KX", "Work.KX/", "Work.KX/"},
                        Case{"Work", "Work.KX/", "Work.KX/"}, Case{"..%2F..%2Fbob", "", ""},
                        Case{"a/b", "", ""}, Case{"C:x", "", ""}, Case{"..", "", ""}}) {
    // ASSERT, because a failed logon would leave stale values in context_ for the checks that
    // follow.
    ASSERT_TRUE(Check(std::string("PopUserName=alice&PopPassword=pass+word&Folder=") + c.value))
        << c.value;
    EXPECT_EQ(context_.folder, c.folder) << c.value;
    EXPECT_EQ(context_.mail_dir, mail_ + c.directory) << c.value;
  }
}

}  // namespace
}  // namespace korvex
