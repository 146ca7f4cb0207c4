// PrepareDisplayText and WriteBodyHtml: what the read and print pages show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "content/cipher.h"
#include "content/mime_reader.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// Enciphers the encrypted test messages and is also the cipher_key in the settings, so
// WriteBodyHtml can read them back.
constexpr std::string_view kKey = "a key of the mail server's own";

// The Content-Type as the pages pass it: upper-cased.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

const std::string kContentType = "multipart/mixed; boundary=\"----=_NextPart_000\"";

// A text part, a base64 image, an epilogue.
const std::string kMultipart =
    "From: a@example.com\r\n"
    "Content-Type: " +
    kContentType +
    "\r\n"
    "\r\n"
    "This is a multi-part message in MIME format.\r\n"
    "\r\n"
    "------=_NextPart_000\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Hello <b>Ann</b> & co\r\n"
    "\r\n"
    "------=_NextPart_000\r\n"
    "Content-Type: image/jpeg;\r\n"
    "\tname=\"photo.jpg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "/9j/4AAQSkZJRgABAQ==\r\n"
    "\r\n"
    "------=_NextPart_000--\r\n"
    "epilogue\r\n";

// SetUp prepares the work directory; Display checks that PrepareDisplayText hands back the path of
// a new file inside it, then reads that file and deletes it.
class MimeBodyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::PrepareWorkDirectory(dir_.path())); }

  // Runs PrepareDisplayText over `message`; returns the display text.
  std::string Display(std::string_view message, std::string_view content_type,
                      std::vector<std::string>* names) {
    dir_.Write("message", message);
    std::string path = dir_.File("message");
    EXPECT_TRUE(PrepareDisplayText(&path, Upper(content_type), names));
    EXPECT_NE(path, dir_.File("message"));
    EXPECT_EQ(path.rfind(fs::WorkDirectory(), 0), 0u) << path;
    std::string text = ReadWholeFile(path);
    fs::DeleteFile(path);
    return text;
  }

  // What WriteBodyHtml writes for the file at `path`.
  static std::string Body(const std::string& path, bool* ok = nullptr) {
    // open_memstream sets buffer and size only on flush or close, so the string is built after
    // fclose, and the buffer is the caller's to free.
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* page = open_memstream(&buffer, &size);
    MimeSettings settings;
    settings.cipher_key = kKey;
    const bool written = WriteBodyHtml(path, settings, page);
    std::fclose(page);
    std::string html(buffer, size);
    std::free(buffer);
    if (ok != nullptr)
      *ok = written;
    return html;
  }

  std::string BodyOf(std::string_view message) {
    dir_.Write("body", message);
    return Body(dir_.File("body"));
  }

  TempDir dir_;
};

TEST_F(MimeBodyTest, DisplayTextHoldsTheSevenBitPartsAndEveryPartIsNamed) {
  std::vector<std::string> names;
  // Each seven-bit part in the display text opens with the marker line; the base64 image adds a
  // name but no text, and the preamble and epilogue are left out.
  EXPECT_EQ(Display(kMultipart, kContentType, &names), "_xXxXxX_\r\nHello <b>Ann</b> & co\r\n\r\n");
  EXPECT_EQ(names, (std::vector<std::string>{"ATT0000.TMP", "photo.jpg"}));
}

TEST_F(MimeBodyTest, DisplayTextOfTheReadPage) {
  dir_.Write("message", kMultipart);
  std::string path = dir_.File("message");
  std::vector<std::string> names;
  ASSERT_TRUE(PrepareDisplayText(&path, Upper(kContentType), &names));
  // WriteBodyHtml drops the leading marker line and escapes only the angle brackets inside the
  // 80-column Pre frame.
  EXPECT_EQ(Body(path), "<Pre Width=\"80\">Hello &lt;b&gt;Ann&lt;/b&gt; & co\r\n\r\n</Pre>\n");
  fs::DeleteFile(path);
}

TEST_F(MimeBodyTest, PartsAfterTheFirstShowAsABlankLine) {
  // The "--b" line is a delimiter as well, since the boundary matches without regard to case; its
  // quoted-printable part is named but kept out of the display text, and "7BIT; x" still counts as
  // seven-bit.
  const std::string message =
      "Content-Type: multipart/alternative; boundary=B\r\n\r\n"
      "--B\r\n\r\nfirst\r\n"
      "--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nnot=20shown\r\n"
      "--B\r\nContent-Transfer-Encoding: 7BIT; x\r\n\r\nsecond\r\n"
      "--B--\r\n";
  std::vector<std::string> names;
  const std::string display = Display(message, "multipart/alternative; boundary=B", &names);
  EXPECT_EQ(display, "_xXxXxX_\r\nfirst\r\n_xXxXxX_\r\nsecond\r\n");
  EXPECT_EQ(names, (std::vector<std::string>{"ATT0000.TMP", "ATT0001.TMP", "ATT0002.TMP"}));

  dir_.Write("display", display);
  // The first marker line is not shown, and the second becomes eight spaces before its CR LF.
  EXPECT_EQ(Body(dir_.File("display")),
            "<Pre Width=\"80\">first\r\n        \r\nsecond\r\n</Pre>\n");
}

TEST_F(MimeBodyTest, PartNamesLoseEverythingButTheFileName) {
  const struct {
    std::string_view header;
    std::string_view name;
  } cases[] = {
      {"Content-Type: image/gif; name=\"C:\\dir\\sub dir/evil name.gif\"", "dirsubdirevilname.gif"},
      {"Content-Disposition: attachment; filename=\"../../etc/passwd\"", "....etcpasswd"},
      {"Content-Disposition: attachment; FILENAME=report.pdf; size=10", "report.pdf"},
      {"Content-Type: application/pdf;\r\n name=\"folded.pdf\"", "folded.pdf"},
      // The name is taken after the line's first "=".
      {"Content-Type: text/plain; charset=\"us-ascii\"; name=\"a.txt\"", "us-ascii"},
      {"Content-Type: text/plain; name=\"\"", "ATT0000.TMP"},
      // Without "name=" in the first line, a later line names the part.
      {"Content-Type: text/plain", "later.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    // Each header is put into a one-part message whose second header line offers later.txt;
    // backslashes, slashes, colons and spaces are stripped from a name, and an empty name falls
    // back to the numbered default.
    const std::string message =
        "\r\n--B\r\n" + std::string(c.header) +
        "\r\nContent-Disposition: inline; name=later.txt\r\n\r\nx\r\n--B--\r\n";
    std::vector<std::string> names;
    Display(message, "multipart/mixed; boundary=B", &names);
    EXPECT_EQ(names, std::vector<std::string>{std::string(c.name)});
  }
}

TEST_F(MimeBodyTest, DelimitersAreWholeLinesTakenInPieces) {
  // A body line of 300 characters reaches the display text as two lines; a
  // delimiter that is the second piece of a long line starts a part; a
  // delimiter after the closing one starts another.
  const std::string message = "\r\n--B\r\n\r\n" + std::string(300, 'x') + "\r\n" +
                              std::string(254, 'y') +
                              "--B\r\nContent-Transfer-Encoding: 8bit\r\n"
                              "\r\nhidden\r\n--B--\r\nskipped\r\n--B\r\n\r\nlate\r\n";
  std::vector<std::string> names;
  // The 300 x's split into 254 and 46; the y line is exactly 254 long, so the "--B" after it is
  // read as a piece of its own and opens a part. The 8bit part is named but hidden, and after
  // "--B--" the "skipped" line is dropped until the next delimiter.
  EXPECT_EQ(Display(message, "multipart/mixed; boundary=B", &names),
            "_xXxXxX_\r\n" + std::string(254, 'x') + "\r\n" + std::string(46, 'x') + "\r\n" +
                std::string(254, 'y') + "\r\n_xXxXxX_\r\nlate\r\n");
  EXPECT_EQ(names, (std::vector<std::string>{"ATT0000.TMP", "ATT0001.TMP", "ATT0002.TMP"}));
}

TEST_F(MimeBodyTest, NoPartsWithoutAUsableBoundary) {
  // Without boundary= in the Content-Type, the display text is empty and names is cleared of its
  // stale entry.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(Display(kMultipart, "multipart/mixed", &names), "");
  EXPECT_TRUE(names.empty());

  std::string path = dir_.File("missing");
  // A missing message file still succeeds and leaves an empty display text and no names.
  ASSERT_TRUE(PrepareDisplayText(&path, Upper(kContentType), &names));
  EXPECT_EQ(ReadWholeFile(path), "");
  EXPECT_TRUE(names.empty());
}

TEST_F(MimeBodyTest, PlainBodyIsEscapedByteForByte) {
  // Headers end at the first empty line; a marker line followed by CR LF becomes eight spaces, and
  // & is left as it is.
  EXPECT_EQ(BodyOf("From: a\r\nSubject: <x>\r\n\r\nline <1> & 2\r\n_xXxXxX_\r\nend"),
            "<Pre Width=\"80\">line &lt;1&gt; & 2\r\n        \r\nend</Pre>\n");
  // Without an empty line after the headers there is no body, so the frame is empty.
  EXPECT_EQ(BodyOf("From: a\r\nSubject: no body\r\n"), "<Pre Width=\"80\"></Pre>\n");
  EXPECT_EQ(BodyOf("\r\n<script>alert(1)</script>\r\n"),
            "<Pre Width=\"80\">&lt;script&gt;alert(1)&lt;/script&gt;\r\n</Pre>\n");
  // The marker is replaced only where CR LF follows it.
  EXPECT_EQ(BodyOf("\r\n_xXxXxX_ x\r\n_xXxXxX_\n"),
            "<Pre Width=\"80\">_xXxXxX_ x\r\n_xXxXxX_\n</Pre>\n");
}

TEST_F(MimeBodyTest, MarkerSplitAcrossReadsIsStillReplaced) {
  // The leading CR LF plus 4995 a's puts the marker across the end of one read, so the two reads
  // must be joined for the marker to be seen.
  const std::string line(4995, 'a');
  EXPECT_EQ(BodyOf("\r\n" + line + "_xXxXxX_\r\nz"),
            "<Pre Width=\"80\">" + line + "        \r\nz</Pre>\n");
}

TEST_F(MimeBodyTest, MarkerLineLaterInTheHeadersShowsTheWholeFile) {
  // The marker counts only on the first line; further down the headers it is an ordinary line, and
  // the whole file, headers included, is shown escaped.
  const std::string message = "X: 1\r\nENCRYPTED BY HALVEND\r\nY: <2>\r\n\r\nbody";
  EXPECT_EQ(BodyOf(message),
            "<Pre Width=\"80\">X: 1\r\nENCRYPTED BY HALVEND\r\nY: &lt;2&gt;\r\n\r\nbody</Pre>\n");
}

TEST_F(MimeBodyTest, EncryptedMessageShowsItsWholeDecipheredBody) {
  std::string body;
  std::string expected;
  // The body is built past 20000 bytes, and the marker is in mixed case, which the reader still
  // accepts.
  for (int i = 0; body.size() < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + " <tag> & more\r\n";
    body += line;
    expected += "line " + std::to_string(i) + " &lt;tag&gt; & more\r\n";
  }
  const std::string plain = "From: a@example.com\r\nSubject: secret\r\n\r\n" + body;
  EXPECT_EQ(BodyOf("encrypted BY halvend\r\n" + EncodeCredential(plain, kKey)),
            "<Pre Width=\"80\">" + expected + "</Pre>\n");
  // Headers without a body show nothing.
  EXPECT_EQ(BodyOf("Encrypted By Halvend\r\n" + EncodeCredential("From: a\r\n", kKey)),
            "<Pre Width=\"80\"></Pre>\n");
}

TEST_F(MimeBodyTest, UnreadableFileGivesAnEmptyFrame) {
  bool ok = true;
  // A file that cannot be opened still yields the empty frame, while the return value is false.
  EXPECT_EQ(Body(dir_.File("missing"), &ok), "<Pre Width=\"80\"></Pre>\n");
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace korvex
