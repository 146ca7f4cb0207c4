/*
 * Tests a store of canned responses kept one per line in a text file, each line holding library
 * name, password, tag and response separated by ", ". Each CommonResponses instance loads the file
 * when it is built, and Add, RemoveAt and ReplaceAt rewrite the file. Index-based calls act on the
 * entry that instance loaded, even after another instance has changed the file. Passwords other
 * than "Global" are enciphered with a key that is either passed in or named by Setup.
 */
#include "rights/common_responses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/profile.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

constexpr std::string_view kKey = kBuiltInCipherKey;

// The comment block as the file has always begun, up to the personal
// example line.
const std::string kExpectedHeader =
    std::string("# Common Response Database\n#\n") +
    "# Note: Lines beginning with # are comments\n#\n# This file lists all the common responses "
    "that are shared globally amongst\n" +
    "# all the Korvex users and common responses on a per-account basis.  Each\n# entry in this "
    "file must take the following form and must not exceed a\n# single line of text in this "
    "file.  Manually adding entries into this file\n# is possible but use the macro %0D in "
    "place of a carriage return and the\n# macro %0A in place of linefeeds.\n#\n# Response "
    "Library Name, Password, Tag, Response\n#\n# This file contains both global and personal "
    "entries.  Global entries\n" +
    "# use the word \"Global\" for the Response Library Name and Password\n# fields while "
    "personal entries use an account's name and password\n# in those fields.\n#\n# "
    "Examples:\n#\n# Global, Global, Can't do that, Thank you for asking that "
    "question.%0D%0AI'm sorry to report that there's no way to do that in the current version "
    "of the software%0D%0A\n";

class CommonResponsesTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("CommResp.dat"); }
  // A new instance loads the file as it now stands, so the result is what any other connection
  // would see; comment lines are not among its entries.
  std::vector<std::string> FileEntries() const {
    CommonResponses fresh(Path(), std::string(kKey));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < fresh.Count(); ++i)
      lines.push_back(fresh.Line(i));
    return lines;
  }

  TempDir dir_;
};

TEST_F(CommonResponsesTest, AddStoresLineBreaksAsMacrosAndCommasAsBlanks) {
  CommonResponses library(Path(), std::string(kKey));
  // Commas inside tag and response become blanks ("Thanks, all" is stored as "Thanks  all"), and
  // CR and LF become %0D and %0A, so each entry stays on one line.
  ASSERT_TRUE(library.Add("Global", "Global", "Thanks, all", "Line one,\r\nline two\r\n"));
  ASSERT_TRUE(library.Add("joe", "pw", "Sig\nnature", "Joe"));

  const std::string text = dir_.Read("CommResp.dat");
  ASSERT_EQ(text.substr(0, kExpectedHeader.size()), kExpectedHeader);
  std::string rest = text.substr(kExpectedHeader.size());
  // A personal example line follows the fixed header; only its start is checked before the whole
  // line is skipped.
  ASSERT_EQ(rest.substr(0, 8), "# jdoe, ");
  rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(rest, "\nGlobal, Global, Thanks  all, Line one %0D%0Aline two%0D%0A\njoe, " +
                      EncodeCredential("pw", kKey) + ", Sig%0Anature, Joe\n");

  EXPECT_EQ(library.Tag(0), "Thanks  all");
  EXPECT_EQ(library.Response(0), "Line one %0D%0Aline two%0D%0A");
  EXPECT_TRUE(library.IsGlobal(0));
  // Name and password are matched ignoring case; a global entry belongs to no account.
  EXPECT_TRUE(library.BelongsTo(1, "JOE", "PW"));
  EXPECT_FALSE(library.BelongsTo(1, "joe", "other"));
  EXPECT_FALSE(library.BelongsTo(0, "joe", "pw"));
}

TEST_F(CommonResponsesTest, AddNeedsATagAndAResponseThatFitTheLine) {
  CommonResponses library(Path(), std::string(kKey));
  // An empty tag or response is refused and writes nothing, so only two of this test's six Adds
  // reach the file.
  EXPECT_FALSE(library.Add("Global", "Global", "", "text"));
  EXPECT_FALSE(library.Add("Global", "Global", "tag", ""));

  // Library, password, tag and response must stay under 4991 characters,
  // counted as stored: "Global" + "Global" + "t" is 13.
  EXPECT_TRUE(library.Add("Global", "Global", "t", std::string(4977, 'r')));
  // 13 + 4978 = 4991 reaches the limit, while 13 + 4977 = 4990 was the largest accepted.
  EXPECT_FALSE(library.Add("Global", "Global", "t", std::string(4978, 'r')));
  // Each line feed is stored as three characters.
  EXPECT_FALSE(library.Add("Global", "Global", "t", std::string(4975, 'r') + "\n"));
  EXPECT_TRUE(library.Add("Global", "Global", "t", std::string(4974, 'r') + "\n"));

  const std::vector<std::string> entries = FileEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(CommonResponses::ResponseOf(entries[0]), std::string(4977, 'r'));
  EXPECT_EQ(CommonResponses::ResponseOf(entries[1]), std::string(4974, 'r') + "%0A");
}

TEST_F(CommonResponsesTest, FieldReadersTolerateDamagedLines) {
  struct Case {
    std::string line;
    std::string tag, response;
  };
  // The tag runs from the second comma to the last comma after it, or to the line's end, while the
  // response starts after the third comma, so extra commas make the two overlap; blanks around
  // each are trimmed and missing commas give empty fields.
  const Case cases[] = {
      {"Global, Global, Tag, Text", "Tag", "Text"},
      {"Global, Global, Tag, Text, with, commas", "Tag, Text, with", "Text, with, commas"},
      {"Global, Global, Tag only", "Tag only", ""},
      {"Global,Global,Tag,  spaced  ", "Tag", "spaced"},
      {"no commas", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommonResponses::TagOf(c.line), c.tag) << c.line;
    EXPECT_EQ(CommonResponses::ResponseOf(c.line), c.response) << c.line;
  }
  // The response reader returns at most 5000 characters.
  EXPECT_EQ(CommonResponses::ResponseOf("a, b, c, " + std::string(6000, 'x')).size(), 5000u);

  // Lines longer than the readers' limit are kept whole through a save.
  const std::string long_line = "Global, Global, Long, " + std::string(7000, 'x');
  // CRLF line ends and a comment line are accepted; a Count of 2 shows the comment is not an
  // entry.
  dir_.Write("CommResp.dat", "# c\r\n" + long_line + "\r\nGlobal, Global, T, R\r\n");
  CommonResponses library(Path(), std::string(kKey));
  ASSERT_EQ(library.Count(), 2u);
  ASSERT_TRUE(library.RemoveAt(1));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{long_line}));
}

// Two connections: the page was built from `shown`, loaded before `other`
// changed the file.
TEST_F(CommonResponsesTest, DeleteByIndexRemovesTheEntryThePageShowed) {
  dir_.Write("CommResp.dat", "Global, Global, A, a\nGlobal, Global, B, b\nGlobal, Global, C, c\n");
  CommonResponses shown(Path(), std::string(kKey));
  CommonResponses other(Path(), std::string(kKey));

  ASSERT_TRUE(other.RemoveAt(0));  // A goes; B is now first in the file
  ASSERT_TRUE(other.Add("Global", "Global", "D", "d"));
  ASSERT_EQ(shown.Tag(1), "B");
  // Index 1 of shown's copy is B, so B is removed although the file's index 1 is now C: the call
  // finds the entry it loaded, not the line at that position.
  ASSERT_TRUE(shown.RemoveAt(1));
  EXPECT_EQ(FileEntries(),
            (std::vector<std::string>{"Global, Global, C, c", "Global, Global, D, d"}));

  // The page still shows C at index 0 of its old copy, but another
  // connection deleted it: nothing happens.
  CommonResponses stale(Path(), std::string(kKey));
  CommonResponses stale_form(Path(), std::string(kKey));
  CommonResponses deleter(Path(), std::string(kKey));
  ASSERT_TRUE(deleter.RemoveAt(0));
  // C has left the file, so both calls fail and change nothing.
  EXPECT_FALSE(stale.RemoveAt(0));
  EXPECT_FALSE(stale_form.ReplaceAt(0, "Global", "Global", "C2", "c2"));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"Global, Global, D, d"}));
  // The stale copy now reads as the file stands.
  EXPECT_EQ(stale.Count(), 1u);
  EXPECT_FALSE(stale.RemoveAt(7));
}

TEST_F(CommonResponsesTest, ReplaceKeepsOtherConnectionsChanges) {
  dir_.Write("CommResp.dat", "joe, Global, Old, text\n");
  CommonResponses shown(Path(), std::string(kKey));
  CommonResponses other(Path(), std::string(kKey));
  ASSERT_TRUE(other.Add("Global", "Global", "New global", "g"));

  // The edited entry lands after the one the other instance added, so the shown entry is removed
  // and the new one appended; a password of "Global" stays plain even for a named library.
  ASSERT_TRUE(shown.ReplaceAt(0, "joe", "Global", "Edited", "text\r\nmore"));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"Global, Global, New global, g",
                                                     "joe, Global, Edited, text%0D%0Amore"}));
  // A replacement with an empty response only removes.
  ASSERT_TRUE(shown.ReplaceAt(1, "joe", "Global", "Edited", ""));
  EXPECT_EQ(FileEntries(), (std::vector<std::string>{"Global, Global, New global, g"}));
}

TEST_F(CommonResponsesTest, SetupNamesTheFileAndTheKey) {
  // Setup is built before these settings are written, yet the library takes both its file name and
  // its key from them.
  korvex::Setup setup(dir_.File("Korvex.ini"), dir_.path(), [](std::string_view) {});
  ASSERT_TRUE(profile::WriteString(dir_.File("Korvex.ini"), "Files", "CommonResponse", "mine.dat"));
  ASSERT_TRUE(profile::WriteString(dir_.File("Korvex.ini"), "Cipher", "Key", "k2"));
  CommonResponses library(setup);
  ASSERT_TRUE(library.Add("joe", "pw", "T", "R"));
  EXPECT_EQ(library.Line(0), "joe, " + EncodeCredential("pw", "k2") + ", T, R");
  EXPECT_NE(dir_.Read("mine.dat").find(library.Line(0) + "\n"), std::string::npos);
  EXPECT_TRUE(library.BelongsTo(0, "joe", "pw"));
}

}  // namespace
}  // namespace korvex
