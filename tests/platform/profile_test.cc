/*
 * Exercises the INI profile functions of korvex::profile against files in a fresh temporary
 * directory: lookups through GetString, the listings SectionNames and KeyNames, edits through
 * WriteString, DeleteKey and DeleteSection, the read cache switched by SetCacheEnabled, and
 * Document::Find on in-memory text. Most tests write Test.ini through the ProfileTest fixture,
 * call the function under test and then compare return values or the exact bytes of the file. The
 * fixture's Get passes a marker default, so a key that is present but empty can be told apart from
 * one that is absent.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace korvex::profile {
namespace {

using korvex::testing::TempDir;
using Names = std::vector<std::string>;

// The marker never occurs as a value in any test file, so getting it back means the lookup fell
// through to the default.
constexpr std::string_view kNoValue = "<default>";

// Comparing inodes before and after a call tells whether the file was left alone or replaced by a
// new one; EXPECT_EQ records a failed stat without stopping the test.
ino_t InodeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st));
  return st.st_ino;
}

class ProfileTest : public ::testing::Test {
 protected:
  void WriteIni(std::string_view contents) { dir_.Write("Test.ini", contents); }
  std::string Contents() const { return dir_.Read("Test.ini"); }
  std::string Get(std::string_view section, std::string_view key) {
    return GetString(path_, section, key, kNoValue);
  }

  TempDir dir_;
  // path_ is declared after dir_, so it is initialised from the directory that already exists;
  // swapping the two declarations would call File on an unconstructed object.
  const std::string path_ = dir_.File("Test.ini");
};

// A file with the quirks that hand edits and old writers leave behind.
constexpr std::string_view kAwkwardFile =
    "\xEF\xBB\xBF[First]\r\n"
    "; comment line\r\n"
    "Alpha=1\r\n"
    "[Main]\r\n"
    "  Name = Korvex \t\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"abc'\r\n"
    "OnlyQuote=\"\r\n"
    "Empty=\r\n"
    "Equals=a=b\r\n"
    "NoEquals\r\n"
    ";Commented=1\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "  [ Spaced ]  ; a comment\r\n"
    "key=spaced\r\n"
    "[main]\r\n"
    "Late=hidden\r\n"
    "[Lf]\n"
    "Tab=\tx\t\n"
    "Last=no line end";

TEST_F(ProfileTest, LookupsFollowTheIniRules) {
  WriteIni(kAwkwardFile);
  struct Case {
    std::string_view section;
    std::string_view key;
    std::string_view expected;
  };
  // Sections and keys match without regard to case and with surrounding blanks trimmed, both in
  // the file and in the request, so "  Name = Korvex \t" yields "Korvex" and " spaced " finds "[
  // Spaced ]". One pair of matching quotes, double or single, is stripped; a mismatched or lone
  // quote stays. Only the first '=' splits, so "Equals=a=b" gives "a=b". A line without '=' or
  // starting with ';' is no entry. The first of duplicate keys wins, and only the first section of
  // a name is searched, which hides Late.
  const Case cases[] = {
      {"First", "Alpha", "1"},  // the byte-order mark does not hide the first header
      {"main", "NAME", "Korvex"},
      {"MAIN", "quoted", "  padded  "},
      {"Main", "Single", "x"},
      {"Main", "Mismatched", "\"abc'"},
      {"Main", "OnlyQuote", "\""},
      {"Main", "Empty", ""},  // present but empty: not the default
      {"Main", "Equals", "a=b"},
      {"Main", "NoEquals", kNoValue},
      {"Main", ";Commented", kNoValue},
      {"Main", "Commented", kNoValue},
      {"Main", "Dup", "first"},
      {"Spaced", "key", "spaced"},
      {" spaced ", "KEY", "spaced"},
      {"Main", "Late", kNoValue},  // in a second [main]: never seen
      {"Main", "Alpha", kNoValue},
      {"Lf", "Tab", "x"},
      {"Lf", "Last", "no line end"},
      {"Missing", "Name", kNoValue},
      {"", "Alpha", kNoValue},
  };
  // The failure message names the section and key of the failing case.
  for (const Case& t : cases) {
    EXPECT_EQ(t.expected, Get(t.section, t.key)) << "[" << t.section << "] " << t.key;
  }
}

TEST_F(ProfileTest, EntriesBeforeAnySectionAreIgnored) {
  // "Orphan=1" and "=nameless" come before the first header, and no lookup finds them, not even
  // with an empty section or an empty key name.
  WriteIni("Orphan=1\r\n=nameless\r\n[S]\r\nKey=2\r\n");
  EXPECT_EQ(kNoValue, Get("", "Orphan"));
  EXPECT_EQ(kNoValue, Get("S", "Orphan"));
  EXPECT_EQ(kNoValue, Get("S", ""));
  EXPECT_EQ("2", Get("S", "Key"));
}

// The fifth argument caps the length of the result. Quotes are stripped before the cut, so the six
// characters inside the quotes, cut to 4, give "abcd".
TEST_F(ProfileTest, DefaultsAndValuesAreCutToTheLimit) {
  WriteIni("[S]\r\nLong=abcdefgh\r\nQuoted=\"abcdef\"\r\n");
  EXPECT_EQ("abc", GetString(path_, "S", "Long", "", 3));
  EXPECT_EQ("abcdefgh", GetString(path_, "S", "Long", "", 8));
  EXPECT_EQ("", GetString(path_, "S", "Long", "", 0));
  EXPECT_EQ("abcd", GetString(path_, "S", "Quoted", "", 4));  // quotes go first
  // A default loses its trailing blanks, then is cut.
  EXPECT_EQ(" def", GetString(path_, "S", "None", " def  \t", 10));
  // Trimming does not touch leading blanks, so " def  \t" becomes " def"; the cut then applies to
  // the trimmed default, as "def" cut to 2 gives "de".
  EXPECT_EQ("de", GetString(path_, "S", "None", "def", 2));
  // A missing file gives the default like a missing key.
  EXPECT_EQ("fallback", GetString(dir_.File("missing.ini"), "S", "Long", "fallback"));

  const std::string long_value(5000, 'v');
  WriteIni("[S]\r\nLong=" + long_value + "\r\n");
  // With no limit given, a 5000-character value comes back as 254 characters; an explicit limit of
  // 1000 returns 1000.
  EXPECT_EQ(std::string(254, 'v'), GetString(path_, "S", "Long", ""));
  EXPECT_EQ(std::string(1000, 'v'), GetString(path_, "S", "Long", "", 1000));
}

// Control bytes, a NUL and high bytes in one line, and a 200000-byte line, must not hide the keys
// that follow.
TEST_F(ProfileTest, BinaryBytesAndHugeLinesAreTolerated) {
  std::string text = "[S]\r\nA=1\r\n";
  text += std::string("junk\0\xff\xfe=\x01", 9) + "\r\n";
  text += std::string(200000, 'x') + "\r\n";
  text += std::string("B=two\0bytes", 11) + "\r\n";
  text += "C=3\r\n";
  WriteIni(text);
  EXPECT_EQ("1", Get("S", "A"));
  // The value keeps its embedded NUL: all 9 bytes of "two\0bytes" come back.
  EXPECT_EQ(std::string("two\0bytes", 9), Get("S", "B"));
  EXPECT_EQ("3", Get("S", "C"));
}

// Names keep the spelling of their first appearance and are listed once each. "main" is folded
// into "Main", and "DUP" into "Dup". Lines without '=' and comment lines are no keys. Late, from
// the second [main], is not listed.
TEST_F(ProfileTest, NamesAreListedOnceInFileOrder) {
  WriteIni(kAwkwardFile);
  EXPECT_EQ((Names{"First", "Main", "Spaced", "Lf"}), SectionNames(path_));
  EXPECT_EQ(
      (Names{"Name", "Quoted", "Single", "Mismatched", "OnlyQuote", "Empty", "Equals", "Dup"}),
      KeyNames(path_, "MAIN"));
  EXPECT_EQ((Names{"Tab", "Last"}), KeyNames(path_, "lf"));
  EXPECT_EQ(Names{}, KeyNames(path_, "Missing"));
  // A missing file or section gives an empty list rather than an error.
  EXPECT_EQ(Names{}, SectionNames(dir_.File("missing.ini")));
  EXPECT_EQ(Names{}, KeyNames(dir_.File("missing.ini"), "Main"));
}

// A new file is written with CRLF line ends. A new section is appended after an empty line, and a
// new key in an existing section goes directly after its last entry.
TEST_F(ProfileTest, WritingCreatesTheFileSectionAndKey) {
  EXPECT_TRUE(WriteString(path_, "Ports", "WWW", "8082"));
  EXPECT_EQ("[Ports]\r\nWWW=8082\r\n", Contents());
  EXPECT_TRUE(WriteString(path_, "Ports", "Bind", "No"));
  EXPECT_TRUE(WriteString(path_, "Files", "Log", "Korvex.Log"));
  EXPECT_EQ("[Ports]\r\nWWW=8082\r\nBind=No\r\n\r\n[Files]\r\nLog=Korvex.Log\r\n", Contents());
  EXPECT_EQ("8082", Get("ports", "www"));
  EXPECT_EQ("Korvex.Log", Get("Files", "Log"));
}

// Rewriting a key replaces only its line and keeps the file's spelling of the key name. The 17
// bytes of "  Name = Korvex \t" become "Name=New Name"; the BOM, the CRLF ends and every other
// line stay unchanged.
TEST_F(ProfileTest, WritingAnExistingKeyKeepsEveryOtherByte) {
  WriteIni(kAwkwardFile);
  EXPECT_TRUE(WriteString(path_, "MAIN", "name", "New Name"));
  std::string expected(kAwkwardFile);
  expected.replace(expected.find("  Name = Korvex \t"), 17, "Name=New Name");
  EXPECT_EQ(expected, Contents());
  EXPECT_EQ("New Name", Get("Main", "Name"));

  // Only the first of duplicate keys is rewritten; it is the one lookups see.
  EXPECT_TRUE(WriteString(path_, "Main", "Dup", "changed"));
  // The write changed the first duplicate, the one a lookup returns; the later "DUP" line survives
  // untouched.
  EXPECT_NE(std::string::npos, Contents().find("Dup=changed\r\nDUP=second\r\n"));
  EXPECT_EQ("changed", Get("Main", "Dup"));
}

// The new key in [A] lands after the comment line and before the empty lines, so comments count as
// filled lines. The file uses LF ends, and the added lines use LF too; "Two=2", which had no line
// end, gets one before "Three=3".
TEST_F(ProfileTest, NewKeysGoAfterTheSectionsLastFilledLine) {
  WriteIni("[A]\nOne=1\n; trailing comment\n\n\n[B]\nTwo=2");
  EXPECT_TRUE(WriteString(path_, "a", "New", "n"));
  EXPECT_TRUE(WriteString(path_, "B", "Three", "3"));
  EXPECT_TRUE(WriteString(path_, "C", "Four", "4"));
  EXPECT_EQ("[A]\nOne=1\n; trailing comment\nNew=n\n\n\n[B]\nTwo=2\nThree=3\n\n[C]\nFour=4\n",
            Contents());

  // The file has no line end to copy here, so the new key is joined with CRLF, and the BOM stays
  // in front.
  WriteIni("\xEF\xBB\xBF[Only]");
  EXPECT_TRUE(WriteString(path_, "Only", "K", "v"));
  EXPECT_EQ("\xEF\xBB\xBF[Only]\r\nK=v", Contents());
  EXPECT_EQ("v", Get("Only", "K"));
}

// Writing an unchanged value, or deleting a key or section that does not exist, reports success
// without giving the path a new inode. A real change does give it one, so the file is replaced
// rather than rewritten in place.
TEST_F(ProfileTest, UnchangedWritesLeaveTheFileAlone) {
  WriteIni("[S]\r\nKey=value\r\n");
  const ino_t inode = InodeOf(path_);
  EXPECT_TRUE(WriteString(path_, "s", "KEY", "value"));
  EXPECT_TRUE(DeleteKey(path_, "S", "Missing"));
  EXPECT_TRUE(DeleteSection(path_, "Missing"));
  EXPECT_EQ(inode, InodeOf(path_));
  EXPECT_TRUE(WriteString(path_, "S", "Key", "other"));
  EXPECT_NE(inode, InodeOf(path_));
}

// The permission bits 0600 must survive the replacement of the file, since the new file must not
// expose a value that only the owner could read before.
TEST_F(ProfileTest, WritesKeepThePermissionBits) {
  WriteIni("[S]\r\nKey=value\r\n");
  ASSERT_EQ(0, chmod(path_.c_str(), 0600));
  EXPECT_TRUE(WriteString(path_, "S", "Key", "secret"));
  struct stat st;
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);
}

// A CR or LF in a value, a key that is empty, blank or contains '=' or starts with ';' or '[', and
// a section name holding ']' or a line break would each change how the file parses. All are
// refused, and the file stays byte for byte as it was.
TEST_F(ProfileTest, WritesThatWouldCorruptTheFileAreRefused) {
  WriteIni("[S]\r\nKey=value\r\n");
  struct Case {
    std::string_view section;
    std::string_view key;
    std::string_view value;
  };
  const Case cases[] = {
      {"S", "Key", "two\r\nInjected=1"},
      {"S", "Key", "cr\ronly"},
      {"S", "K=ey", "v"},
      {"S", "", "v"},
      {"S", "  ", "v"},
      {"S", ";Key", "v"},
      {"S", "[Key", "v"},
      {"S]", "Key", "v"},
      {"S\n", "Key", "v"},
  };
  for (const Case& t : cases) {
    EXPECT_FALSE(WriteString(path_, t.section, t.key, t.value)) << t.section << " " << t.key;
  }
  EXPECT_EQ("[S]\r\nKey=value\r\n", Contents());
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverOverwritten) {
  // A directory at the path exists but cannot be read as a file. Writes and deletes must then fail
  // instead of replacing it with a file built from nothing.
  std::filesystem::create_directories(path_);  // exists, but reads fail
  EXPECT_FALSE(WriteString(path_, "S", "K", "v"));
  EXPECT_FALSE(DeleteKey(path_, "S", "K"));
  EXPECT_FALSE(DeleteSection(path_, "S"));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  // A failed read falls back to the default, the same as a missing file.
  EXPECT_EQ("dflt", GetString(path_, "S", "K", "dflt"));
  // A missing parent directory makes the write fail.
  EXPECT_FALSE(WriteString(dir_.File("nodir/x.ini"), "S", "K", "v"));
}

// Every line of the key in the section goes, whatever its case ("B" and "b"), while the same key
// in [T] stays.
TEST_F(ProfileTest, DeleteKeyRemovesEveryLineOfTheKeyInTheSection) {
  WriteIni("[S]\r\nA=1\r\nB=2\r\nb=3\r\nC=4\r\n[T]\r\nB=5\r\n");
  EXPECT_TRUE(DeleteKey(path_, "s", "B"));
  EXPECT_EQ("[S]\r\nA=1\r\nC=4\r\n[T]\r\nB=5\r\n", Contents());
  EXPECT_EQ(kNoValue, Get("S", "B"));
  EXPECT_EQ("5", Get("T", "B"));

  // Deleting a last line that has no line end leaves the previous line's CRLF in place.
  WriteIni("[S]\r\nA=1\r\nLast=x");
  EXPECT_TRUE(DeleteKey(path_, "S", "Last"));
  EXPECT_EQ("[S]\r\nA=1\r\n", Contents());

  // Deleting from a missing file succeeds and does not create the file.
  EXPECT_TRUE(DeleteKey(dir_.File("missing.ini"), "S", "A"));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.ini")));
}

// Both [Service] and [SERVICE] go, together with their comment and empty lines, yet the BOM at the
// start of the file stays. Removing the final [Logs], which had no line end, leaves the file
// ending in "WWW=8082\r\n".
TEST_F(ProfileTest, DeleteSectionRemovesEverySectionOfTheName) {
  WriteIni(
      "\xEF\xBB\xBF[Service]\r\nRunAsService=Yes\r\n; note\r\n\r\n"
      "[Ports]\r\nWWW=8082\r\n"
      "[SERVICE]\r\nDependancy1=x\r\n"
      "[Logs]\r\nDetailedLogs=No");
  EXPECT_TRUE(DeleteSection(path_, "service"));
  EXPECT_EQ("\xEF\xBB\xBF[Ports]\r\nWWW=8082\r\n[Logs]\r\nDetailedLogs=No", Contents());
  EXPECT_EQ(kNoValue, Get("Service", "Dependancy1"));
  EXPECT_EQ((Names{"Ports", "Logs"}), SectionNames(path_));

  EXPECT_TRUE(DeleteSection(path_, "Logs"));
  EXPECT_EQ("\xEF\xBB\xBF[Ports]\r\nWWW=8082\r\n", Contents());
}

TEST_F(ProfileTest, EditsByOtherProgramsAreSeenAtTheNextRead) {
  // Files changed within the last two seconds are never served from the
  // cache; wait that out once so that every read below goes through it.
  dir_.Write("same.ini", "[S]\r\nKey=old\r\n");
  dir_.Write("size.ini", "[S]\r\nKey=old\r\n");
  dir_.Write("renamed.ini", "[S]\r\nKey=old\r\n");
  dir_.Write("other.ini", "[S]\r\nKey=new\r\n");
  dir_.Write("deleted.ini", "[S]\r\nKey=old\r\n");
  dir_.Write("off.ini", "[S]\r\nKey=old\r\n");
  // Waiting 2.1 seconds puts every file past the two-second window, so each second lookup below
  // can come from the cache.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (const char* name : {"same.ini", "size.ini", "renamed.ini", "deleted.ini", "off.ini"}) {
    ASSERT_EQ("old", GetString(dir_.File(name), "S", "Key", ""));
    ASSERT_EQ("old", GetString(dir_.File(name), "s", "key", ""));  // a cached answer
  }

  // Same length, and the old mtime put back as `cp -p` or `touch -r` would.
  struct stat st;
  ASSERT_EQ(0, stat(dir_.File("same.ini").c_str(), &st));
  // The rewrite keeps the same length, and utimensat puts the old access and modification times
  // back, so neither size nor mtime shows the change, yet the new value must be read.
  dir_.Write("same.ini", "[S]\r\nKey=OLD\r\n");
  timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, dir_.File("same.ini").c_str(), times, 0));
  EXPECT_EQ("OLD", GetString(dir_.File("same.ini"), "S", "Key", ""));

  dir_.Write("size.ini", "[S]\r\nKey=longer\r\n");
  EXPECT_EQ("longer", GetString(dir_.File("size.ini"), "S", "Key", ""));

  // Renaming another file over the path gives it different contents under the same name.
  ASSERT_EQ(0, rename(dir_.File("other.ini").c_str(), dir_.File("renamed.ini").c_str()));
  EXPECT_EQ("new", GetString(dir_.File("renamed.ini"), "S", "Key", ""));

  ASSERT_EQ(0, unlink(dir_.File("deleted.ini").c_str()));
  // A deleted file gives the default and an empty section list, not the cached answer.
  EXPECT_EQ("gone", GetString(dir_.File("deleted.ini"), "S", "Key", "gone"));
  EXPECT_EQ(Names{}, SectionNames(dir_.File("deleted.ini")));

  // With the cache off, the new contents are read. After it is switched back on, the old cached
  // "old" must not come back.
  SetCacheEnabled(false);
  dir_.Write("off.ini", "[S]\r\nKey=uncached\r\n");
  EXPECT_EQ("uncached", GetString(dir_.File("off.ini"), "S", "Key", ""));
  SetCacheEnabled(true);
  EXPECT_EQ("uncached", GetString(dir_.File("off.ini"), "S", "Key", ""));
}

// A write or delete through this module is visible to the very next lookup.
TEST_F(ProfileTest, OwnWritesAreSeenAtTheNextRead) {
  WriteIni("[S]\r\nKey=old\r\n");
  ASSERT_EQ("old", Get("S", "Key"));
  ASSERT_TRUE(WriteString(path_, "S", "Key", "new"));
  EXPECT_EQ("new", Get("S", "Key"));
  ASSERT_TRUE(DeleteKey(path_, "S", "Key"));
  EXPECT_EQ(kNoValue, Get("S", "Key"));
}

TEST(ProfileDocumentTest, FindReportsMissingSectionsAndKeys) {
  // Document parses text held in memory, with the same trimming and quote rules as the file
  // lookups.
  Document doc("[S]\nA = \"1\"\n");
  std::string value = "untouched";
  EXPECT_FALSE(doc.Find("T", "A", &value));
  EXPECT_FALSE(doc.Find("S", "B", &value));
  // Find reports false for a missing section or key and leaves the output string untouched.
  EXPECT_EQ("untouched", value);
  EXPECT_TRUE(doc.Find("s", "a", &value));
  EXPECT_EQ("1", value);
}

}  // namespace
}  // namespace korvex::profile
