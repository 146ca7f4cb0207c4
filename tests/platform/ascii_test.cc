#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

TEST(AsciiTest, ComparisonsIgnoreAsciiCase) {
  EXPECT_TRUE(EqualsIgnoringCase("Encrypted By Halvend", "ENCRYPTED by halvend"));
  EXPECT_FALSE(EqualsIgnoringCase("abc", "abcd"));
  EXPECT_TRUE(
      StartsWithIgnoringCase("CONTENT-transfer-Encoding: 7bit", "Content-Transfer-Encoding:"));
  EXPECT_FALSE(StartsWithIgnoringCase("To", "Topic"));
  EXPECT_TRUE(EndsWithIgnoringCase("mailbox.grp", ".GRP"));
  EXPECT_FALSE(EndsWithIgnoringCase("GRP", ".GRP"));
  EXPECT_TRUE(ContainsIgnoringCase("attachment; FileName=a.txt", "name="));
  EXPECT_FALSE(ContainsIgnoringCase("nam", "name="));
  EXPECT_TRUE(ContainsIgnoringCase("x", ""));
}

// Only A-Z and a-z fold: neighbours of the letter ranges and bytes above 127
// stay as they are, so no locale can widen what counts as equal.
TEST(AsciiTest, OnlyAsciiLettersFold) {
  EXPECT_EQ(UpperCaseAscii("az@[`{AZ\xE4\xC4"), "AZ@[`{AZ\xE4\xC4");
  EXPECT_EQ(LowerCaseAscii("AZ@[`{az\xC4\xE4"), "az@[`{az\xC4\xE4");
  EXPECT_FALSE(EqualsIgnoringCase("\xE4", "\xC4"));
  EXPECT_FALSE(EqualsIgnoringCase("@", "`"));
  EXPECT_FALSE(EqualsIgnoringCase("[", "{"));
}

}  // namespace
}  // namespace korvex
