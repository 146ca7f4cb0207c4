/*
 * Tests UserList, an in-memory copy of USERLIST.DAT with one fixed-column record per line, plus
 * per-mailbox forwarding settings kept in FORWARD.DAT. Column positions come from
 * user_list_format, and MakeRecord builds records from named fields. Load refuses while
 * USERLIST.LCK exists, getters trim trailing spaces and fall back to defaults for blank or missing
 * columns, setters pad or cut values to their column width and extend short lines, and Save
 * rewrites the file with CRLF endings. Column offsets checked below: password 260 for 20
 * characters, forwarding flag 281, intranet flag 289, message limit 290 for 4, disk limit 294 for
 * 6, and a tail from 300 that is never touched.
 */
#include "store/user_list.h"

#include <gtest/gtest.h>

#include <string>

#include "content/cipher.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "store/user_list_format.h"
#include "store/user_list_test_util.h"

namespace korvex {
namespace {

namespace format = user_list_format;
using testing::MakeRecord;
using testing::RecordFields;

// The built-in cipher key used to encode and decode the password column.
const std::string_view kKey = kBuiltInCipherKey;

class UserListTest : public testing::HalvendFixture {
 protected:
  // halvend_ is a base-class member, so it is constructed before list_ is given a reference to it.
  UserList list_{halvend_};
};

// LF and CRLF both end a line, "\r\n" alone yields an empty third line, and trailing text without
// a line end is not kept.
TEST_F(UserListTest, LoadKeepsTerminatedLinesInFileOrderAndDropsAnUnterminatedLast) {
  dir_.Write("USERLIST.DAT", "first\r\nsecond\n\r\nlast without line end");
  ASSERT_TRUE(list_.Load());
  ASSERT_EQ(list_.size(), 3u);
  EXPECT_EQ(list_.line(0), "first");
  EXPECT_EQ(list_.line(1), "second");
  EXPECT_EQ(list_.line(2), "");
}

// Lines of over 1500 characters, or with tabs, high bytes and NUL, survive Load and Save byte for
// byte. The 15-byte odd line is shorter than the 30-character mailbox column, so GetMailbox
// returns all of it and GetPopName finds nothing.
TEST_F(UserListTest, OddLinesAreKeptWholeAndWrittenBackUnchanged) {
  const std::string long_line =
      MakeRecord({.mailbox = "long", .pop_name = "long"}) + std::string(1500, 'x') + "end";
  const std::string tabs_and_bytes = "tab\there\xe9\xff\x01" + std::string(1, '\0') + "nul";
  WriteUserList({long_line, tabs_and_bytes, "short"});
  ASSERT_TRUE(list_.Load());
  ASSERT_EQ(list_.size(), 3u);
  EXPECT_EQ(list_.line(0), long_line);
  EXPECT_EQ(list_.line(1), tabs_and_bytes);

  std::string name = "LONG";
  EXPECT_EQ(list_.FindByPopName(&name), 0);
  EXPECT_EQ(list_.GetPopName(1), "");
  EXPECT_EQ(list_.GetMailbox(1), tabs_and_bytes);

  const std::string before = UserListText();
  ASSERT_TRUE(list_.Save());
  EXPECT_EQ(UserListText(), before);
}

// While the lock file exists, Load returns false and keeps the lines already held instead of
// reading the changed file.
TEST_F(UserListTest, ALockedListIsNotReadAndKeepsItsLines) {
  WriteUserList({"one", "two"});
  ASSERT_TRUE(list_.Load());
  EXPECT_EQ(list_.lock_file(), dir_.File("USERLIST.LCK"));
  dir_.Write("USERLIST.LCK", "Locked");
  WriteUserList({"changed"});
  EXPECT_FALSE(list_.Load());
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(list_.line(1), "two");
}

// A missing file makes Load fail but still clears the lines left over from before.
TEST_F(UserListTest, AMissingListLoadsEmpty) {
  list_.AddLine("left over");
  EXPECT_FALSE(list_.Load());
  EXPECT_EQ(list_.size(), 0u);
}

// A leading space in the mailbox is kept, trailing padding is dropped, and numeric columns come
// back with their leading zeros.
TEST_F(UserListTest, GettersCutColumnsAndDropOnlyTrailingSpaces) {
  WriteUserList({MakeRecord({.mailbox = " jdoe",
                             .real_name = "John Doe",
                             .mail_directory = "C:\\MAIL\\JDOE\\",
                             .file_directory = "C:\\FILES\\JDOE\\",
                             .pop_name = "JDoe",
                             .password = "secret",
                             .max_messages = "0100",
                             .max_disk_kb = "002000"})});
  ASSERT_TRUE(list_.Load());
  EXPECT_EQ(list_.GetMailbox(0), " jdoe");
  EXPECT_EQ(list_.GetRealName(0), "John Doe");
  EXPECT_EQ(list_.GetMailDirectory(0), "C:\\MAIL\\JDOE\\");
  EXPECT_EQ(list_.GetFileDirectory(0), "C:\\FILES\\JDOE\\");
  EXPECT_EQ(list_.GetPopName(0), "JDoe");
  EXPECT_EQ(list_.GetPassword(0, kKey), "secret");
  EXPECT_EQ(list_.GetMaxMessages(0), "0100");
  EXPECT_EQ(list_.GetMaxDiskKb(0), "002000");
}

// Only an uppercase 'Y' reads as true; a blank reads true only for RetainLocalCopy and false for
// the other flags, while 'y' and 'X' read false.
TEST_F(UserListTest, FlagsReadYOnlyAndBlanksByTheirOwnRule) {
  struct Case {
    format::FlagColumn flag;
    char stored;
    bool expected;
  };
  const Case cases[] = {
      {format::kRetainLocalCopy, ' ', true},
      {format::kRetainLocalCopy, 'N', false},
      {format::kHiddenFromEveryone, ' ', false},
      {format::kEncryptStoredMail, ' ', false},
      {format::kIntranetOnly, ' ', false},
      {format::kForwardingActive, ' ', false},
      {format::kMultiPop, 'Y', true},
      {format::kMultiPop, 'y', false},
      {format::kObserveQuota, 'X', false},
      {format::kChangesByEmail, 'Y', true},
  };
  for (const Case& c : cases) {
    std::string line = MakeRecord({.mailbox = "m"});
    line[c.flag.offset] = c.stored;
    list_.Clear();
    list_.AddLine(line);
    EXPECT_EQ(list_.GetFlag(0, c.flag), c.expected)
        << "column " << c.flag.offset << " '" << c.stored << "'";
  }
}

// Columns beyond the end of a short line read as blank, so the defaults apply: limits of 9999 and
// 999999, RetainLocalCopy true. SetFlag first pads the line with spaces to kRecordLength and then
// writes 'Y' at column 289.
TEST_F(UserListTest, ShortLinesReadBlankAndAreExtendedWhenWritten) {
  list_.AddLine("jdoe");
  EXPECT_EQ(list_.GetMailbox(0), "jdoe");
  EXPECT_EQ(list_.GetPopName(0), "");
  EXPECT_EQ(list_.GetPassword(0, kKey), "");
  EXPECT_TRUE(list_.GetFlag(0, format::kRetainLocalCopy));
  EXPECT_FALSE(list_.GetFlag(0, format::kHiddenFromEveryone));
  EXPECT_EQ(list_.GetMaxMessages(0), "9999");
  EXPECT_EQ(list_.GetMaxDiskKb(0), "999999");

  list_.SetFlag(0, format::kIntranetOnly, true);
  ASSERT_EQ(list_.line(0).size(), format::kRecordLength);
  EXPECT_EQ(list_.line(0).substr(0, 4), "jdoe");
  EXPECT_EQ(list_.line(0).substr(4, 285), std::string(285, ' '));
  EXPECT_EQ(list_.line(0)[289], 'Y');
  // The padding leaves the limit column blank, so the default still applies.
  EXPECT_EQ(list_.GetMaxMessages(0), "9999");
}

TEST_F(UserListTest, SettersPadCutAndStayInTheirColumns) {
  const std::string tail = "|the mail server's own columns";
  list_.AddLine(MakeRecord({.mailbox = "jdoe", .pop_name = "jdoe", .tail = tail}));
  const std::string before = list_.line(0);

  list_.SetMaxMessages(0, "100");
  EXPECT_EQ(list_.line(0).substr(290, 4), "0100");
  list_.SetMaxMessages(0, "12345");
  EXPECT_EQ(list_.line(0).substr(290, 4), "1234");
  list_.SetMaxDiskKb(0, "50");
  EXPECT_EQ(list_.line(0).substr(294, 6), "000050");

  list_.SetRealName(0, "A name that is a good deal longer than thirty");
  EXPECT_EQ(list_.GetRealName(0), "A name that is a good deal lon");
  list_.SetMailbox(0, "jane@host@example.com");
  EXPECT_EQ(list_.GetMailbox(0), "jane@host");
  list_.SetMailDirectory(0, "C:\\MAIL\\JANE\\");
  list_.SetFileDirectory(0, "D:\\F\\");
  list_.SetPopName(0, "jane");
  EXPECT_EQ(list_.line(0).substr(0, 30), "jane@host" + std::string(21, ' '));
  EXPECT_EQ(list_.GetMailDirectory(0), "C:\\MAIL\\JANE\\");
  EXPECT_EQ(list_.GetFileDirectory(0), "D:\\F\\");
  EXPECT_EQ(list_.GetPopName(0), "jane");

  // The flags between the columns that are written and the tail belong to
  // the mail server.
  EXPECT_EQ(list_.line(0).substr(260, 30), before.substr(260, 30));
  // Everything from column 300 on stays unchanged.
  EXPECT_EQ(list_.line(0).substr(300), tail);
  EXPECT_EQ(list_.size(), 1u);
}

// CR, LF and NUL in values become spaces. The real name "x", CR, LF and the injected record are
// cut to 30 characters: "x", two spaces, "evil" and padding, which trims to "x  evil". The
// directory value reads back as "C:\A B" because its trailing LF becomes padding.
TEST_F(UserListTest, ALineBreakInAValueCannotSplitTheRecord) {
  list_.AddLine(MakeRecord({.mailbox = "jdoe", .pop_name = "jdoe"}));
  const std::string injected = MakeRecord({.mailbox = "evil", .pop_name = "evil"});
  list_.SetRealName(0, "x\r\n" + injected);
  list_.SetMailDirectory(0, std::string("C:\\A\0B\n", 7));
  ASSERT_TRUE(list_.Save());
  ASSERT_TRUE(list_.Load());
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.GetRealName(0), "x  evil");
  EXPECT_EQ(list_.GetMailDirectory(0), "C:\\A B");
}

// SetPassword returns the encoded text and stores it left-justified in the 20-character column at
// 260. Fifteen characters are accepted; sixteen give nullopt and leave the stored password as it
// was.
TEST_F(UserListTest, PasswordsUpToFifteenCharactersRoundTripLongerAreRefused) {
  list_.AddLine(MakeRecord({.mailbox = "jdoe", .password = "old"}));
  for (std::string password : {"", "a", "Secret 12", "fifteen chars!!", "\xe9\xff\x80\x01"}) {
    std::optional<std::string> stored = list_.SetPassword(0, password, kKey);
    ASSERT_TRUE(stored.has_value()) << password;
    EXPECT_EQ(*stored, EncodeCredential(password, kKey));
    EXPECT_EQ(list_.line(0).substr(260, 20), *stored + std::string(20 - stored->size(), ' '));
    EXPECT_EQ(list_.GetPassword(0, kKey), password);
  }
  list_.SetPassword(0, "kept", kKey);
  EXPECT_FALSE(list_.SetPassword(0, "sixteen chars!!!", kKey).has_value());
  EXPECT_EQ(list_.GetPassword(0, kKey), "kept");
}

// Only the POP-name column is searched, ignoring case; the first match, index 2, beats index 3,
// and its stored spelling is written back through the pointer. Misses leave the probe as it was: a
// mailbox name, a prefix, a trailing space and an empty name all fail, the last even against the
// blank column of "no logon".
TEST_F(UserListTest, FindByPopNameIgnoresCaseTakesTheFirstAndReturnsTheStoredSpelling) {
  WriteUserList({"no logon", MakeRecord({.mailbox = "postbox", .pop_name = "other"}),
                 MakeRecord({.mailbox = "a", .pop_name = "jdoe"}),
                 MakeRecord({.mailbox = "b", .pop_name = "JDoe"})});
  ASSERT_TRUE(list_.Load());
  std::string name = "JDOE";
  EXPECT_EQ(list_.FindByPopName(&name), 2);
  EXPECT_EQ(name, "jdoe");

  for (std::string miss : {"postbox", "jdo", "jdoe ", ""}) {
    std::string probe = miss;
    EXPECT_EQ(list_.FindByPopName(&probe), UserList::kNotFound) << "'" << miss << "'";
    EXPECT_EQ(probe, miss);
  }
}

// The flag string puts 'Y' at column 281, the forwarding flag. The [JDOE] section is found for
// mailbox "jdoe", and Port defaults to "25" whether or not a section exists.
TEST_F(UserListTest, ForwardingReadsTheMailboxSectionAndItsDefaults) {
  WriteUserList(
      {MakeRecord({.mailbox = "jdoe", .flags = " Y        "}), MakeRecord({.mailbox = "none"})});
  dir_.Write("FORWARD.DAT",
             "[JDOE]\r\nAddress=a@x.org, b@y.org\r\nServer=smtp.x.org\r\nSendAs=me@x.org\r\n");
  ASSERT_TRUE(list_.Load());
  ForwardingSettings jdoe = list_.GetForwarding(0);
  EXPECT_TRUE(jdoe.active);
  EXPECT_EQ(jdoe.address, "a@x.org, b@y.org");
  EXPECT_EQ(jdoe.host, "smtp.x.org");
  EXPECT_EQ(jdoe.envelope, "me@x.org");
  EXPECT_EQ(jdoe.port, "25");

  ForwardingSettings none = list_.GetForwarding(1);
  EXPECT_FALSE(none.active);
  EXPECT_EQ(none.address, "");
  EXPECT_EQ(none.port, "25");
}

// All four keys are written, blank ones included, so the lookups with a "?" default return an
// empty string rather than "?". A host containing line breaks is refused: FORWARD.DAT is unchanged
// and the flag stays 'Y' even though active is false.
TEST_F(UserListTest, SetForwardingWritesAllFourKeysAndTheFlagOrNothing) {
  list_.AddLine(MakeRecord({.mailbox = "jdoe"}));
  ASSERT_TRUE(list_.SetForwarding(0, {.active = true, .address = "a@x.org", .port = "2525"}));
  EXPECT_EQ(list_.line(0)[281], 'Y');
  const std::string forward = halvend_.forward_file();
  EXPECT_EQ(profile::GetString(forward, "jdoe", "Address", "?"), "a@x.org");
  EXPECT_EQ(profile::GetString(forward, "jdoe", "Server", "?"), "");
  EXPECT_EQ(profile::GetString(forward, "jdoe", "SendAs", "?"), "");
  EXPECT_EQ(profile::GetString(forward, "jdoe", "Port", "?"), "2525");

  const std::string before = dir_.Read("FORWARD.DAT");
  EXPECT_FALSE(list_.SetForwarding(
      0, {.active = false, .address = "b@y.org", .host = "h\r\n[other]\r\nAddress=thief@z"}));
  EXPECT_EQ(dir_.Read("FORWARD.DAT"), before);
  EXPECT_EQ(list_.line(0)[281], 'Y');
}

// Lines read with LF endings are written back with CRLF, the list's own lock is removed, and the
// directory count shows that no lock or temporary file is left behind.
TEST_F(UserListTest, SaveReplacesTheFileWithCrLfLinesAndReleasesTheLock) {
  dir_.Write("USERLIST.DAT", "old one\nold two\n");
  ASSERT_TRUE(list_.Load());
  list_.AddLine("three");
  ASSERT_TRUE(list_.Save());
  EXPECT_EQ(UserListText(), "old one\r\nold two\r\nthree\r\n");
  EXPECT_FALSE(fs::Exists(list_.lock_file()));
  // Nothing else is left beside the list.
  std::vector<fs::DirEntry> entries = fs::ListDirectory(dir_.path());
  EXPECT_EQ(entries.size(), 2u);
}

// A lock that the list did not create makes Save fail without touching the file or removing the
// lock.
TEST_F(UserListTest, SaveLeavesTheMailServersLockAndFileAlone) {
  WriteUserList({"theirs"});
  ASSERT_TRUE(list_.Load());
  list_.AddLine("mine");
  dir_.Write("USERLIST.LCK", "Locked");
  EXPECT_FALSE(list_.Save());
  EXPECT_EQ(UserListText(), "theirs\r\n");
  EXPECT_TRUE(fs::Exists(list_.lock_file()));
}

// -1, the index one past the end, and 1000 all read as defaults; setters change nothing and
// SetForwarding returns false.
TEST_F(UserListTest, InvalidIndexesReadBlankAndWriteNothing) {
  list_.AddLine("only");
  for (int index : {-1, 1, 1000}) {
    EXPECT_EQ(list_.GetMailbox(index), "");
    EXPECT_TRUE(list_.GetFlag(index, format::kRetainLocalCopy));
    EXPECT_EQ(list_.GetMaxMessages(index), "9999");
    list_.SetRealName(index, "x");
    list_.SetFlag(index, format::kMultiPop, true);
    EXPECT_FALSE(list_.SetForwarding(index, {}));
  }
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_.line(0), "only");
}

}  // namespace
}  // namespace korvex
