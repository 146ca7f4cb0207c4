/*
 * Tests the template renderer against real files under a temporary home. Each test writes a
 * template into the home's CgiBin directory and calls the fixture's Render. Render passes a marker
 * callback that writes "<form>" and CRLF, then reads the rendered file back. It also checks that
 * the file's name starts with "KXP" and ends with ".TMP", and deletes the file so that nothing
 * stays in the work directory. The cases cover marker matching, CRLF line ends, splitting of long
 * lines, re-reading of edited templates and the missing-template result.
 */
#include "http/template.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

class TemplateTest : public ::testing::Test {
 protected:
  // The work directory must exist before any render, since the rendered file is written there and
  // MissingTemplate lists it afterwards.
  void SetUp() override { ASSERT_TRUE(fs::PrepareWorkDirectory(home_.path())); }

  // Renders `name` from CgiBin; the marker writes "<form>" each time.
  TemplateResult Render(const std::string& name, std::string* output) {
    // RenderTemplate fills this with the location of the rendered file, and it is read only when
    // the result is kRendered.
    std::string path;
    TemplateResult result = RenderTemplate(
        cgi_bin_, name, [](std::FILE* out) { std::fputs("<form>\r\n", out); }, &path);
    // Cleared first so that a render that fails leaves the caller an empty string rather than the
    // previous test's text.
    output->clear();
    if (result == TemplateResult::kRendered) {
      EXPECT_TRUE(fs::ReadFile(path, output));
      // Takes the part after the last '/' so that the prefix and suffix checks see the bare file
      // name.
      const std::string file = path.substr(path.rfind('/') + 1);
      EXPECT_EQ(file.substr(0, 3), "KXP");
      EXPECT_EQ(file.substr(file.size() - 4), ".TMP");
      fs::DeleteFile(path);
    }
    return result;
  }

  TempDir home_;
  // Built from home_.path(), so it relies on home_ being declared, and therefore constructed,
  // before it.
  std::string cgi_bin_ = home_.path() + "CgiBin/";
};

TEST_F(TemplateTest, MarkerLinesAreReplacedOthersCopiedWithCrLf) {
  // Only whole lines equal to the marker are replaced, and the match ignores case ("$korvex$") and
  // a trailing CR. Lines with a leading or trailing space are copied unchanged.
  home_.Write("CgiBin/Logon.htm", "<html>\n$korvex$\n $KORVEX$\r\n$KORVEX$ \n$KORVEX$\r\n</html>");
  std::string out;
  ASSERT_EQ(Render("Logon.htm", &out), TemplateResult::kRendered);
  EXPECT_EQ(out, "<html>\r\n<form>\r\n $KORVEX$\r\n$KORVEX$ \r\n<form>\r\n</html>\r\n");
}

TEST_F(TemplateTest, FinalLineEndGivesOneEmptyLine) {
  home_.Write("CgiBin/a.htm", "one\ntwo\n");
  std::string out;
  ASSERT_EQ(Render("a.htm", &out), TemplateResult::kRendered);
  // "one\ntwo\n" yields three lines ("one", "two" and an empty one), each ended by CRLF.
  EXPECT_EQ(out, "one\r\ntwo\r\n\r\n");
}

TEST_F(TemplateTest, LongLinesAreTakenAsSeveralLines) {
  home_.Write("CgiBin/a.htm", std::string(300, 'x') + "\n");
  std::string out;
  ASSERT_EQ(Render("a.htm", &out), TemplateResult::kRendered);
  // 300 characters come out as a line of 253 and one of 47, then the empty line after the final
  // newline.
  EXPECT_EQ(out, std::string(253, 'x') + "\r\n" + std::string(47, 'x') + "\r\n\r\n");
}

TEST_F(TemplateTest, TemplateWithoutMarkerIsCopiedAndEditsCountAtOnce) {
  home_.Write("CgiBin/a.htm", "plain");
  std::string out;
  ASSERT_EQ(Render("a.htm", &out), TemplateResult::kRendered);
  EXPECT_EQ(out, "plain\r\n");
  // Rewriting the file between renders must show the new text, so each render reads the template
  // afresh.
  home_.Write("CgiBin/a.htm", "edited");
  ASSERT_EQ(Render("a.htm", &out), TemplateResult::kRendered);
  EXPECT_EQ(out, "edited\r\n");
}

TEST_F(TemplateTest, MissingTemplate) {
  std::string out;
  EXPECT_EQ(Render("Messages.htm", &out), TemplateResult::kMissing);
  // The name in the message is upper-cased: "Messages.htm" becomes "MESSAGES.HTM".
  EXPECT_EQ(MissingTemplateText("Messages.htm"), "MESSAGES.HTM resource not found");
  // Nothing was left in the work directory.
  EXPECT_TRUE(fs::ListDirectory(fs::WorkDirectory()).empty());
}

}  // namespace
}  // namespace korvex
