/*
 * Checks both escapers: content escaping rewrites only angle brackets, while attribute escaping
 * also rewrites double quotes and ampersands, and each Append form adds its output to the end of
 * an existing string.
 */
#include "content/html_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

TEST(HtmlEscapeTest, ContentEscapesOnlyAngleBrackets) {
  EXPECT_EQ(EscapeContent("<b>\"Tom\" & 'Jerry'</b>"), "&lt;b&gt;\"Tom\" & 'Jerry'&lt;/b&gt;");
  EXPECT_EQ(EscapeContent(""), "");
  std::string out = "kept:";
  AppendEscapedContent("a<b", &out);
  EXPECT_EQ(out, "kept:a&lt;b");
}

TEST(HtmlEscapeTest, AttributeValueCannotEndItsQuotes) {
  EXPECT_EQ(EscapeAttribute("x\" onmouseover=\"alert(1)"), "x&quot; onmouseover=&quot;alert(1)");
  // An entity that is already escaped is escaped again, since its ampersand becomes &amp;, and
  // single quotes are left as they are.
  EXPECT_EQ(EscapeAttribute("a&lt;b <c> 'd'"), "a&amp;lt;b &lt;c&gt; 'd'");
  std::string out = "Value=\"";
  AppendEscapedAttribute("\"&", &out);
  EXPECT_EQ(out, "Value=\"&quot;&amp;");
}

}  // namespace
}  // namespace korvex
