/*
 * Tests the text-editing helpers declared in content/text.h. Each case runs a helper on a fresh
 * copy of a fixed input and compares the result, attaching the helper's name and arguments to any
 * failure so the failing table row can be found. The tables cover the edges the helpers must keep:
 * empty delimiters and patterns change nothing, positions past the end are ignored, and a length
 * limit cuts the result.
 */
#include "content/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvex {
namespace {

using Edit = void (*)(std::string&, std::string_view);

// Lets every helper with the same signature share one table; name exists only for the failure
// message, since a function pointer prints as an address.
struct EditCase {
  const char* name;
  Edit edit;
  std::string_view delimiter;
  std::string_view input;
  std::string_view expected;
};

// The strip helpers use only the delimiter's first character, as the ";," row shows: only the
// trailing semicolons go and the comma stops the strip. CutFrom cuts at the last occurrence of
// that first character, and only when the whole delimiter occurs somewhere: "a->b-c" cuts at its
// final '-' to give "a->b".
TEST(TextTest, DelimiterEdits) {
  const EditCase cases[] = {
      // A header line with two colons keeps its second colon and the blank.
      {"CutThrough", CutThrough, ":", "Subject: Re: hello", " Re: hello"},
      {"CutThrough", CutThrough, ":", "no colon here", "no colon here"},
      // The whole delimiter decides whether to cut, its first character
      // where: the first '-' comes before "->".
      {"CutThrough", CutThrough, "->", "a-b->c", "b->c"},
      {"CutThrough", CutThrough, "->", "a-b", "a-b"},
      {"CutThrough", CutThrough, "", "a:b", "a:b"},
      {"CutFrom", CutFrom, ".", "archive.tar.gz", "archive.tar"},
      {"CutFrom", CutFrom, ".", "README", "README"},
      {"CutFrom", CutFrom, "->", "a->b-c", "a->b"},
      {"CutFrom", CutFrom, "->", "a-b-c", "a-b-c"},
      {"CutFrom", CutFrom, "", "a.b", "a.b"},
      {"StripTrailing", StripTrailing, " ", "  word  ", "  word"},
      {"StripTrailing", StripTrailing, " ", "   ", ""},
      {"StripTrailing", StripTrailing, " ", "", ""},
      {"StripTrailing", StripTrailing, ";,", "x;;,;;", "x;;,"},
      {"StripTrailing", StripTrailing, "", "x  ", "x  "},
      {"StripLeading", StripLeading, " ", "  word  ", "word  "},
      {"StripLeading", StripLeading, "0", "000", ""},
      {"StripLeading", StripLeading, " ", "", ""},
      {"StripLeading", StripLeading, "", "  x", "  x"},
      // TruncateAt looks for the whole delimiter text.
      {"TruncateAt", TruncateAt, "->", "a-b->c->d", "a-b"},
      {"TruncateAt", TruncateAt, " ", "05 Jan 2026", "05"},
      {"TruncateAt", TruncateAt, "->", "a-b", "a-b"},
      {"TruncateAt", TruncateAt, "", "abc", "abc"},
  };
  for (const EditCase& c : cases) {
    // A new string for each case keeps one edit from leaking into the next.
    std::string text(c.input);
    c.edit(text, c.delimiter);
    EXPECT_EQ(text, c.expected) << c.name << "(\"" << c.input << "\", \"" << c.delimiter << "\")";
  }
}

TEST(TextTest, CountAndReplaceCharSeeTheWholeText) {
  // The explicit length keeps the two NULs in the string, so the helpers must use its size rather
  // than stop at the first NUL.
  const std::string text("a\0b\0a", 5);
  EXPECT_EQ(CountChar(text, 'a'), 2u);
  EXPECT_EQ(CountChar(text, '\0'), 2u);
  EXPECT_EQ(CountChar("", 'a'), 0u);

  std::string replaced = text;
  ReplaceChar(replaced, '\0', '$');
  EXPECT_EQ(replaced, "a$b$a");
  // Replacing a character that is absent leaves the text untouched.
  ReplaceChar(replaced, 'z', 'y');
  EXPECT_EQ(replaced, "a$b$a");
}

// A position equal to the size (3) appends; any larger position (4, 100) leaves the text unchanged
// rather than clamping.
TEST(TextTest, InsertAtPositions) {
  struct Case {
    std::size_t position;
    std::string_view expected;
  } cases[] = {{0, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}, {4, "abc"}, {100, "abc"}};
  for (const Case& c : cases) {
    std::string text = "abc";
    InsertAt(text, "XY", c.position);
    EXPECT_EQ(text, c.expected) << "position " << c.position;
  }
}

// The fourth argument caps the result's length. "a_longer_name=value" has 19 characters and is cut
// to its first 12. The result is false when the pattern is absent or empty.
TEST(TextTest, ReplaceFirstReplacesOnlyTheFirstAndCuts) {
  std::string text = "a<b<c";
  EXPECT_TRUE(ReplaceFirst(text, "<", "&lt;", 254));
  EXPECT_EQ(text, "a&lt;b<c");

  text = "name=value";
  EXPECT_TRUE(ReplaceFirst(text, "name", "a_longer_name", 12));
  EXPECT_EQ(text, "a_longer_nam");

  text = "abc";
  // Nothing is cut when nothing was replaced, even though "abc" is longer than the limit of 1.
  EXPECT_FALSE(ReplaceFirst(text, "x", "y", 1));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(ReplaceFirst(text, "", "y", 254));
  EXPECT_EQ(text, "abc");
}

TEST(TextTest, ReplaceAllDoesNotRescanReplacements) {
  std::string text = "<a><<b>";
  ReplaceAll(text, "<", "&lt;", 254);
  ReplaceAll(text, ">", "&gt;", 254);
  EXPECT_EQ(text, "&lt;a&gt;&lt;&lt;b&gt;");

  // A replacement containing its own pattern would loop forever if the scan
  // resumed inside it.
  text = "aXa";
  // Scanning resumes after each inserted "aa", so each original 'a' is doubled exactly once.
  ReplaceAll(text, "a", "aa", 254);
  EXPECT_EQ(text, "aaXaa");

  text = "abc";
  // An empty pattern leaves "abc" over its limit of 2, while an absent pattern still cuts it to
  // "ab".
  ReplaceAll(text, "", "zz", 2);
  EXPECT_EQ(text, "abc");
  ReplaceAll(text, "x", "zz", 2);
  EXPECT_EQ(text, "ab");
}

// The scan stops once the result reaches the limit; that must give exactly
// what replacing through the whole text and cutting afterwards gives, also
// when the cut falls inside a replacement or an unreplaced occurrence.
TEST(TextTest, ReplaceAllCutMatchesCuttingTheFullResult) {
  const std::string input = "xyAByyABAxAB";
  std::string full = input;
  ReplaceAll(full, "AB", "<ab>", 1000);
  ASSERT_EQ(full, "xy<ab>yy<ab>Ax<ab>");
  // The full result has 18 characters. Limits 0 through 19 cut inside each "<ab>", at the
  // unreplaced 'A', and, at 19, past the end.
  for (std::size_t max_length = 0; max_length <= full.size() + 1; ++max_length) {
    std::string text = input;
    ReplaceAll(text, "AB", "<ab>", max_length);
    EXPECT_EQ(text, full.substr(0, max_length)) << "max_length " << max_length;
  }
}

// Each word's first character is upper-cased and the rest lower-cased. A word starts only after a
// space, so ".KX" stays within "Sent.kx". A leading digit still lowers the letters after it, and
// runs of spaces are kept.
TEST(TextTest, Capitalise) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"SENT.KX", "Sent.kx"},   {"MY OLD MAIL", "My Old Mail"}, {"two  spaces", "Two  Spaces"},
      {" leading", " Leading"}, {"1ST PLACE", "1st Place"},     {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    std::string text(input);
    Capitalise(text);
    EXPECT_EQ(text, expected) << input;
  }
}

}  // namespace
}  // namespace korvex
