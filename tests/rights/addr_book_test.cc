/*
 * Tests AddrBook, which keeps an in-memory copy of an address-book file of comma-separated lines
 * (book name, password, real name, address, notes) and saves every change by writing the whole
 * file again behind a fixed comment header. Each change rereads the file and applies itself to
 * what is there, so edits from another AddrBook on the same path are kept. Index-based changes act
 * on the entry that this instance displayed, not on whatever line now has that index. Personal
 * entries store their password through EncodeCredential, and static readers pull single fields out
 * of a raw line.
 */
#include "rights/addr_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "content/cipher.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// The same key builds every AddrBook here and the expected EncodeCredential output, so the stored
// and expected cipher forms agree.
constexpr std::string_view kKey = kBuiltInCipherKey;

// The comment block as the file has always begun.
const std::string kExpectedHeader =
    std::string("# Address Book Settings\n#\n") +
    "# Note: Lines beginning with # are comments\n#\n# This file lists address information for "
    "shared contacts amongst\n" +
    "# all the Korvex users and address information on a per-account basis\n# Each entry in this "
    "file must take the following form and must not\n# exceed a single line of text.\n#\n# "
    "Address Book Name, Password, Real Name, email address, Optional Information\n#\n# This "
    "file contains global and personal entries.  Global entries\n" +
    "# use the word \"Global\" for the Address Book Name and Password\n# fields while personal "
    "entries use an account's name and password\n# in those fields.\n#\n# Examples:\n#\n";

class AddrBookTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("AddrBook.dat"); }
  // Entry lines of the file as it stands.
  std::vector<std::string> FileEntries() const {
    // A new instance reads the file as it stands on disk, independent of any in-memory copy held
    // by the book under test.
    AddrBook fresh(Path(), std::string(kKey));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < fresh.Count(); ++i)
      lines.push_back(fresh.Line(i));
    return lines;
  }

  TempDir dir_;
};

TEST_F(AddrBookTest, SaveWritesTheCommentBlockAndOneLinePerEntry) {
  AddrBook book(Path(), std::string(kKey));
  EXPECT_EQ(book.Count(), 0u);
  ASSERT_TRUE(book.Add("Global", "Global", "Help Desk", "help@example.com", ""));
  ASSERT_TRUE(book.Add("Global", "Global", "Doe, John", "john@example.com", "a, b"));

  const std::string text = dir_.Read("AddrBook.dat");
  // The fixed header is compared first. After it come two example lines starting with "# ", one
  // empty line, and then the entries.
  ASSERT_EQ(text.substr(0, kExpectedHeader.size()), kExpectedHeader);
  // Two example lines, each a comment, then an empty line, then the entries.
  std::string rest = text.substr(kExpectedHeader.size());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(rest.substr(0, 2), "# ");
    rest = rest.substr(rest.find('\n') + 1);
  }
  // Fields are joined by ", ", and a comma inside a value becomes a blank, so "Doe, John" is saved
  // as "Doe  John" and stays one field. Empty notes leave the line ending in ", ".
  EXPECT_EQ(rest,
            "\nGlobal, Global, Help Desk, help@example.com, \n"
            "Global, Global, Doe  John, john@example.com, a  b\n");
  // DisplayForm shows the real name followed by the address in angle brackets.
  EXPECT_EQ(book.DisplayForm(1), "Doe  John <john@example.com>");
}

TEST_F(AddrBookTest, AddNeedsAnAddressAndKeepsEachEntryOnOneLine) {
  AddrBook book(Path(), std::string(kKey));
  // An entry without an address is refused before anything is written, so the file is not even
  // created.
  EXPECT_FALSE(book.Add("Global", "Global", "Nobody", "", "notes"));
  EXPECT_FALSE(std::filesystem::exists(Path()));
  ASSERT_TRUE(book.Add("Global", "Global", "", "anon@example.com", ""));

  // A line break in a value would start a forged entry of its own.
  ASSERT_TRUE(book.Add("joe", "pw", "Ann\r\nGlobal, Global, Forged", "ann@example.com",
                       "x\nGlobal, Global, F, f@example.com, y"));
  const std::vector<std::string> entries = FileEntries();
  // Only two entries exist: the one without an address was refused.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(AddrBook::ContactOf(entries[0]), "");
  EXPECT_EQ(AddrBook::ContactOf(entries[1]), "Ann  Global  Global  Forged");
  EXPECT_EQ(AddrBook::NotesOf(entries[1]), "x Global  Global  F  f@example.com  y");
}

TEST_F(AddrBookTest, PersonalEntriesStoreThePasswordEnciphered) {
  AddrBook book(Path(), std::string(kKey));
  // Although its cipher form spans lines, the file must still hold exactly three entries
  // afterwards.
  const std::string long_password(60, 'p');  // its cipher form spans lines
  ASSERT_TRUE(book.Add("Joe", "Secret", "Ann", "ann@example.com", ""));
  ASSERT_TRUE(book.Add("Kim", long_password, "Bob", "bob@example.com", ""));
  // A password spelled "global" in any case is stored in the clear, as the Line(2) check shows.
  ASSERT_TRUE(book.Add("Lee", "global", "Cy", "cy@example.com", ""));

  EXPECT_EQ(book.Line(0), "Joe, " + EncodeCredential("Secret", kKey) + ", Ann, ann@example.com, ");
  EXPECT_EQ(FileEntries().size(), 3u);
  EXPECT_EQ(book.Line(2), "Lee, global, Cy, cy@example.com, ");

  struct Case {
    std::size_t index;
    std::string user;
    std::string password;
    bool belongs;
  };
  // BelongsTo compares the user name and the password without regard to case, so "JOE"/"SECRET"
  // matches the entry saved as "Joe"/"Secret", and "GLOBAL" matches the stored "global".
  for (const Case& c : {Case{0, "joe", "secret", true}, Case{0, "JOE", "SECRET", true},
                        Case{0, "joe", "changed", false}, Case{0, "kim", "Secret", false},
                        Case{1, "kim", long_password, true}, Case{2, "lee", "GLOBAL", true},
                        Case{2, "lee", "other", false}}) {
    EXPECT_EQ(book.BelongsTo(c.index, c.user, c.password), c.belongs)
        << c.index << " " << c.user << "/" << c.password;
  }
  // IsGlobal is false for all three entries, even Lee's, because the book name is an account name
  // rather than "Global".
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(book.IsGlobal(i)) << i;
}

TEST_F(AddrBookTest, FieldReadersTolerateDamagedLines) {
  struct Case {
    std::string line;
    std::string contact, address, notes;
    bool global;
  };
  // Fields are trimmed, and a line with too few fields gives empty strings for the missing ones.
  // An entry is global only when both of the first two fields read "global" in any case, as in
  // "global ,GLOBAL".
  const Case cases[] = {
      {"Global, Global, Ann, ann@example.com, friend", "Ann", "ann@example.com", "friend", true},
      {"global ,GLOBAL,Ann,ann@example.com,", "Ann", "ann@example.com", "", true},
      {"Global, Global, Ann, ann@example.com", "Ann", "ann@example.com", "", true},
      {"Global, joe, Ann, a@x, n1, n2", "Ann", "a@x, n1", "n1, n2", false},
      {"Global, Global", "", "", "", true},
      {"no commas at all", "", "", "", false},
      {",,,,", "", "", "", false},
      {"", "", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddrBook::ContactOf(c.line), c.contact) << c.line;
    EXPECT_EQ(AddrBook::AddressOf(c.line), c.address) << c.line;
    EXPECT_EQ(AddrBook::NotesOf(c.line), c.notes) << c.line;
  }
  std::string file;
  for (const Case& c : cases)
    file += c.line + "\r\n";
  // The comment line and the empty lines are skipped when the file is loaded.
  dir_.Write("AddrBook.dat", "# comment\r\n\r\n" + file);
  AddrBook book(Path(), std::string(kKey));
  ASSERT_EQ(book.Count(), 7u);  // the empty line, the last case, is skipped
  for (std::size_t i = 0; i < book.Count(); ++i)
    EXPECT_EQ(book.IsGlobal(i), cases[i].global) << cases[i].line;

  // Readers return at most 254 characters.
  EXPECT_EQ(AddrBook::ContactOf("a, b, " + std::string(400, 'c') + ", d").size(), 254u);
  // An index past the end gives an empty line and an empty contact rather than failing.
  EXPECT_EQ(book.Line(99), "");
  EXPECT_EQ(book.Contact(99), "");
}

TEST_F(AddrBookTest, LongLinesSurviveASaveWhole) {
  // A line of more than 600 characters must be kept whole when the file is saved again.
  const std::string long_line = "Global, Global, Ann, ann@example.com, " + std::string(600, 'n');
  dir_.Write("AddrBook.dat", "# old header\n" + long_line + "\nGlobal, Global, Bob, b@x, \n");
  AddrBook book(Path(), std::string(kKey));
  ASSERT_EQ(book.Count(), 2u);
  ASSERT_TRUE(book.Remove("Global, Global, Bob, b@x, "));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{long_line}));
  // A save replaces the file's old header with AddrBook::Header.
  EXPECT_EQ(dir_.Read("AddrBook.dat"), AddrBook::Header() + long_line + "\n");
}

// Two connections: `early` loaded before `late` changed the file.
TEST_F(AddrBookTest, ChangesFromAnotherConnectionAreKept) {
  // `early` loads the three entries before `late` changes anything, so every later step of `early`
  // works on a copy that is out of date.
  dir_.Write("AddrBook.dat",
             "Global, Global, A, a@x, \nGlobal, Global, B, b@x, \nGlobal, Global, C, c@x, \n");
  AddrBook early(Path(), std::string(kKey));
  AddrBook late(Path(), std::string(kKey));

  ASSERT_TRUE(late.Add("Global", "Global", "D", "d@x", ""));
  ASSERT_TRUE(early.Add("Global", "Global", "E", "e@x", ""));
  // Since each Add rereads the file, the entry D added by `late` survives the later save by
  // `early`.
  EXPECT_EQ(FileEntries().size(), 5u);

  // `late` removes A, which shifts every index; `early` still shows B at 1.
  ASSERT_TRUE(late.RemoveAt(0));
  // Index 1 in `early`'s copy still shows B, so B is removed, even though C now sits at index 1 in
  // the file.
  ASSERT_TRUE(early.RemoveAt(1));
  EXPECT_EQ(FileEntries(),
            (std::vector<std::string>{"Global, Global, C, c@x, ", "Global, Global, D, d@x, ",
                                      "Global, Global, E, e@x, "}));
  // Each copy is the file as it stood after its own change.
  EXPECT_EQ(early.Count(), 3u);

  // Removing by line an entry that another connection already removed
  // changes nothing.
  ASSERT_TRUE(late.Remove("Global, Global, C, c@x, "));
  // C is already gone from the file, so `early`'s remove finds nothing, returns false and leaves
  // the file unchanged.
  EXPECT_FALSE(early.Remove("Global, Global, C, c@x, "));
  EXPECT_EQ(FileEntries().size(), 2u);
}

TEST_F(AddrBookTest, ReplaceActsOnTheEntryThePageShowed) {
  dir_.Write("AddrBook.dat", "joe, Global, A, a@x, \njoe, Global, B, b@x, \n");
  AddrBook shown(Path(), std::string(kKey));
  AddrBook other(Path(), std::string(kKey));

  ASSERT_TRUE(other.Add("joe", "Global", "C", "c@x", ""));
  // The entry shown at index 0 is removed and its replacement is appended after the entry C that
  // `other` added.
  ASSERT_TRUE(shown.ReplaceAt(0, "joe", "Global", "A2", "a2@x", "new"));
  EXPECT_EQ(FileEntries(),
            (std::vector<std::string>{"joe, Global, B, b@x, ", "joe, Global, C, c@x, ",
                                      "joe, Global, A2, a2@x, new"}));

  // The entry is gone by the time the replace arrives: nothing changes, and
  // no replacement is added.
  AddrBook stale(Path(), std::string(kKey));
  ASSERT_TRUE(other.Remove("joe, Global, B, b@x, "));
  // The entry that `stale` showed at index 0 no longer exists, so the replace fails and adds
  // nothing.
  EXPECT_FALSE(stale.ReplaceAt(0, "joe", "Global", "B2", "b2@x", ""));
  EXPECT_EQ(FileEntries().size(), 2u);

  // A replacement with an empty address only removes.
  AddrBook current(Path(), std::string(kKey));
  // An empty address turns the replacement into a plain removal.
  ASSERT_TRUE(current.ReplaceAt(0, "joe", "Global", "C", "", ""));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"joe, Global, A2, a2@x, new"}));

  EXPECT_FALSE(current.ReplaceAt(5, "joe", "Global", "X", "x@x", ""));
  // Indexes past the end, including the largest size_t value, are refused.
  EXPECT_FALSE(current.RemoveAt(static_cast<std::size_t>(-1)));
  EXPECT_EQ(FileEntries().size(), 1u);
}

TEST_F(AddrBookTest, EqualLinesAreTakenInTheOrderShown) {
  dir_.Write("AddrBook.dat",
             "Global, Global, A, a@x, \nx, y, B, b@x, \nGlobal, Global, A, a@x, \n");
  AddrBook book(Path(), std::string(kKey));
  // Index 2 is the second of the two equal lines, so the second copy goes and the first stays.
  ASSERT_TRUE(book.RemoveAt(2));
  EXPECT_EQ(FileEntries(),
            (std::vector<std::string>{"Global, Global, A, a@x, ", "x, y, B, b@x, "}));
  EXPECT_EQ(book.Find("x, y, B, b@x, "), 1u);
  // Contains compares lines exactly, so a change in case does not match.
  EXPECT_TRUE(book.Contains("Global, Global, A, a@x, "));
  EXPECT_FALSE(book.Contains("global, global, A, a@x, "));
}

// A file this connection cannot read must not be overwritten by a save that
// would keep only what the connection sees.
TEST_F(AddrBookTest, AnUnreadableFileRefusesChanges) {
  const std::string original = "Global, Global, A, a@x, \n";
  dir_.Write("AddrBook.dat", original);
  // The directory is opened to every user, so the unprivileged user below can still write there;
  // any refusal can then come only from the unreadable file.
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0777));
  ASSERT_EQ(0, chmod(Path().c_str(), 0));
  // Permission bits do not stop root: read as an ordinary user.
  const bool was_root = geteuid() == 0;
  if (was_root) {
    // Switching to a non-zero effective uid makes the mode 0 on the file actually block reading.
    ASSERT_EQ(0, seteuid(65534));
  }
  AddrBook book(Path(), std::string(kKey));
  const std::size_t count = book.Count();
  const bool added = book.Add("Global", "Global", "B", "b@x", "");
  const bool removed = book.Remove("Global, Global, A, a@x, ");
  // Results are kept in locals and checked only after root is restored, so the checks below run
  // with root rights again.
  if (was_root) {
    ASSERT_EQ(0, seteuid(0));
  }
  // Read permission is restored so that dir_.Read can compare the file with the original contents.
  ASSERT_EQ(0, chmod(Path().c_str(), 0644));

  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(added);
  EXPECT_FALSE(removed);
  EXPECT_EQ(dir_.Read("AddrBook.dat"), original);
}

}  // namespace
}  // namespace korvex
