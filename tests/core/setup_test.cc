/*
 * Tests Setup, which on construction fills in and normalises the INI file's essential keys,
 * creates the resource directory and the default data files in the program directory, and reports
 * each data file it creates through an event callback. Its getters and setters read and write the
 * INI file on each call. Tests check the file directly through Value, whose default "<missing>"
 * tells an absent key from an empty one, and Start builds a Setup that records its events in
 * events_.
 */
#include "core/setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/cipher.h"
#include "core/default_files.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

class SetupTest : public ::testing::Test {
 protected:
  std::string Ini() const { return dir_.File("Korvex.ini"); }
  std::string Value(std::string_view section, std::string_view key) const {
    return profile::GetString(Ini(), section, key, "<missing>", 1000);
  }
  void Put(std::string_view section, std::string_view key, std::string_view value) {
    // A failed write stops the test at once, so no check runs against a file that was not set up.
    ASSERT_TRUE(profile::WriteString(Ini(), section, key, value));
  }
  // Constructs Setup over the temporary program directory, collecting its
  // events.
  korvex::Setup Start() {
    return korvex::Setup(Ini(), dir_.path(),
                         [this](std::string_view e) { events_.emplace_back(e); });
  }

  TempDir dir_;
  std::vector<std::string> events_;
};

// On a fresh start, Setup writes only these keys and sections, in this order, and reports the four
// data files in creation order.
TEST_F(SetupTest, FreshStartWritesEssentialKeysAndDefaultFiles) {
  korvex::Setup setup = Start();

  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Version", {"Name", "Version", "ServicePack"}},
      {"Ports", {"WWW"}},
      {"IP", {"BindToIp"}},
      {"Service", {"RunAsService"}},
      {"Directories", {"CgiBin"}},
      {"Special", {"MaxNodes"}},
      {"ConversionDLL", {"DLL"}},
      {"Advanced", {"LogonType"}},
      {"Files", {"AddressBook", "CommonResponse", "IpScreen", "MimeTypes"}},
      {"IpScreen", {"AllowOrPrevent"}},
  };
  std::vector<std::string> sections;
  // Sections are gathered in table order so that the SectionNames check below also proves their
  // order and that no other section, such as Cipher, was written.
  for (const auto& [section, keys] : expected) {
    sections.push_back(section);
    EXPECT_EQ(profile::KeyNames(Ini(), section), keys) << section;
  }
  EXPECT_EQ(profile::SectionNames(Ini()), sections);

  EXPECT_EQ(Value("Version", "Name"), "Korvex");
  EXPECT_EQ(Value("Version", "Version"), "2.0");
  EXPECT_EQ(Value("Version", "ServicePack"), "1");
  EXPECT_EQ(Value("Ports", "WWW"), "8082");
  EXPECT_EQ(Value("IP", "BindToIp"), "No");
  EXPECT_EQ(Value("Service", "RunAsService"), "No");
  // The default CgiBin is the program directory plus "CgiBin/".
  EXPECT_EQ(Value("Directories", "CgiBin"), dir_.path() + "CgiBin/");
  EXPECT_EQ(Value("Special", "MaxNodes"), "100");
  EXPECT_EQ(Value("ConversionDLL", "DLL"), "");
  EXPECT_EQ(Value("Advanced", "LogonType"), "Interactive");
  EXPECT_EQ(Value("Files", "AddressBook"), "AddrBook.dat");
  EXPECT_EQ(Value("Files", "CommonResponse"), "CommResp.dat");
  EXPECT_EQ(Value("Files", "IpScreen"), "ipscreen.dat");
  EXPECT_EQ(Value("Files", "MimeTypes"), "mimetype.dat");
  EXPECT_EQ(Value("IpScreen", "AllowOrPrevent"), "ALLOW");

  EXPECT_TRUE(fs::IsDirectory(dir_.path() + "CgiBin"));
  EXPECT_EQ(dir_.Read("AddrBook.dat"), DefaultAddressBookText());
  EXPECT_EQ(dir_.Read("CommResp.dat"), DefaultCommonResponseText());
  EXPECT_EQ(dir_.Read("ipscreen.dat"), DefaultIpScreenText());
  EXPECT_EQ(dir_.Read("mimetype.dat"), DefaultMimeTypesText());

  EXPECT_EQ(events_,
            (std::vector<std::string>{
                "[INIT] Creating Default Address Book Database: " + dir_.File("AddrBook.dat"),
                "[INIT] Creating Default Common Response Database: " + dir_.File("CommResp.dat"),
                "[INIT] Creating Default IP Screen File: " + dir_.File("ipscreen.dat"),
                "[INIT] Creating MIME Type Database: " + dir_.File("mimetype.dat"),
            }));
}

// Every default text ends in CRLF and has no bare LF; a few fixed lines are then checked by
// content.
TEST_F(SetupTest, DefaultTextsUseCrLfAndKeepTheirFixedLines) {
  for (const std::string& text : {DefaultAddressBookText(), DefaultCommonResponseText(),
                                  DefaultIpScreenText(), DefaultMimeTypesText()}) {
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        EXPECT_EQ(text[i - 1], '\r') << "bare LF at " << i;
      }
    }
  }
  EXPECT_NE(DefaultIpScreenText().find("\r\n\r\n*.*.*.*\r\n"), std::string::npos);
  const std::string mime = DefaultMimeTypesText();
  EXPECT_TRUE(mime.starts_with("[MimeTypes]\r\ngif=image/gif\r\njpg=image/jpeg\r\n"));
  EXPECT_NE(mime.find("\r\nZ=application/x-compress\r\n"), std::string::npos);
  EXPECT_NE(mime.find("\r\nxls=application/vnd.ms-excel\r\ndoc=application/msword\r\n"),
            std::string::npos);
  // The MIME table has no blank line anywhere.
  EXPECT_EQ(mime.find("\r\n\r\n"), std::string::npos);
}

// Normalisation happens at construction, so each round builds a new Setup. Any value starting with
// 'y' in either case becomes "Yes" ("Yellow" included), and anything else becomes "No" ("true" and
// "" included).
TEST_F(SetupTest, YesNoValuesAreNormalisedWhenWrittenBack) {
  struct Case {
    const char* stored;
    const char* rewritten;
  };
  for (const Case& c : {Case{"y", "Yes"}, Case{"YES", "Yes"}, Case{"Yellow", "Yes"},
                        Case{"no", "No"}, Case{"", "No"}, Case{"true", "No"}}) {
    Put("IP", "BindToIp", c.stored);
    Put("Service", "RunAsService", c.stored);
    korvex::Setup setup = Start();
    EXPECT_EQ(Value("IP", "BindToIp"), c.rewritten) << c.stored;
    EXPECT_EQ(Value("Service", "RunAsService"), c.rewritten) << c.stored;
  }
}

// Here the whole word "yes" counts, in any case, so "Y" and "Yellow" are false. One Setup sees
// every new value because values are read on each call.
TEST_F(SetupTest, StartMaximizedNeedsTheWholeWordYes) {
  korvex::Setup setup = Start();
  for (auto [stored, shown] :
       {std::pair{"Y", false}, {"Yellow", false}, {"yes", true}, {"YES", true}, {"", false}}) {
    Put("Special", "StartMaximized", stored);
    EXPECT_EQ(setup.GetStartMaximized(), shown) << stored;
  }
}

// Both limits fall back to defaults without writing their keys. A setter returns the previous
// text, which is the default when the key was unset. The Value getters take leading digits, so
// "4096 bytes" gives 4096 while GetMaxRequestSize returns the stored text, and a stored "0" gives
// 0 rather than the default.
TEST_F(SetupTest, SessionLimitsHaveDefaultsAndAreNotWrittenAtStart) {
  korvex::Setup setup = Start();
  EXPECT_EQ(setup.GetIdleTimeoutValue(), 120);
  EXPECT_EQ(setup.GetMaxRequestSizeValue(), 52428800);
  EXPECT_EQ(Value("Special", "IdleTimeout"), "<missing>");
  EXPECT_EQ(Value("Special", "MaxRequestSize"), "<missing>");

  EXPECT_EQ(setup.SetIdleTimeout("0"), "120");
  EXPECT_EQ(setup.GetIdleTimeoutValue(), 0);
  EXPECT_EQ(setup.SetMaxRequestSize("4096 bytes"), "52428800");
  EXPECT_EQ(setup.GetMaxRequestSizeValue(), 4096);
  EXPECT_EQ(setup.GetMaxRequestSize(), "4096 bytes");
}

// Only a leading 'a' or 'A' means allow. SetAllowMode returns the previous mode and writes "ALLOW"
// or "PREVENT".
TEST_F(SetupTest, AllowModeCountsOnlyALeadingA) {
  korvex::Setup setup = Start();
  for (auto [stored, allow] : {std::pair{"allow", true},
                               {"Anything", true},
                               {"PREVENT", false},
                               {"deny", false},
                               {"", false}}) {
    Put("IpScreen", "AllowOrPrevent", stored);
    EXPECT_EQ(setup.GetAllowMode(), allow) << stored;
  }
  EXPECT_FALSE(setup.SetAllowMode(true));
  EXPECT_EQ(Value("IpScreen", "AllowOrPrevent"), "ALLOW");
  EXPECT_TRUE(setup.SetAllowMode(false));
  EXPECT_EQ(Value("IpScreen", "AllowOrPrevent"), "PREVENT");
}

// Case is ignored when matching "interactive" (type 2); any other value, "xyz" included, becomes
// type 3 and is written back as "Network".
TEST_F(SetupTest, LogonTypeIsNormalisedAtStart) {
  for (auto [stored, type, rewritten] : {std::tuple{"network", 3, "Network"},
                                         {"xyz", 3, "Network"},
                                         {"INTERACTIVE", 2, "Interactive"},
                                         {"Interactive", 2, "Interactive"}}) {
    Put("Advanced", "LogonType", stored);
    korvex::Setup setup = Start();
    EXPECT_EQ(setup.GetLogonType(), type) << stored;
    EXPECT_EQ(Value("Advanced", "LogonType"), rewritten) << stored;
  }
}

// The RootCgiBin value is upper-cased, "CgiBin" is appended using the value's own backslash
// separator, and the RootCgiBin key is removed.
TEST_F(SetupTest, RootCgiBinIsMigratedAndRemoved) {
  Put("Directories", "RootCgiBin", "d:\\web");
  korvex::Setup setup = Start();
  EXPECT_EQ(Value("Directories", "CgiBin"), "D:\\WEB\\CgiBin\\");
  EXPECT_EQ(Value("Directories", "RootCgiBin"), "<missing>");
}

TEST_F(SetupTest, LinuxRootCgiBinIsMigratedWithSlashes) {
  Put("Directories", "RootCgiBin", dir_.path() + "web");
  korvex::Setup setup = Start();
  // Only the root part is upper-cased, so the whole expected path is upper-cased and then its last
  // 7 characters are set back to "CgiBin/".
  std::string expected = dir_.path() + "WEB/CgiBin/";
  for (char& c : expected)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  expected.replace(expected.size() - 7, 7, "CgiBin/");
  EXPECT_EQ(Value("Directories", "CgiBin"), expected);
}

// Directory values gain a trailing separator in their own style, and CgiBin is written back and
// created. A file value loses its trailing backslash, and the file is created in the program
// directory. An empty directory value stays empty.
TEST_F(SetupTest, DirectoryAndFileValuesGetTheirSeparatorRules) {
  Put("Directories", "CgiBin", dir_.path() + "res");
  Put("Directories", "HalvendApp", "C:\\Halvend");
  Put("Files", "IpScreen", "screen.dat\\");
  korvex::Setup setup = Start();
  EXPECT_EQ(setup.GetCgiBin(), dir_.path() + "res/");
  EXPECT_EQ(Value("Directories", "CgiBin"), dir_.path() + "res/");
  EXPECT_TRUE(fs::IsDirectory(dir_.path() + "res"));
  EXPECT_EQ(setup.GetHalvendApp(), "C:\\Halvend\\");
  EXPECT_EQ(setup.GetIpScreenFile(), "screen.dat");
  EXPECT_TRUE(fs::Exists(dir_.File("screen.dat")));

  Put("Directories", "HalvendApp", "");
  EXPECT_EQ(setup.GetHalvendApp(), "");
}

// Every missing level of a nested CgiBin path is created.
TEST_F(SetupTest, MissingCgiBinParentsAreCreated) {
  Put("Directories", "CgiBin", dir_.path() + "a/b/c/");
  korvex::Setup setup = Start();
  EXPECT_TRUE(fs::IsDirectory(dir_.path() + "a/b/c"));
}

TEST_F(SetupTest, EmptyResourceDirectoryIsFilledFromTheDefaults) {
  dir_.Write("defaults/Logon.htm", "<html>$KORVEX$</html>\r\n");
  dir_.Write("defaults/bullet.gif", "GIF89a");
  // The fourth argument names a directory of default resources. An empty CgiBin is filled with
  // byte-for-byte copies of its files.
  korvex::Setup setup(
      Ini(), dir_.path(), [](std::string_view) {}, dir_.path() + "defaults/");
  EXPECT_EQ(dir_.Read("CgiBin/Logon.htm"), "<html>$KORVEX$</html>\r\n");
  EXPECT_EQ(dir_.Read("CgiBin/bullet.gif"), "GIF89a");
}

// A CgiBin holding any file is left as is, and no default file is added, not even a missing one.
TEST_F(SetupTest, ResourceDirectoryWithFilesIsLeftAlone) {
  dir_.Write("defaults/Logon.htm", "default");
  dir_.Write("CgiBin/Logon.htm", "edited by the administrator");
  korvex::Setup setup(
      Ini(), dir_.path(), [](std::string_view) {}, dir_.path() + "defaults/");
  EXPECT_EQ(dir_.Read("CgiBin/Logon.htm"), "edited by the administrator");
  EXPECT_FALSE(fs::Exists(dir_.File("CgiBin/bullet.gif")));
}

// An existing MIME table gets only doc and xls appended, in that order; no other default line is
// merged in.
TEST_F(SetupTest, ExistingMimeTableGainsOnlyDocAndXls) {
  dir_.Write("mimetype.dat", "[MimeTypes]\r\ngif=image/gif\r\n");
  korvex::Setup setup = Start();
  EXPECT_EQ(dir_.Read("mimetype.dat"),
            "[MimeTypes]\r\ngif=image/gif\r\ndoc=application/msword\r\n"
            "xls=application/vnd.ms-excel\r\n");
}

// Existing files and the stored mode are kept. Only the two missing files are created, giving two
// events.
TEST_F(SetupTest, ExistingDataFilesAndModeAreKept) {
  dir_.Write("AddrBook.dat", "mine\r\n");
  dir_.Write("ipscreen.dat", "10.*.*.*\r\n");
  Put("IpScreen", "AllowOrPrevent", "PREVENT");
  korvex::Setup setup = Start();
  EXPECT_EQ(dir_.Read("AddrBook.dat"), "mine\r\n");
  EXPECT_EQ(dir_.Read("ipscreen.dat"), "10.*.*.*\r\n");
  EXPECT_EQ(Value("IpScreen", "AllowOrPrevent"), "PREVENT");
  EXPECT_EQ(events_.size(), 2u);  // common responses and MIME types only
}

// The INI file lies outside the unusable program directory, so its keys are still written. All
// four events are reported even though no data file could be created.
TEST_F(SetupTest, UnwritableProgramDirectoryDoesNotStopStartUp) {
  // The program directory lies under a plain file, so nothing can be created
  // there (not even by root): the data files are skipped, the events are
  // still added.
  dir_.Write("plain", "x");
  korvex::Setup setup(Ini(), dir_.path() + "plain/",
                      [this](std::string_view e) { events_.emplace_back(e); });
  EXPECT_EQ(events_.size(), 4u);
  EXPECT_FALSE(fs::Exists(dir_.path() + "plain/AddrBook.dat"));
  EXPECT_EQ(Value("Ports", "WWW"), "8082");
}

// Every setter returns what was stored before: SetBindToIp returns the earlier bool, and
// SetLogonType returns 2 and writes "Network" for 3. The defaults seen here are "Korvex.Log",
// "600000" and "korvex".
TEST_F(SetupTest, SettersReturnThePreviousValue) {
  korvex::Setup setup = Start();
  EXPECT_EQ(setup.SetWwwPort("9000"), "8082");
  EXPECT_EQ(setup.GetWwwPortValue(), 9000);
  EXPECT_EQ(setup.SetWwwPort("80"), "9000");
  EXPECT_FALSE(setup.SetBindToIp(true));
  EXPECT_TRUE(setup.GetBindToIp());
  EXPECT_EQ(setup.SetLogFileName("kx.log"), "Korvex.Log");
  EXPECT_EQ(setup.SetMaxSize("1000"), "600000");
  EXPECT_EQ(setup.GetMaxSizeValue(), 1000);
  EXPECT_EQ(setup.SetLogonType(3), 2);
  EXPECT_EQ(Value("Advanced", "LogonType"), "Network");
  EXPECT_EQ(setup.SetPamService("other"), "korvex");
}

// Index 1 is the first dependancy and none exist at start. ClearServiceSection removes the whole
// Service section, RunAsService included.
TEST_F(SetupTest, DependanciesAreNumberedFromOne) {
  korvex::Setup setup = Start();
  EXPECT_FALSE(setup.GetDependancy(1).has_value());
  setup.SetDependancy("network", 1);
  setup.SetDependancy("halvend", 2);
  EXPECT_EQ(setup.GetDependancy(1), "network");
  EXPECT_EQ(setup.GetDependancy(2), "halvend");
  EXPECT_FALSE(setup.GetDependancy(3).has_value());
  setup.ClearServiceSection();
  EXPECT_FALSE(setup.GetDependancy(1).has_value());
  EXPECT_EQ(Value("Service", "RunAsService"), "<missing>");
}

// The built-in key is used while the key is absent but is never written to the file. A key written
// later is picked up by the same Setup.
TEST_F(SetupTest, CipherKeyDefaultsToTheBuiltInKeyAndIsNotWrittenBack) {
  korvex::Setup setup = Start();
  EXPECT_EQ(setup.GetCipherKey(), kBuiltInCipherKey);
  EXPECT_EQ(Value("Cipher", "Key"), "<missing>");
  Put("Cipher", "Key", "another key");
  EXPECT_EQ(setup.GetCipherKey(), "another key");
}

// No value is cached: even replacing the whole file behind Setup's back is seen on the next call.
TEST_F(SetupTest, ValuesAreReadAgainOnEveryCall) {
  korvex::Setup setup = Start();
  Put("Ports", "WWW", "8181");
  EXPECT_EQ(setup.GetWwwPort(), "8181");
  dir_.Write("Korvex.ini", "[Ports]\r\nWWW=7070\r\n");
  EXPECT_EQ(setup.GetWwwPort(), "7070");
}

// Digits count only from the first character, with no sign or leading space allowed. A value too
// large for an int gives 2147483647.
TEST(LeadingNumberTest, ReadsOnlyLeadingDigits) {
  for (auto [text, number] : {std::pair{"8082", 8082},
                              {"80abc", 80},
                              {"abc", 0},
                              {"", 0},
                              {"-5", 0},
                              {" 7", 0},
                              {"99999999999", 2147483647}}) {
    EXPECT_EQ(LeadingNumber(text), number) << text;
  }
}

// The empty string stays empty. Text with no separator gets '/', and the mixed "c:\\x/y" also gets
// '/'.
TEST(WithTrailingSeparatorTest, KeepsTheTextsOwnSeparatorStyle) {
  for (auto [in, out] : {std::pair{"", ""},
                         {"c:\\x", "c:\\x\\"},
                         {"c:\\x\\", "c:\\x\\"},
                         {"/srv/x", "/srv/x/"},
                         {"/srv/x/", "/srv/x/"},
                         {"rel", "rel/"},
                         {"c:\\x/y", "c:\\x/y/"}}) {
    EXPECT_EQ(WithTrailingSeparator(in), out) << in;
  }
}

}  // namespace
}  // namespace korvex
