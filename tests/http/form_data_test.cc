#include "http/form_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace korvex {
namespace {

TEST(UrlDecodeTest, DecodesPercentSequencesAndOptionallyPlus) {
  struct Case {
    const char* encoded;
    bool plus_to_space;
    std::string decoded;
  };
  const Case cases[] = {
      {"%41%62+c", true, "Ab c"},
      {"%41%62+c", false, "Ab+c"},
      {"%4a%4A", false, "JJ"},
      // A "+" the browser encoded is a plus, not a blank.
      {"a%2Bb+c", true, "a+b c"},
      // Decoded bytes are not decoded again.
      {"%2541", false, "%41"},
      // A "%" without two characters after it stays.
      {"50%", true, "50%"},
      {"%4", true, "%4"},
      // Characters that are not hexadecimal digits count as decimal ones.
      {"%G0", false, std::string(1, static_cast<char>(('G' - '0') * 16))},
      {"%00x", false, std::string("\0x", 2)},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.encoded;
    UrlDecode(text, c.plus_to_space);
    EXPECT_EQ(text, c.decoded) << c.encoded << " plus_to_space=" << c.plus_to_space;
  }
}

TEST(GetFieldTest, CutsAtAmpersandOrAtButtonFields) {
  const std::string form = "&To=bob&Body=a&b\r\nline two&SendButton.x=4&SendButton.y=5";
  EXPECT_EQ(GetField(form, "To=", 254, false), "bob");
  EXPECT_EQ(GetField(form, "Body=", 254, false), "a");
  EXPECT_EQ(GetField(form, "Body=", 254, true), "a&b\r\nline two");
  EXPECT_EQ(GetField(form, "CC=", 254, false), "");
  // Names are matched as written.
  EXPECT_EQ(GetField(form, "to=", 254, false), "");
  // The length limit applies before the cut.
  EXPECT_EQ(GetField(form, "Body=", 3, true), "a&b");
  EXPECT_EQ(GetField("&A=123456", "A=", 4, false), "1234");
  // Each button field cuts the value.
  for (const char* button : {"&CCButton.x", "&CRButton.x", "&ToButton.x", "&SendButton.x"}) {
    EXPECT_EQ(GetField(std::string("&Body=x&y") + button + "=1", "Body=", 254, true), "x&y")
        << button;
  }
}

class ParseUrlEncodedTest : public ::testing::Test {
 protected:
  std::string Parse(const std::string& spool, std::string form_data = "before") {
    std::FILE* in = fmemopen(const_cast<char*>(spool.data()), spool.size(), "r");
    ParseUrlEncoded(in, &form_data);
    std::fclose(in);
    return form_data;
  }
};

TEST_F(ParseUrlEncodedTest, JoinsTheLinesAfterTheHeaderBlock) {
  EXPECT_EQ(Parse("POST /x HTTP/1.0\r\nContent-Length: 7\r\n\r\na=1&b=2"), "a=1&b=2");
  EXPECT_EQ(Parse("POST /x HTTP/1.0\r\n\r\na=1\r\n&b=2\n&c=3\r\n"), "a=1&b=2&c=3");
  // Long lines are kept whole.
  const std::string long_value(1000, 'v');
  EXPECT_EQ(Parse("POST /x HTTP/1.0\r\n\r\nBody=" + long_value), "Body=" + long_value);
  EXPECT_EQ(Parse("POST /x HTTP/1.0\r\n\r\n"), "");
}

TEST_F(ParseUrlEncodedTest, WithoutEmptyLineTheFormTextStays) {
  EXPECT_EQ(Parse("POST /x HTTP/1.0\r\nHost: h\r\n"), "before");
}

}  // namespace
}  // namespace korvex
