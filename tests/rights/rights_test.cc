/*
 * Tests LoadRights, which fills a SessionRights for a name and password and returns whether access
 * is allowed. Built-in defaults give way to keys in the ini file's [DefaultRights] section. An
 * account's section in arights.ini (access rights) or mrights.ini (account rights) replaces those
 * defaults only when its enciphered Password matches. Each file is judged on its own, and flag
 * values grant only when they begin with Y in either case.
 */
#include "rights/rights.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// The keys of the granted flags, in SessionRights order.
std::vector<std::string> Granted(const SessionRights& rights) {
  // Walks the access keys, then the account keys, reading each flag through its member pointer, so
  // the result keeps the order of the two tables.
  std::vector<std::string> keys;
  for (const RightKey& right : kAccessRightKeys) {
    if (rights.*right.flag)
      keys.emplace_back(right.key);
  }
  for (const RightKey& right : kAccountRightKeys) {
    if (rights.*right.flag)
      keys.emplace_back(right.key);
  }
  return keys;
}

// The flags granted when no file says anything.
const std::vector<std::string> kBuiltInDefaults = {
    "KeepLocalCopy", "EditGlobalAddresses", "EditGlobalResponses", "AllowChanges", "RealName",
    "PopPassword",   "Forwarding",          "EveryoneList",        "Encryption",   "MultiPOP"};

std::string Stored(std::string_view password) {
  return EncodeCredential(password, kBuiltInCipherKey);
}

// "[name]" with a Password key holding `password` enciphered, then `lines`.
std::string Section(std::string_view name, std::string_view password,
                    std::initializer_list<std::string_view> lines = {}) {
  // Lines end in CRLF and the password is enciphered with the built-in key, which LoadRights uses
  // when the ini file names no key.
  std::string text = "[" + std::string(name) + "]\r\nPassword=" + Stored(password) + "\r\n";
  for (std::string_view line : lines)
    text += std::string(line) + "\r\n";
  return text;
}

class RightsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setup gets the ini path and the program directory, where the rights files are found by
    // default; its callback ignores the text it receives.
    setup_ = std::make_unique<korvex::Setup>(dir_.File("Korvex.ini"), dir_.path(),
                                             [](std::string_view) {});
  }
  void Defaults(std::initializer_list<std::pair<std::string_view, std::string_view>> keys) {
    for (const auto& [key, value] : keys)
      ASSERT_TRUE(profile::WriteString(dir_.File("Korvex.ini"), "DefaultRights", key, value));
  }
  bool Load(std::string_view name, std::string_view password) {
    // Flags are reset first so nothing granted by an earlier Load survives into this one.
    rights_ = SessionRights();
    return LoadRights(*setup_, name, password, &rights_);
  }

  TempDir dir_;
  std::unique_ptr<korvex::Setup> setup_;
  SessionRights rights_;
};

TEST_F(RightsTest, WithoutRightsFilesTheBuiltInDefaultsApply) {
  EXPECT_TRUE(Load("joe", "secret"));
  EXPECT_EQ(Granted(rights_), kBuiltInDefaults);
}

TEST_F(RightsTest, DefaultRightsSectionGrantsByItsFirstLetter) {
  // Of these values only "yes", "Y" and "YES please" begin with Y; "True", "1", "" and "No" deny
  // even flags that are on by default, and keys left unwritten keep their built-in value.
  Defaults({{"CreateFolders", "yes"},
            {"EditFromField", "Y"},
            {"KeepLocalCopy", "True"},
            {"EditGlobalAddresses", "1"},
            {"EditGlobalResponses", ""},
            {"PopName", "YES please"},
            {"MultiPOP", "No"}});
  EXPECT_TRUE(Load("joe", "secret"));
  EXPECT_EQ(Granted(rights_),
            (std::vector<std::string>{"CreateFolders", "EditFromField", "AllowChanges", "RealName",
                                      "PopName", "PopPassword", "Forwarding", "EveryoneList",
                                      "Encryption"}));

  Defaults({{"AllowAccess", "no"}});
  // AllowAccess decides the result when no section applies: "no" and "nonsense" deny, "Yes"
  // allows.
  EXPECT_FALSE(Load("joe", "secret"));
  Defaults({{"AllowAccess", "nonsense"}});
  EXPECT_FALSE(Load("joe", "secret"));
  Defaults({{"AllowAccess", "Yes"}});
  EXPECT_TRUE(Load("joe", "secret"));
}

TEST_F(RightsTest, AccessSectionAppliesOnlyWithTheMatchingPassword) {
  Defaults({{"AllowAccess", "No"}, {"CreateFolders", "No"}});
  dir_.Write("arights.ini", Section("Joe", "Secret", {"KeepLocalCopy=No", "EditFromField=no"}));

  struct Case {
    const char* name;
    const char* password;
    bool access;
  };
  // Section name and password are compared ignoring case; a wrong or empty password, or a name
  // without a section, leaves the defaults, whose AllowAccess=No denies.
  for (const Case& c :
       {Case{"joe", "Secret", true}, Case{"JOE", "sECRET", true}, Case{"joe", "wrong", false},
        Case{"joe", "", false}, Case{"ann", "Secret", false}}) {
    EXPECT_EQ(Load(c.name, c.password), c.access) << c.name << "/" << c.password;
  }

  ASSERT_TRUE(Load("Joe", "secret"));
  // Absent keys of the section grant, whatever [DefaultRights] says; the
  // modification rights, with no section of their own, keep the defaults.
  std::vector<std::string> expected = {"CreateFolders", "EditGlobalAddresses",
                                       "EditGlobalResponses", "EditPersonalAddresses",
                                       "EditPersonalResponses"};
  // The first three defaults are access rights, replaced here by the section; from AllowChanges on
  // they are account rights and stay as they were.
  expected.insert(expected.end(), kBuiltInDefaults.begin() + 3, kBuiltInDefaults.end());
  EXPECT_EQ(Granted(rights_), expected);
}

TEST_F(RightsTest, AccessKorvexDeniesOnlyWhenItBeginsWithN) {
  struct Case {
    const char* line;  // the AccessKorvex line, or none
    bool access;
  };
  for (const Case& c :
       {Case{"", true}, Case{"AccessKorvex=", true}, Case{"AccessKorvex=Yes", true},
        Case{"AccessKorvex=0", true}, Case{"AccessKorvex=no", false}, Case{"AccessKorvex=N", false},
        Case{"AccessKorvex=Nope", false}, Case{"AccessKorvex=No", false}}) {
    // The empty case writes an empty line, so that section has no access key at all.
    dir_.Write("arights.ini", Section("joe", "pw", {c.line, "CreateFolders=Yes"}));
    EXPECT_EQ(Load("joe", "pw"), c.access) << c.line;
  }
  // Denial needs the section to apply: with another password the defaults
  // decide.
  EXPECT_TRUE(Load("joe", "other"));
}

TEST_F(RightsTest, SectionValuesGrantOnlyWithAYFirst) {
  // "yes", "Y" and "ye" grant; "True", "1", "No" and an empty value deny.
  dir_.Write("mrights.ini",
             Section("joe", "pw",
                     {"AllowChanges=yes", "RealName=Y", "PopName=True", "PopPassword=1",
                      "Directories=No", "Encryption=No", "Email=", "Intranet=ye"}));
  EXPECT_TRUE(Load("joe", "pw"));
  // Access rights from the defaults; modification rights from the section,
  // where a missing key grants.
  EXPECT_EQ(Granted(rights_),
            (std::vector<std::string>{"KeepLocalCopy", "EditGlobalAddresses", "EditGlobalResponses",
                                      "AllowChanges", "RealName", "Forwarding", "AdvForwarding",
                                      "EveryoneList", "Intranet", "Quotas", "MultiPOP"}));
}

TEST_F(RightsTest, TheTwoFilesAreJudgedIndependently) {
  dir_.Write("arights.ini", Section("joe", "old", {"CreateFolders=Yes"}));
  dir_.Write("mrights.ini", Section("joe", "new", {"AllowChanges=No"}));
  // "new" matches only mrights.ini: CreateFolders falls back to the defaults, which leave it off,
  // while AllowChanges=No applies.
  EXPECT_TRUE(Load("joe", "new"));
  EXPECT_FALSE(rights_.create_folders);
  EXPECT_FALSE(rights_.allow_changes);
  // With "old" the reverse holds: the access section grants CreateFolders and AllowChanges keeps
  // its built-in default.
  EXPECT_TRUE(Load("joe", "old"));
  EXPECT_TRUE(rights_.create_folders);
  EXPECT_TRUE(rights_.allow_changes);
}

TEST_F(RightsTest, ASectionWithoutAStoredPasswordNeverApplies) {
  Defaults({{"AllowAccess", "No"}});
  // Whatever the sentinel deciphers to must not open a section that has no
  // password, nor one that holds the sentinel itself.
  const std::string sentinel_text = DecodeCredential("QWOMB", kBuiltInCipherKey);
  // No section here may apply, so with AllowAccess=No every Load must fail: the first has no
  // Password key, the others store the sentinel text itself, once in each case.
  for (std::string section : {std::string("[joe]\r\nCreateFolders=Yes\r\n"),
                              std::string("[joe]\r\nPassword=QWOMB\r\nCreateFolders=Yes\r\n"),
                              std::string("[joe]\r\nPassword=qwomb\r\nCreateFolders=Yes\r\n")}) {
    dir_.Write("arights.ini", section);
    dir_.Write("mrights.ini", section);
    EXPECT_FALSE(Load("joe", sentinel_text)) << section;
    EXPECT_FALSE(Load("ann", sentinel_text)) << section;
  }
}

TEST_F(RightsTest, RightsFilesFollowTheirSettings) {
  // The [Files] AccessRights setting relocates the access file, so arights.ini in the program
  // directory is ignored; the value's trailing backslash still reaches rights/access.ini.
  ASSERT_TRUE(profile::WriteString(dir_.File("Korvex.ini"), "Files", "AccessRights",
                                   "rights/access.ini\\"));
  dir_.Write("rights/access.ini", Section("joe", "pw", {"AccessKorvex=No"}));
  dir_.Write("arights.ini", Section("joe", "pw", {"AccessKorvex=Yes"}));
  EXPECT_FALSE(Load("joe", "pw"));

  // A key other than the built-in one deciphers the stored passwords.
  const std::string key = "another key";
  ASSERT_TRUE(profile::WriteString(dir_.File("Korvex.ini"), "Cipher", "Key", key));
  dir_.Write("rights/access.ini",
             "[joe]\r\nPassword=" + EncodeCredential("pw", key) + "\r\nAccessKorvex=No\r\n");
  // Enciphered with the configured key, the stored password matches and the section denies access.
  EXPECT_FALSE(Load("joe", "pw"));
  dir_.Write("rights/access.ini", Section("joe", "pw", {"AccessKorvex=No"}));
  // The same section under the built-in key no longer matches, so the defaults allow access.
  EXPECT_TRUE(Load("joe", "pw"));
}

TEST_F(RightsTest, DamagedRightsFilesFallBackToTheDefaults) {
  // None of these texts yields a usable section: a Password line without "=", a Password before
  // any section, leading binary bytes with an unreadable password, and a run of 100000 brackets.
  for (std::string text :
       {std::string("[joe]\r\nPassword\r\n") + Stored("pw") + "\r\nAccessKorvex=No\r\n",
        std::string("Password=") + Stored("pw") + "\r\n[joe]\r\nAccessKorvex\r\n",
        std::string("\0\xff", 2) + "[joe]\r\nPassword=garbage!!\r\nAccessKorvex=No\r\n",
        std::string(100000, '[')}) {
    dir_.Write("arights.ini", text);
    EXPECT_TRUE(Load("joe", "pw"));
    EXPECT_EQ(Granted(rights_), kBuiltInDefaults);
  }
}

}  // namespace
}  // namespace korvex
