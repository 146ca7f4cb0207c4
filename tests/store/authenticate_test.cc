/*
 * Tests Authenticate, which looks up a typed name among the POP user names of a loaded UserList,
 * checks the password, and on success fills an AccountRecord from the list entry, the configured
 * domain and the forwarding file. Plain passwords are compared ignoring case. A stored password
 * beginning with two backslashes marks a system account, whose password is checked through PAM
 * using the domain taken from that stored form.
 */
#include "store/authenticate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/setup.h"
#include "platform/os_logon.h"
#include "platform/pam_test_account.h"
#include "store/user_list.h"
#include "store/user_list_test_util.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::MakeRecord;
using testing::PamTestAccount;
using testing::TempDir;

class AuthenticateTest : public testing::HalvendFixture {
 protected:
  void SetUp() override {
    HalvendFixture::SetUp();
    // The optional lets Setup be built here, after the base SetUp has run.
    setup_.emplace(program_.File("Korvex.ini"), program_.path(), [](std::string_view) {});
  }

  // The name is taken by value because Authenticate may rewrite it to the stored spelling.
  bool Check(std::string name, std::string_view password) {
    return Authenticate(list_, *setup_, &name, password, &record_);
  }

  TempDir program_;
  std::optional<korvex::Setup> setup_;
  UserList list_{halvend_};
  AccountRecord record_;
};

TEST_F(AuthenticateTest, NamesAndPasswordsMatchIgnoringCaseAndFillTheRecord) {
  WriteUserList({MakeRecord({.mailbox = "other", .pop_name = "someone", .password = "x"}),
                 MakeRecord({.mailbox = "jdoe",
                             .real_name = "John Doe",
                             .mail_directory = "C:\\MAIL\\JDOE\\",
                             .file_directory = "C:\\FILES\\JDOE\\",
                             .pop_name = "john.doe",
                             .password = "secret pw",
                             .flags = " YNYNYNYYN",
                             .max_messages = "0100"})});
  dir_.Write("FORWARD.DAT", "[jdoe]\r\nAddress=j@example.org\r\nServer=mx\r\nSendAs=e@x\r\n");
  ASSERT_TRUE(list_.Load());

  std::string name = "JOHN.DOE";
  // Typed name and password differ from the stored ones only in case and still match; the name is
  // then rewritten to the stored spelling.
  ASSERT_TRUE(Authenticate(list_, *setup_, &name, "SECRET PW", &record_));
  EXPECT_EQ(name, "john.doe");
  // given_password keeps what was typed, while pop_password keeps the stored form.
  EXPECT_EQ(record_.given_password, "SECRET PW");
  EXPECT_EQ(record_.real_name, "John Doe");
  EXPECT_EQ(record_.address, "jdoe@example.com");
  EXPECT_EQ(record_.mailbox, "jdoe");
  EXPECT_EQ(record_.mail_directory, "C:\\MAIL\\JDOE\\");
  EXPECT_EQ(record_.file_directory, "C:\\FILES\\JDOE\\");
  EXPECT_EQ(record_.pop_name, "john.doe");
  EXPECT_EQ(record_.pop_password, "secret pw");
  // Forwarding comes from the FORWARD.DAT section named after the mailbox, with Server filling
  // host and SendAs the envelope; port is "25" when the section gives none.
  EXPECT_TRUE(record_.forwarding.active);
  EXPECT_EQ(record_.forwarding.address, "j@example.org");
  EXPECT_EQ(record_.forwarding.host, "mx");
  EXPECT_EQ(record_.forwarding.envelope, "e@x");
  EXPECT_EQ(record_.forwarding.port, "25");
  // Columns 283 to 289: changes by email, retain, hidden, encrypt, quota,
  // MultiPOP, intranet.
  EXPECT_TRUE(record_.changes_by_email);
  EXPECT_FALSE(record_.retain_local_copy);
  EXPECT_TRUE(record_.hidden_from_everyone);
  EXPECT_FALSE(record_.encrypt_stored_mail);
  EXPECT_TRUE(record_.observe_quota);
  EXPECT_TRUE(record_.multi_pop);
  EXPECT_FALSE(record_.intranet_only);
  EXPECT_EQ(record_.max_messages, "0100");
  EXPECT_EQ(record_.max_disk_kb, "999999");
}

TEST_F(AuthenticateTest, AnEmptyDomainLeavesTheAddressEndingInAt) {
  dir_.Write("HALVEND.INI", "[Directories]\r\nRawFiles=raw/\r\n");
  WriteUserList({MakeRecord({.mailbox = "jdoe", .pop_name = "jdoe", .password = "pw"})});
  ASSERT_TRUE(list_.Load());
  ASSERT_TRUE(Check("jdoe", "pw"));
  EXPECT_EQ(record_.address, "jdoe@");
}

TEST_F(AuthenticateTest, PlainPasswordCases) {
  // The single backslash is a plain password, since a system-account marker needs two.
  WriteUserList({MakeRecord({.mailbox = "empty", .pop_name = "empty", .password = ""}),
                 MakeRecord({.mailbox = "slash", .pop_name = "slash", .password = "\\"}),
                 MakeRecord({.mailbox = "box", .pop_name = "popname", .password = "pw"})});
  ASSERT_TRUE(list_.Load());
  struct Case {
    const char* name;
    const char* password;
    bool accepted;
  };
  // An empty password matches only an empty entry, case is ignored but blanks count, the mailbox
  // name "box" is not a login name, and an empty name matches nothing.
  for (const Case& c :
       {Case{"empty", "", true}, Case{"empty", " ", false}, Case{"slash", "\\", true},
        Case{"slash", "", false}, Case{"popname", "PW", true}, Case{"popname", "pw ", false},
        Case{"box", "pw", false}, Case{"", "", false}}) {
    // Set before each call so a refused check is seen clearing the record instead of leaving
    // earlier data.
    record_.real_name = "left from an earlier call";
    EXPECT_EQ(Check(c.name, c.password), c.accepted) << c.name << " / '" << c.password << "'";
    // The typed password is recorded whether or not it is accepted.
    EXPECT_EQ(record_.given_password, c.password);
    if (!c.accepted) {
      EXPECT_EQ(record_.real_name, "");
      EXPECT_EQ(record_.pop_name, "");
    }
  }
}

TEST_F(AuthenticateTest, HostileNamesAndPasswordsMatchNothing) {
  WriteUserList(
      {MakeRecord({.mailbox = "jdoe", .pop_name = "jdoe", .password = "pw"}), "short line"});
  ASSERT_TRUE(list_.Load());
  const std::string nul = std::string(1, '\0');
  // The names carry dot-dot parts, separators, a drive prefix, 300 characters, NUL bytes or line
  // ends.
  for (const std::string& name :
       {std::string(".."), std::string("jdoe/../x"), std::string("C:jdoe"), std::string(300, 'j'),
        "jdoe" + nul, nul + "jdoe", std::string("jdoe\r\n")}) {
    EXPECT_FALSE(Check(name, "pw")) << name.size() << " bytes";
    EXPECT_EQ(record_.mail_directory, "");
  }
  // An embedded NUL in the password also prevents a match.
  EXPECT_FALSE(Check("jdoe", "pw" + nul + "x"));
  // The short line has a blank POP user name and password.
  EXPECT_FALSE(Check("", ""));
  EXPECT_TRUE(Check("jdoe", "pw"));
}

TEST_F(AuthenticateTest, AnEmptyListAuthenticatesNobody) {
  // With no list file written, Load fails and every check is refused.
  EXPECT_FALSE(list_.Load());
  EXPECT_FALSE(Check("", ""));
  EXPECT_FALSE(Check("jdoe", "pw"));
}

TEST(SystemAccountDomainTest, StoredFormsNameTheirDomain) {
  struct Case {
    const char* stored;
    std::optional<std::string> domain;
  };
  // The marker is two or more leading backslashes; one surrounding pair of angle brackets, or a
  // lone closing one, is stripped; DEFAULT in any case gives ".", NT_ANY in any case gives no
  // domain, and nothing after the marker gives an empty domain.
  const Case cases[] = {
      {"\\\\SALES", "SALES"},         {"\\\\<SALES>", "SALES"},
      {"\\\\\\\\SALES", "SALES"},     {"\\\\DEFAULT", "."},
      {"\\\\<default>", "."},         {"\\\\NT_ANY", std::nullopt},
      {"\\\\<Nt_Any>", std::nullopt}, {"\\\\", ""},
      {"\\\\<a<b>c>", "a<b>c"},       {"\\\\SALES>", "SALES"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(IsSystemAccountPassword(c.stored)) << c.stored;
    EXPECT_EQ(SystemAccountDomain(c.stored), c.domain) << c.stored;
  }
  // A single backslash, or two that do not lead, is not a marker.
  EXPECT_FALSE(IsSystemAccountPassword("\\"));
  EXPECT_FALSE(IsSystemAccountPassword("a\\\\"));
}

TEST_F(AuthenticateTest, SystemAccountsAreCheckedByPam) {
  std::string reason = PamTestAccount::CanCreate();
  if (!reason.empty())
    GTEST_SKIP() << reason;
  PamTestAccount account("Os-Pass9");
  ASSERT_TRUE(account.ok());
  // Checks go to this account's PAM service as a network logon.
  setup_->SetPamService(account.service());
  setup_->SetLogonType(kLogonNetwork);
  std::string upper = account.user();
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string pop_name;
    const char* stored;
    const char* password;
    bool accepted;
  };
  // Unlike plain passwords the OS password is case-sensitive; typing the stored marker as the
  // password, a foreign domain, or a stored name in the wrong case are all refused.
  const Case cases[] = {
      {account.user(), "\\\\DEFAULT", "Os-Pass9", true},
      {account.user(), "\\\\<default>", "Os-Pass9", true},
      {account.user(), "\\\\NT_ANY", "Os-Pass9", true},
      {account.user(), "\\\\<NT_ANY>", "Os-Pass9", true},
      {account.user(), "\\\\", "Os-Pass9", true},
      {account.user(), "\\\\DEFAULT", "os-pass9", false},
      {account.user(), "\\\\DEFAULT", "\\\\DEFAULT", false},
      {account.user(), "\\\\OTHERDOM", "Os-Pass9", false},
      {upper, "\\\\DEFAULT", "Os-Pass9", false},
  };
  for (const Case& c : cases) {
    WriteUserList({MakeRecord({.mailbox = "sys", .pop_name = c.pop_name, .password = c.stored})});
    ASSERT_TRUE(list_.Load());
    // The typed spelling does not matter: the stored one goes to PAM.
    std::string typed = c.pop_name == upper ? account.user() : upper;
    EXPECT_EQ(Authenticate(list_, *setup_, &typed, c.password, &record_), c.accepted)
        << c.pop_name << " / " << c.stored << " / " << c.password;
    // Even when refused, the typed name is rewritten to the stored spelling once a record matches.
    EXPECT_EQ(typed, c.pop_name);
    if (c.accepted) {
      // On success the stored marker, not the typed password, is kept as the POP password.
      EXPECT_EQ(record_.pop_password, c.stored);
    }
  }
}

}  // namespace
}  // namespace korvex
