/*
 * Tests Halvend, which loads HALVEND.INI from a directory and derives the server's file paths,
 * release check, archive recipient, domain name, queue-file names and the user-list semaphore.
 * Each test writes the INI through TempDir and calls Load before querying. Several tests rewrite
 * the INI after Load and still see the new values, so these getters read the file again on each
 * call.
 */
#include "store/halvend.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Each test gets a fresh temporary directory and a default-constructed Halvend that it loads
// itself.
class HalvendTest : public ::testing::Test {
 protected:
  // Overwrites HALVEND.INI in the temporary directory, so a second call inside one test replaces
  // what later getters read.
  void WriteIni(const std::string& text) { dir_.Write("HALVEND.INI", text); }
  TempDir dir_;
  Halvend halvend_;
};

// Load succeeds once RawFiles is set; the user list and forward file default to names inside the
// loaded directory, and the Alias entry from [Files] is resolved against that directory too.
TEST_F(HalvendTest, LoadFormsTheServerPaths) {
  WriteIni("[Directories]\r\nRawFiles=" + dir_.path() + "raw/\r\n[Files]\r\nAlias=ALIASES.DAT\r\n");
  ASSERT_TRUE(halvend_.Load(dir_.path()));
  EXPECT_EQ(halvend_.config_file(), dir_.File("HALVEND.INI"));
  EXPECT_EQ(halvend_.user_list_file(), dir_.File("USERLIST.DAT"));
  EXPECT_EQ(halvend_.forward_file(), dir_.File("FORWARD.DAT"));
  EXPECT_EQ(halvend_.alias_file(), dir_.File("ALIASES.DAT"));
  EXPECT_EQ(halvend_.raw_directory(), dir_.path() + "raw/");
}

// The first Load finds no INI at all; the second finds one whose RawFiles is empty; both count as
// failure.
TEST_F(HalvendTest, LoadFailsWithoutConfigurationOrRawDirectory) {
  EXPECT_FALSE(halvend_.Load(dir_.path()));
  WriteIni("[Directories]\r\nRawFiles=\r\n");
  EXPECT_FALSE(halvend_.Load(dir_.path()));
}

// Version 2.7 passes with service pack 3 but not 2; 3 with pack 0 fails while 3.1 with pack "3b"
// passes, so the pack is checked on later versions as well and its leading digits are what count.
TEST_F(HalvendTest, ReleaseCheckRoundsToSinglePrecisionAndAlwaysChecksTheServicePack) {
  struct Case {
    const char* version_section;
    bool supported;
  };
  for (const Case& c :
       {Case{"Version=2.7\r\nServicePack=3", true}, Case{"Version=2.7\r\nServicePack=2", false},
        Case{"Version=2.69\r\nServicePack=9", false}, Case{"Version=2.6\r\nServicePack=4", false},
        Case{"Version=3\r\nServicePack=0", false}, Case{"Version=3.1\r\nServicePack=3b", true},
        Case{"Version=abc\r\nServicePack=5", false}}) {
    // RawFiles is always set so Load succeeds, leaving the [Version] section as the only thing
    // that varies.
    WriteIni(std::string("[Directories]\r\nRawFiles=raw\\\r\n[Version]\r\n") + c.version_section +
             "\r\n");
    ASSERT_TRUE(halvend_.Load(dir_.path()));
    EXPECT_EQ(halvend_.IsSupportedRelease(), c.supported) << c.version_section;
  }
  // Rewritten without calling Load again: with no [Version] section GetVersion reads 0.0.
  WriteIni("[Directories]\r\nRawFiles=raw\\\r\n");
  EXPECT_EQ(halvend_.GetVersion(), 0.0);
  EXPECT_FALSE(halvend_.IsSupportedRelease());
}

// Only a KeepArchiveCopy of "yes" together with a non-empty recipient yields the recipient; "No",
// a blank flag or a blank recipient all give an empty string.
TEST_F(HalvendTest, ArchiveRecipientNeedsKeepArchiveCopyAndARecipient) {
  struct Case {
    const char* keep;
    const char* recipient;
    const char* expected;
  };
  for (const Case& c :
       {Case{"yes", "arch@example.com", "arch@example.com"}, Case{"No", "arch@example.com", ""},
        Case{"Yes", "", ""}, Case{"", "arch@example.com", ""}}) {
    WriteIni(std::string("[Directories]\r\nRawFiles=r/\r\n[Special]\r\nKeepArchiveCopy=") + c.keep +
             "\r\nArchiveRecipient=" + c.recipient + "\r\n");
    ASSERT_TRUE(halvend_.Load(dir_.path()));
    EXPECT_EQ(halvend_.GetArchiveRecipient(), c.expected) << c.keep << "/" << c.recipient;
  }
}

// Numbering starts at KX000000.RAW; 0 is taken by a .RAW file and 1 by a .LCK file, so the next
// name is number 2. Given a folder, the folder replaces the raw directory and the extension
// becomes .MSG.
TEST_F(HalvendTest, UniqueFileNameSkipsTakenNumbersAndLocks) {
  const std::string raw = dir_.path() + "raw/";
  WriteIni("[Directories]\r\nRawFiles=" + raw + "\r\n[Domain]\r\nDomainName=example.com\r\n");
  ASSERT_TRUE(halvend_.Load(dir_.path()));
  EXPECT_EQ(halvend_.GetDomainName(), "example.com");
  EXPECT_EQ(halvend_.UniqueFileName(""), raw + "KX000000.RAW");
  dir_.Write("raw/KX000000.RAW", "");
  dir_.Write("raw/KX000001.LCK", "");
  EXPECT_EQ(halvend_.UniqueFileName(""), raw + "KX000002.RAW");

  const std::string folder = dir_.path() + "mail/";
  dir_.Write("mail/KX000000.MSG", "");
  EXPECT_EQ(halvend_.UniqueFileName(folder), folder + "KX000001.MSG");
}

// RawFiles is used as a bare prefix with no separator added, giving ".../rawKX000000.RAW".
TEST_F(HalvendTest, UniqueFileNameKeepsARawDirectoryWithoutSeparator) {
  WriteIni("[Directories]\r\nRawFiles=" + dir_.path() + "raw\r\n");
  ASSERT_TRUE(halvend_.Load(dir_.path()));
  EXPECT_EQ(halvend_.UniqueFileName(""), dir_.path() + "rawKX000000.RAW");
}

// Emptying RawFiles after a successful Load makes UniqueFileName return an empty string even when
// a folder is passed.
TEST_F(HalvendTest, UniqueFileNameIsEmptyOnceRawFilesIsCleared) {
  WriteIni("[Directories]\r\nRawFiles=" + dir_.path() + "\r\n");
  ASSERT_TRUE(halvend_.Load(dir_.path()));
  WriteIni("[Directories]\r\nRawFiles=\r\n");
  EXPECT_EQ(halvend_.UniqueFileName(dir_.path()), "");
}

// The semaphore file USERLIST.SEM holds exactly "1" and a CRLF.
TEST_F(HalvendTest, SemaphoreHoldsASingleLine) {
  WriteIni("[Directories]\r\nRawFiles=r/\r\n");
  ASSERT_TRUE(halvend_.Load(dir_.path()));
  halvend_.SignalUserListChanged();
  EXPECT_EQ(dir_.Read("USERLIST.SEM"), "1\r\n");
}

}  // namespace
}  // namespace korvex
