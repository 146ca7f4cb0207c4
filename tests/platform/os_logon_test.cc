/*
 * Checks the operating-system logon: OsAccountName formatting and the refusal of empty names run
 * anywhere, while the RealPamTest cases need root and skip otherwise. Each real-PAM test makes a
 * throwaway local account with its own PAM service through PamTestAccount, and passes
 * account.service() as OsLogon's first argument, so only that service file decides the outcome.
 * The account and service file exist only while the PamTestAccount object lives, so every case
 * runs inside its scope.
 */
#include "platform/os_logon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/pam_test_account.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::PamTestAccount;
using testing::TempDir;

// Mixed case, a hyphen and a digit let the cases below differ from the right password by case
// alone or by one dropped character.
constexpr std::string_view kPassword = "Right-Pass1";

TEST(OsAccountNameTest, OnlyARealDomainIsPrefixed) {
  struct Case {
    std::optional<std::string> domain;
    const char* expected;
  };
  // A missing domain, "." and an empty string all give the bare name; only a real domain is joined
  // to the name with a backslash, as in "SALES\\jdoe".
  for (const Case& c : {Case{std::nullopt, "jdoe"}, Case{".", "jdoe"}, Case{"", "jdoe"},
                        Case{"SALES", "SALES\\jdoe"}}) {
    EXPECT_EQ(OsAccountName("jdoe", c.domain), c.expected) << c.domain.value_or("(none)");
  }
}

TEST(OsLogonTest, RefusesEmptyNamesWithoutAskingPam) {
  // An empty service name or an empty user name is refused. These cases use no fixture and create
  // no account, so they also run without root.
  EXPECT_FALSE(OsLogon("", "jdoe", std::nullopt, "x", kLogonInteractive));
  EXPECT_FALSE(OsLogon("korvex", "", std::nullopt, "", kLogonInteractive));
}

class RealPamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reason is empty only when the process runs as root and useradd, userdel and chpasswd are
    // present; otherwise the test is skipped and reports that reason.
    std::string reason = PamTestAccount::CanCreate();
    if (!reason.empty())
      GTEST_SKIP() << reason;
  }
};

TEST_F(RealPamTest, OnlyTheRightPasswordAndTheExactNameAuthenticate) {
  PamTestAccount account(kPassword);
  ASSERT_TRUE(account.ok());
  std::string upper = account.user();
  // An upper-cased copy of the generated name must be refused, so the name has to match its exact
  // case.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first 11 bytes are the right password; if the value were cut at the embedded NUL it would
  // match, and the case expects a refusal.
  const std::string with_nul = std::string(kPassword) + std::string(1, '\0') + "tail";

  struct Case {
    std::string user;
    std::optional<std::string> domain;
    std::string password;
    bool accepted;
  };
  // "." counts as no domain, while any other domain is refused. "kxpamtest-nobody" has a hyphen
  // and no generated user name does, so it never names an existing account.
  const Case cases[] = {
      {account.user(), std::nullopt, std::string(kPassword), true},
      {account.user(), ".", std::string(kPassword), true},
      {account.user(), std::nullopt, "right-pass1", false},
      {account.user(), std::nullopt, "Right-Pass", false},
      {account.user(), std::nullopt, "", false},
      {account.user(), std::nullopt, with_nul, false},
      {upper, std::nullopt, std::string(kPassword), false},
      {account.user(), "OTHERDOM", std::string(kPassword), false},
      {"kxpamtest-nobody", std::nullopt, std::string(kPassword), false},
  };
  // Each case must give the same answer for both logon types.
  for (int type : {kLogonInteractive, kLogonNetwork}) {
    for (const Case& c : cases) {
      // The failure message shows the password's length, not its bytes.
      EXPECT_EQ(OsLogon(account.service(), c.user, c.domain, c.password, type), c.accepted)
          << c.user << " / " << c.domain.value_or("(none)") << " / " << c.password.size()
          << " bytes / type " << type;
    }
  }
}

TEST_F(RealPamTest, AnExpiredAccountFailsTheAccountCheck) {
  PamTestAccount account(kPassword);
  ASSERT_TRUE(account.ok());
  // A successful logon first shows that the password works, so the later refusal comes from the
  // expiry alone.
  ASSERT_TRUE(
      OsLogon(account.service(), account.user(), std::nullopt, kPassword, kLogonInteractive));
  // An expiry date of 1970-01-02 leaves the password valid but makes pam_unix's account check
  // fail.
  ASSERT_TRUE(account.Expire());
  EXPECT_FALSE(
      OsLogon(account.service(), account.user(), std::nullopt, kPassword, kLogonInteractive));
}

TEST_F(RealPamTest, TheLogonTypeReachesTheModules) {
  TempDir dir;
  const std::string seen = dir.File("seen");
  // The script writes the KORVEX_LOGON_TYPE environment variable that it sees into the file
  // "seen", so the test can read what the PAM modules were handed.
  dir.Write("record.sh", "#!/bin/sh\nprintf '%s' \"$KORVEX_LOGON_TYPE\" > '" + seen + "'\n");
  ASSERT_EQ(chmod(dir.File("record.sh").c_str(), 0755), 0);
  // The pam_exec line comes before the pam_unix lines of the service, so the script runs at every
  // authentication.
  PamTestAccount account(kPassword,
                         "auth required pam_exec.so quiet " + dir.File("record.sh") + "\n");
  ASSERT_TRUE(account.ok());
  for (int type : {kLogonInteractive, kLogonNetwork}) {
    EXPECT_TRUE(OsLogon(account.service(), account.user(), std::nullopt, kPassword, type));
    // The script overwrites "seen" at each logon, so after each call the file holds exactly the
    // number of the type just used.
    EXPECT_EQ(dir.Read("seen"), std::to_string(type));
  }
}

}  // namespace
}  // namespace korvex
