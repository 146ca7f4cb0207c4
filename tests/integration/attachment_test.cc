// The other views of a message on the real server: the source page and the
// printable page byte for byte, and attachment downloads compared byte for
// byte with the original data, with the lines that keep a browser from
// running them (and only them); names in the request that would reach
// outside the account's directories are refused.
#include <filesystem>
#include <string>
#include <vector>

#include "content/base64.h"
#include "message_pages_fixture.h"

namespace korvex::testing {
namespace {

namespace stdfs = std::filesystem;

// The body of every refused or failed attachment download.
constexpr char kCannotExtract[] = "HTTP/1.0 404 Can't extract attachment file\n";

// 10 000 bytes of every value, zero included: more than two chunks of the
// response writer.
std::string BinaryData() {
  // A fixed linear congruential sequence, so every call returns the same bytes; each byte is taken
  // from bits 16 to 23 of the state.
  std::string data;
  unsigned state = 12345;
  for (int i = 0; i < 10000; ++i) {
    state = state * 1103515245u + 12345u;
    data.push_back(static_cast<char>(state >> 16));
  }
  return data;
}

// A text part and two base64 attachments, one with a tab in its name.
std::string MultipartMessage(const std::string& data) {
  // The same base64 text serves both attachments, so either one must decode to data.
  const std::string encoded = Encoder().EncodeString(data, nullptr);
  return "From: bob@example.org\r\n"
         "To: alice@example.com\r\n"
         "Subject: Files\r\n"
         "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
         "\r\n"
         "--=_b\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "Two files <attached>.\r\n"
         "--=_b\r\n"
         "Content-Type: image/jpeg; name=\"photo.jpg\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         encoded +
         "\r\n"
         "--=_b\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"odd\tname.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         encoded +
         "\r\n"
         "--=_b--\r\n";
}

// The header lines of an answer, without their line ends.
std::vector<std::string> HeaderLines(const Answer& answer) {
  // The empty line that ends the block is dropped, so the last element is the last header line.
  std::vector<std::string> lines = SplitLines(answer.head);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

class AttachmentTest : public MessagePagesTest {
 protected:
  // Requests /!Attach.Kxp/<attachment> with an Action=GetFile query naming the message, the
  // attachment and, optionally, the folder.
  Answer Download(std::string_view message, std::string_view attachment,
                  std::string_view folder = "") {
    return Get("/!Attach.Kxp/" + std::string(attachment),
               PlainQuery(1,
                          "&Action=GetFile&Message=" + std::string(message) +
                              "&Attachment=" + std::string(attachment),
                          folder));
  }

  // Extracted attachments are written to ATTACH.KX in the account's mail directory.
  bool AttachmentDirectoryEmpty() const { return stdfs::is_empty(mail_ + "ATTACH.KX"); }
};

TEST_F(AttachmentTest, DownloadIsTheOriginalAttachmentWithDownloadLinesAfterItsType) {
  const std::string data = BinaryData();
  WriteMail("KX000001.MSG", MultipartMessage(data));

  // Followed from the read page's own link, as a browser does.
  const std::string read = Block(Message("&Action=Read&Message=KX000001.MSG"));
  // The read page's link starts with this text. at + 9 skips `<A href="` (9 characters), and the
  // href ends at the first quote after the '?'.
  const std::string link_head = "<A href=\"!Attach.Kxp/photo.jpg?";
  const std::size_t at = read.find(link_head);
  ASSERT_NE(at, std::string::npos) << read;
  const std::size_t query = at + link_head.size() - 1;
  const std::string href = read.substr(at + 9, read.find('"', query) - at - 9);
  // Line breaks inside the page's href are removed before it is sent back as a request line.
  const Answer answer = Exchange("GET /" + WithoutLineBreaks(href) + " HTTP/1.0\r\n\r\n");

  EXPECT_TRUE(answer.body == data) << answer.body.size() << " bytes:\n" << answer.head;
  const std::vector<std::string> lines = HeaderLines(answer);
  ASSERT_GE(lines.size(), 5u) << answer.head;
  EXPECT_EQ(lines[0], "HTTP/1.0 200 OK");
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 5, lines.end()),
      (std::vector<std::string>{
          "Content-Length: 10000", "Content-Type: image/jpeg", "X-Content-Type-Options: nosniff",
          "Content-Disposition: attachment; filename=\"photo.jpg\"", "Pragma: no-cache"}));

  // Removed once sent; the next request extracts it afresh.
  EXPECT_TRUE(PollUntil([this] { return AttachmentDirectoryEmpty(); }, kIoDeadline));
  // "PHOTO.JPG" finds "photo.jpg", so the name match ignores case.
  EXPECT_TRUE(Download("KX000001.MSG", "PHOTO.JPG").body == data);
  EXPECT_TRUE(PollUntil([this] { return AttachmentDirectoryEmpty(); }, kIoDeadline));
}

TEST_F(AttachmentTest, NameWithAControlCharacterIsQuotedSafelyAndFoldersWorkLikeTheInbox) {
  const std::string data = BinaryData();
  WriteMail("WORK.KX/KX000007.MSG", MultipartMessage(data));
  // The folder "Work" maps to WORK.KX. The tab in the name becomes '_' in Content-Disposition,
  // while the body is still the data.
  const Answer answer = Download("KX000007.MSG", "odd\tname.bin", "Work");
  EXPECT_TRUE(answer.body == data) << answer.head;
  const std::vector<std::string> lines = HeaderLines(answer);
  ASSERT_GE(lines.size(), 4u) << answer.head;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{
                "Content-Type: application/octet-stream", "X-Content-Type-Options: nosniff",
                "Content-Disposition: attachment; filename=\"odd_name.bin\"", "Pragma: no-cache"}));
}

TEST_F(AttachmentTest, TextPartDownloadsFramedAndEscaped) {
  WriteMail("KX000001.MSG", MultipartMessage("x"));
  // ATT0000.TMP names the message's text part, which is escaped and wrapped in <Pre>.
  const Answer answer = Download("KX000001.MSG", "ATT0000.TMP");
  EXPECT_EQ(answer.body, "<Pre>Two files &lt;attached&gt;.\r\n</Pre>");
  EXPECT_TRUE(Has(answer.head,
                  "\r\nX-Content-Type-Options: nosniff\r\n"
                  "Content-Disposition: attachment; filename=\"ATT0000.TMP\"\r\n"))
      << answer.head;
}

TEST_F(AttachmentTest, OnlyDownloadsCarryTheDownloadLines) {
  WriteMail("KX000001.MSG", MultipartMessage("x"));
  files_.Write("cgi/style.css", "body {}\n");
  // Read, source and print pages, a static file and a failed download; none of them may carry
  // nosniff or Content-Disposition.
  const std::vector<Answer> others = {
      Message("&Action=Read&Message=KX000001.MSG"),  Message("&Action=Source&Message=KX000001.MSG"),
      Message("&Action=Print&Message=KX000001.MSG"), Exchange("GET /style.css HTTP/1.0\r\n\r\n"),
      Download("KX000001.MSG", "missing.bin"),
  };
  for (const Answer& answer : others) {
    EXPECT_TRUE(answer.head.starts_with("HTTP/1.0 200 OK\r\n")) << answer.head;
    EXPECT_FALSE(Has(answer.head, "nosniff")) << answer.head;
    EXPECT_FALSE(Has(answer.head, "Content-Disposition")) << answer.head;
  }
  // The last answer is the download of an attachment the message does not have.
  EXPECT_EQ(others.back().body, kCannotExtract);
}

TEST_F(AttachmentTest, NamesThatLeaveTheirDirectoryAreRefused) {
  const std::string data = BinaryData();
  WriteMail("KX000001.MSG", MultipartMessage(data));
  // Another account's message, and a file beside the attachment directory.
  files_.Write("mail/bob/KX000001.MSG", MultipartMessage(data));
  WriteMail("WORK.KX/KX000002.MSG", MultipartMessage(data));

  struct Case {
    const char* folder;
    const char* message;
    const char* attachment;
  };
  // Message names that climb out with '/' or '\', reach a folder's file from the inbox, or climb
  // out of a folder. Attachment names with "..", a backslash, a subdirectory, a drive prefix, or
  // none at all.
  for (const Case& c :
       {Case{"", "../bob/KX000001.MSG", "photo.jpg"},
        Case{"", "..\\bob\\KX000001.MSG", "photo.jpg"},
        Case{"", "WORK.KX/KX000002.MSG", "photo.jpg"}, Case{"Work", "../KX000001.MSG", "photo.jpg"},
        Case{"", "KX000001.MSG", "../ATTACH.KX/photo.jpg"},
        Case{"", "KX000001.MSG", "..\\photo.jpg"}, Case{"", "KX000001.MSG", "sub/photo.jpg"},
        Case{"", "KX000001.MSG", "C:photo.jpg"}, Case{"", "KX000001.MSG", ""}}) {
    const Answer answer = Download(c.message, c.attachment, c.folder);
    // Not compared with EXPECT_EQ: a wrongly served attachment is binary.
    EXPECT_TRUE(answer.body == kCannotExtract)
        << c.message << " " << c.attachment << ": " << answer.body.size() << " bytes";
  }
  // No refused request extracted anything, and none created an attachment directory in the other
  // account.
  EXPECT_TRUE(AttachmentDirectoryEmpty());
  EXPECT_FALSE(stdfs::exists(files_.path() + "mail/bob/ATTACH.KX"));
}

TEST_F(AttachmentTest, SourcePageShowsTheStoredLinesEscaped) {
  const std::string long_line(300, 'L');
  WriteMail("KX000001.MSG",
            "Subject: <b>bold</b>\r\n\r\n<html>\r\n" + long_line + "\r\nlone\rCR\r\n");
  const std::string back_head =
      "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
      "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"> <A href=\"!Message.Kxp?";
  const std::string back_tail =
      "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back!</Font></a><Td>\n"
      "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
      "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
      "</Table><Br>";

  // SlotOf reads the slot from the page, and the back link's query is enciphered with it.
  const std::string block = Block(Message("&Action=Source&Message=KX000001.MSG"));
  const int slot = SlotOf(block);
  ASSERT_GE(slot, 0) << block;
  EXPECT_EQ(block, back_head + EncipheredQuery(slot, "&Action=Read&Message=KX000001.MSG") +
                       back_tail +
                       "<Pre>\n"
                       "Subject: &lt;b&gt;bold&lt;/b&gt;\n"
                       "\n"
                       "&lt;html&gt;\n" +
                       long_line.substr(0, 254) + "\n" + long_line.substr(254) +
                       "\n"
                       "lone\rCR\n"
                       "</Pre>\n");

  // A message that has gone, or a name outside the folder: no text block.
  files_.Write("mail/KX000001.MSG", "Subject: outside\r\n\r\n");
  for (const char* name : {"KX000009.MSG", "../KX000001.MSG"}) {
    const std::string gone = Block(Message("&Action=Source&Message=" + std::string(name)));
    EXPECT_EQ(gone, back_head +
                        EncipheredQuery(SlotOf(gone), "&Action=Read&Message=" + std::string(name)) +
                        back_tail)
        << name;
  }
}

TEST_F(AttachmentTest, SourceOfAnEncryptedMessageIsShownAsStored) {
  // The stored text starts with a marker line followed by encoded text. The source page shows
  // those stored lines with CRs removed, not their decoded form.
  const std::string stored =
      "Encrypted By Halvend\r\n" +
      EncodeCredential("Subject: Sealed\r\n\r\nsecret\r\n", kBuiltInCipherKey);
  WriteMail("KX000001.MSG", stored);
  const std::string block = Block(Message("&Action=Source&Message=KX000001.MSG"));
  std::string expected_text = stored;
  std::erase(expected_text, '\r');
  EXPECT_TRUE(block.ends_with("<Pre>\n" + expected_text + "\n</Pre>\n")) << block;
}

TEST_F(AttachmentTest, PrintablePageIsTheHeaderLinesAndTheBodyAlone) {
  WriteMail("KX000001.MSG",
            "From: Bob <bob@example.org>\r\nTo: alice@example.com\r\nSubject: a <b> c\r\n"
            "\r\nLine <one>\r\n");
  WriteMail("KX000002.MSG", MultipartMessage("x"));
  WriteMail("KX000003.MSG", "CC: carol@example.org\r\n\r\n");

  EXPECT_EQ(Message("&Action=Print&Message=KX000001.MSG").body,
            "<B>Date: </B>Unknown<Br><B>To: </B>alice@example.com<Br>"
            "<B>Author: </B>bob@example.org<Br><B>Subject: </B>b<Br><Br>\n"
            "<Pre Width=\"80\">Line &lt;one&gt;\r\n</Pre>\n");
  EXPECT_EQ(Message("&Action=Print&Message=KX000002.MSG").body,
            "<B>Date: </B>Unknown<Br><B>To: </B>alice@example.com<Br>"
            "<B>Author: </B>bob@example.org<Br><B>Subject: </B>Files<Br><Br>\n"
            "<Pre Width=\"80\">Two files &lt;attached&gt;.\r\n</Pre>\n");
  // The CC line appears only when the message has one; missing To, Author and Subject are each
  // shown as "Unknown".
  EXPECT_EQ(Message("&Action=Print&Message=KX000003.MSG").body,
            "<B>Date: </B>Unknown<Br><B>To: </B>Unknown<Br><B>CC: </B>carol@example.org<Br>\n"
            "<B>Author: </B>Unknown<Br><B>Subject: </B>Unknown<Br><Br>\n"
            "<Pre Width=\"80\"></Pre>\n");
  // A missing message, a name outside the folder and a folder name all give the File not found
  // body.
  for (const char* name : {"KX000009.MSG", "../alice/KX000001.MSG", "TRASH.KX"}) {
    EXPECT_EQ(Message("&Action=Print&Message=" + std::string(name)).body,
              "HTTP/1.0 404 File not found\n")
        << name;
  }
  // The printable pages leave no work files behind once their answers are done.
  EXPECT_TRUE(PollUntil([this] { return server_->WorkFiles().empty(); }, kIoDeadline));
}

}  // namespace
}  // namespace korvex::testing
