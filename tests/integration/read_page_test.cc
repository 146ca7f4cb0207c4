// The read page of the real server: its generated block byte for byte for a
// plain and a multipart message, stepping with Prev and Next at both ends of
// a folder, the note line, the read confirmation link and what the
// confirmation writes, and the escaping of hostile header values and
// attachment names.
#include <filesystem>
#include <string>
#include <vector>

#include "content/base64.h"
#include "message_pages_fixture.h"

namespace korvex::testing {
namespace {

namespace stdfs = std::filesystem;

// The pieces of the read page's block, in the order the page writes them.
constexpr char kTableHead[] = "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n";
// The back link's enciphered query goes between kBackHead and kBackTail; the tail also writes the
// Help link and opens the table that holds the command row.
constexpr char kBackHead[] =
    "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"><A href=\"!Message.Kxp?";
constexpr char kBackTail[] =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back To Message List!</Font></a></Td>\n"
    "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
    "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
    "</Table><Br>"
    "<Hr><Table Border=0 CellPadding=0 CellSpacing=0>\n";

// kCommandActions and kCommandClosings are parallel arrays read with the same index in
// CommandsBlock, so entry i of one pairs with entry i of the other; both must keep the same order
// and length. Only Print's closing adds a Target attribute.
constexpr const char* kCommandActions[] = {"Prev",     "Next",    "Delete", "Reply",
                                           "ReplyAll", "Forward", "Print",  "Source"};
constexpr const char* kCommandClosings[] = {
    "\"><IMG src=prev.gif alt=\"Previous Message\" border=0></a></td>\n",
    "\"><IMG src=next.gif alt=\"Next Message\" border=0></a></td>\n",
    "\"><IMG src=delete.gif alt=\"Delete Message\" border=0></a></td>\n",
    "\"><IMG src=reply.gif alt=\"Reply To Message\" border=0></a></td>\n",
    "\"><IMG src=replyall.gif alt=\"Reply To All\" border=0></a></td>\n",
    "\"><IMG src=forward.gif alt=\"Forward Message\" border=0></a></td>\n",
    "\" Target=\"_Blank\"><IMG src=print.gif alt=\"Print Message\" border=0></a></td>\n",
    "\"><IMG src=source.gif alt=\"View Source\" border=0></a></td>\n",
};

// Notes of the message list when there is nothing to read.
constexpr char kNoteGone[] = "The message you just tried to read is no longer in the mailbox!";
// Prev from the first message of the folder returns the list with this note.
constexpr char kNoteNoneBefore[] =
    "There are no more messages before that one so you were taken back to this page";
// Next from the last message, and Next from a name that is not in the folder, both return the list
// with this note.
constexpr char kNoteLast[] = "That was the last message so you were taken back to this page";

// What the read page of `message` writes before the header lines.
std::string CommandsBlock(int slot, const std::string& message, const std::string& folder = "") {
  // The pieces are appended in page order: table head, back link, Help link, then one command row;
  // any change in the page's order breaks the byte-for-byte comparisons.
  std::string block = kTableHead;
  block += kBackHead;
  // The back link asks for the List action but still names the shown message and folder,
  // enciphered with the same slot as every other link of the page.
  block += EncipheredQuery(slot, "&Action=List&Message=" + message, folder);
  block += kBackTail;
  // Only the first command cell opens the row with <Tr>; the remaining cells are bare <Td>, and
  // the single row is closed after the loop.
  for (std::size_t i = 0; i < std::size(kCommandActions); ++i) {
    block += i == 0 ? "<Tr><Td><A href=\"!Message.Kxp?" : "<Td><A href=\"!Message.Kxp?";
    // The command links differ only in their Action; message and folder are the same in each, so a
    // page reached by Next carries the new message's name in all eight links.
    block += EncipheredQuery(
        slot, "&Action=" + std::string(kCommandActions[i]) + "&Message=" + message, folder);
    block += kCommandClosings[i];
  }
  // The blank line after the table is where the header lines of the message begin.
  block += "</Tr></Table><Br>\n";
  // This block is a prefix of the read page's block, which is why later tests check it with
  // starts_with.
  return block;
}

// The body holds "<", ">" and "&": the read page escapes the angle brackets but writes "&" as it
// is, as the first test expects.
constexpr char kPlainMessage[] =
    "From: Bob Sender <bob@example.org>\r\n"
    "To: alice@example.com\r\n"
    "CC: carol@example.org\r\n"
    "Subject: Lunch on Friday\r\n"
    "Date: Tue, 10 Feb 2026 08:00:00 +0000\r\n"
    "\r\n"
    "Shall we meet at <noon>?\r\n"
    "Bob & co\r\n";

// A multipart message without CC and Subject that asks for a read
// confirmation: a text part and a base64 image.
std::string MultipartMessage(const std::string& image) {
  // There are no CC and no Subject headers, so the page writes no CC line and shows "Unknown" as
  // the subject. The preamble line before the first boundary does not appear in the expected
  // block. The image part is the base64 text of whatever bytes the caller passes.
  return "From: bob@example.org\r\n"
         "To: alice@example.com\r\n"
         "Date: Wed, 11 Feb 2026 09:30:00 +0000\r\n"
         "X-Confirm-Reading-To: Bob <bob@example.org>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n"
         "\r\n"
         "This is a multi-part message.\r\n"
         "--XYZ\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "See the photo.\r\n"
         "--XYZ\r\n"
         "Content-Type: image/jpeg; name=\"photo.jpg\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         Encoder().EncodeString(image, nullptr) +
         "\r\n"
         "--XYZ--\r\n";
}

// An empty subclass that gives the suite its name; the helpers it uses (WriteMail, Block, Message,
// SlotOf, Has) come from MessagePagesTest.
class ReadPageTest : public MessagePagesTest {};

TEST_F(ReadPageTest, PlainMessageBlockIsWrittenPieceByPiece) {
  WriteMail("KX000001.MSG", kPlainMessage);
  const std::string block = Block(Message("&Action=Read&Message=KX000001.MSG"));
  // Every enciphered link depends on the slot, so the expected block cannot be built until the
  // slot is read back from the actual page; a negative slot stops the test before the comparison.
  const int slot = SlotOf(block);
  ASSERT_GE(slot, 0) << block;
  // The header lines come in a fixed order: Date, To, CC, Author, Subject. Author is only the
  // address of From, without the display name, and only the CC line ends with a newline. The body
  // sits in a Pre element with "<" and ">" escaped.
  EXPECT_EQ(block, CommandsBlock(slot, "KX000001.MSG") +
                       "<B>Date: </B>Tue, 10 Feb 2026 08:00:00 +0000<Br>"
                       "<B>To: </B>alice@example.com<Br>"
                       "<B>CC: </B>carol@example.org<Br>\n"
                       "<B>Author: </B>bob@example.org<Br>"
                       "<B>Subject: </B>Lunch on Friday<Br><Br>\n"
                       "<Pre Width=\"80\">Shall we meet at &lt;noon&gt;?\r\nBob & co\r\n</Pre>\n");
}

TEST_F(ReadPageTest, MultipartMessageListsEveryPartAndOffersTheReadConfirmation) {
  // The image bytes are arbitrary; they only need to survive base64 encoding into the part.
  WriteMail("KX000002.MSG", MultipartMessage("\xFF\xD8\xFF\xE0 not really a picture"));
  const std::string block = Block(Message("&Action=Read&Message=KX000002.MSG"));
  const int slot = SlotOf(block);
  ASSERT_GE(slot, 0) << block;
  const std::string message = "KX000002.MSG";
  // Builds one download row for a part. The name goes into the path, the query and the label
  // unescaped, which works only for names without special characters; the hostile test further
  // down covers the escaped form.
  auto attachment_row = [&](const std::string& name) {
    return "<Tr><Td><A href=\"!Attach.Kxp/" + name + "?" +
           EncipheredQuery(slot, "&Action=GetFile&Message=" + message + "&Attachment=" + name) +
           "\"><Font Size=1 Face=\"MS Sans Serif\">Download Attachment: " + name +
           "</Font></a></Td></Tr>\n";
  };
  // The text part is shown inline, then the confirmation link names the X-Confirm-Reading-To
  // address without its display name, then every part is listed for download in message order. The
  // part that has no name gets the generated name ATT0000.TMP.
  EXPECT_EQ(block, CommandsBlock(slot, message) +
                       "<B>Date: </B>Wed, 11 Feb 2026 09:30:00 +0000<Br>"
                       "<B>To: </B>alice@example.com<Br>"
                       "<B>Author: </B>bob@example.org<Br>"
                       "<B>Subject: </B>Unknown<Br><Br>\n"
                       "<Pre Width=\"80\">See the photo.\r\n</Pre>\n"
                       "<Font Size=1 Face=\"MS Sans Serif\"><Image Src=\"bullet.gif\">"
                       "<A href=\"!Message.Kxp?" +
                       EncipheredQuery(slot, "&Action=ConfR&Message=" + message) +
                       "\">Send a read confirmation to bob@example.org</a></Font>\n"
                       "<Table Border=0 CellPadding=0 CellSpacing=3>\n"
                       "<Th><Font Size=1 Face=\"MS Sans Serif\">This Message Has File "
                       "Attachment(s):</Font>\n</Th>" +
                       attachment_row("ATT0000.TMP") + attachment_row("photo.jpg") + "</Table>");
  // The display text made for the page is gone with it.
  EXPECT_TRUE(PollUntil([this] { return server_->WorkFiles().empty(); }, kIoDeadline));
}

TEST_F(ReadPageTest, EncryptedStoredMessageShowsItsDecipheredHeadersAndBody) {
  // The stored file is a marker line followed by the message enciphered with the built-in key; the
  // page must decipher it before it can parse the headers.
  WriteMail("KX000001.MSG",
            "Encrypted By Halvend\r\n" +
                EncodeCredential("From: bob@example.org\r\nTo: alice@example.com\r\n"
                                 "Subject: Sealed\r\n\r\nThe <secret> text\r\n",
                                 kBuiltInCipherKey));
  const std::string block = Block(Message("&Action=Read&Message=KX000001.MSG"));
  // Only a fragment is matched, because the commands block ahead of it is already covered. With no
  // Date header, the page shows "Unknown".
  EXPECT_TRUE(Has(block,
                  "<B>Date: </B>Unknown<Br><B>To: </B>alice@example.com<Br>"
                  "<B>Author: </B>bob@example.org<Br><B>Subject: </B>Sealed<Br><Br>\n"
                  "<Pre Width=\"80\">The &lt;secret&gt; text\r\n</Pre>\n"))
      << block;
}

TEST_F(ReadPageTest, PrevAndNextStepThroughTheFolderAndReturnToTheListAtItsEnds) {
  WriteMail("KX000001.MSG", "Subject: first\r\n\r\n1\r\n");
  WriteMail("KX000002.MSG", "Subject: second\r\n\r\n2\r\n");
  // The .TXT file sorts after both messages but is no message, so Next from KX000002.MSG must
  // treat KX000002.MSG as the last one.
  WriteMail("KX000003.TXT", "Subject: not a message\r\n\r\n3\r\n");

  const std::string next = Block(Message("&Action=Next&Message=KX000001.MSG"));
  // Next from KX000001.MSG shows the following file of the folder.
  EXPECT_TRUE(Has(next, "<B>Subject: </B>second<Br>")) << next;
  // The page's links carry the message it shows.
  EXPECT_TRUE(next.starts_with(CommandsBlock(SlotOf(next), "KX000002.MSG"))) << next;

  // The name is given in lower case and is still found, so names are matched ignoring case.
  const std::string previous = Block(Message("&Action=Prev&Message=kx000002.msg"));
  EXPECT_TRUE(Has(previous, "<B>Subject: </B>first<Br>")) << previous;

  struct Case {
    const char* action_part;
    const char* note;
  };
  // Each case must land on the message list with its note and no header lines. Next from a missing
  // name gives the "last message" note, while Read of a missing name gives the "no longer in the
  // mailbox" note.
  for (const Case& c : {Case{"&Action=Prev&Message=KX000001.MSG", kNoteNoneBefore},
                        Case{"&Action=Next&Message=KX000002.MSG", kNoteLast},
                        Case{"&Action=Next&Message=KX000009.MSG", kNoteLast},
                        Case{"&Action=Read&Message=KX000009.MSG", kNoteGone}}) {
    // Message's folder argument defaults here, so each request is made in the Inbox.
    const std::string list = Block(Message(c.action_part));
    EXPECT_TRUE(Has(list, c.note)) << c.action_part << "\n" << list;
    EXPECT_FALSE(Has(list, "<B>Subject: </B>")) << c.action_part;
  }
}

TEST_F(ReadPageTest, StepsWithinAFolderCarryTheFolderInTheirLinks) {
  // The Inbox also holds a KX000002.MSG; Next inside the folder must pick WORK.KX's file, not that
  // one.
  WriteMail("WORK.KX/KX000001.MSG", "Subject: filed one\r\n\r\n1\r\n");
  WriteMail("WORK.KX/KX000002.MSG", "Subject: filed two\r\n\r\n2\r\n");
  WriteMail("KX000002.MSG", "Subject: inbox two\r\n\r\n2\r\n");
  // The folder is given as the name the user sees; the page resolves it to the WORK.KX directory.
  const std::string block = Block(Message("&Action=Next&Message=KX000001.MSG", "Work"));
  EXPECT_TRUE(Has(block, "<B>Subject: </B>filed two<Br>")) << block;
  // The links carry the folder as the given spelling plus ".KX/", here "Work.KX/", and not as the
  // directory's upper-case name.
  EXPECT_TRUE(block.starts_with(CommandsBlock(SlotOf(block), "KX000002.MSG", "Work.KX/"))) << block;
}

TEST_F(ReadPageTest, ReadConfirmationWritesTheQueueFileAndShowsItsNote) {
  WriteMail("KX000002.MSG", MultipartMessage("image"));
  WriteMail("KX000003.MSG", kPlainMessage);
  // The queue directory is made here, before the confirmation request is sent.
  const std::string raw = server_->halvend_dir() + "RAW/";
  std::filesystem::create_directories(raw);

  const std::string note_head = "<Center><Font Size=1 Face=\"MS Sans Serif\">";
  const std::string sent = Block(Message("&Action=ConfR&Message=KX000002.MSG"));
  // The note is written ahead of the table head, so everything before kTableHead must be exactly
  // the note.
  EXPECT_EQ(sent.substr(0, sent.find(kTableHead)),
            note_head + "Confirmation Sent</Center></Font><Br>");
  // After the note the read page is written again, and it still ends with the attachment table.
  EXPECT_TRUE(sent.ends_with("</Table>")) << sent;
  // The first queued confirmation takes the name KX000000.RAW.
  const std::string queued = ReadWholeFile(raw + "KX000000.RAW");
  // The queued file opens with its envelope lines: From the reader's address, To the address of
  // X-Confirm-Reading-To without its display name, the fixed subject, and the original
  // Content-Type copied into a Header line.
  EXPECT_TRUE(
      queued.starts_with("From <alice@example.com>\r\nTo <bob@example.org>\r\n"
                         "Subject <Confirmation of reading your message>\r\n"
                         "Header <Content-Type: multipart/mixed; boundary=\"XYZ\">\r\n"))
      << queued;
  // The message has no Subject, so the confirmation text falls back to "No Subject Available"; the
  // opening time after "Message opened " varies, so the match stops there.
  EXPECT_TRUE(Has(queued,
                  "\r\n\r\nConfirmation of reading your message regarding\r\n\r\n"
                  "   No Subject Available\r\n\r\nMessage opened "))
      << queued;

  // A message that asks for no confirmation gets none.
  const std::string refused = Block(Message("&Action=ConfR&Message=KX000003.MSG"));
  // A message without X-Confirm-Reading-To gets the error note, yet the read page is still written
  // below it.
  EXPECT_EQ(refused.substr(0, refused.find(kTableHead)),
            note_head + "Error: Could Not Confirm Message</Center></Font><Br>");
  EXPECT_TRUE(Has(refused, "<B>Subject: </B>Lunch on Friday<Br>"));
  // Without the header there is no confirmation link either.
  EXPECT_FALSE(Has(refused, "Send a read confirmation"));
  // The queue must still hold only the first file: a refused confirmation writes nothing.
  std::vector<std::string> queue;
  for (const auto& entry : stdfs::directory_iterator(raw))
    queue.push_back(entry.path().filename().string());
  EXPECT_EQ(queue, std::vector<std::string>{"KX000000.RAW"});
}

TEST_F(ReadPageTest, HostileHeaderValuesAndAttachmentNamesCannotOpenTags) {
  // Every field is built to break out of markup: a quote and attribute in From, nested tags in To,
  // Subject and the confirmation address, and an attachment name made of characters that are
  // special both in HTML and in a URL path.
  WriteMail("KX000001.MSG",
            "From: \"Eve\" onmouseover=\"x\r\n"
            "To: <<script>>\r\n"
            "Subject: <<img src=x onerror=alert(1)>>\r\n"
            "X-Confirm-Reading-To: <<b>eve@example.org>\r\n"
            "Content-Type: multipart/mixed; boundary=B\r\n"
            "\r\n"
            "--B\r\n"
            "Content-Type: text/html; name=\"<i>x&y?.htm\"\r\n"
            "\r\n"
            "<script>alert(2)</script>\r\n"
            "--B--\r\n");
  const std::string block = Block(Message("&Action=Read&Message=KX000001.MSG"));
  const int slot = SlotOf(block);
  ASSERT_GE(slot, 0) << block;
  // "<" and ">" are written as entities, while quotes and "&" are left as they are. In the doubled
  // headers the outer angle brackets are dropped as address brackets, which leaves a single
  // escaped tag. In the download path the name is percent-encoded: "<" becomes %3C, "&" becomes
  // %26, "?" becomes %3F.
  for (const char* shown :
       {"<B>To: </B>&lt;script&gt;<Br>", "<B>Author: </B>\"Eve\" onmouseover=\"x<Br>",
        "<B>Subject: </B>&lt;img src=x onerror=alert(1)&gt;<Br>",
        "<Pre Width=\"80\">&lt;script&gt;alert(2)&lt;/script&gt;\r\n</Pre>\n",
        "\">Send a read confirmation to &lt;b&gt;eve@example.org</a></Font>\n",
        "<Tr><Td><A href=\"!Attach.Kxp/%3Ci%3Ex%26y%3F.htm?",
        "\"><Font Size=1 Face=\"MS Sans Serif\">Download Attachment: &lt;i&gt;x&y?.htm</Font>"}) {
    // The expected fragment is printed with the block on failure, to show which one is missing.
    EXPECT_TRUE(Has(block, shown)) << shown << "\n" << block;
  }
  // No tag but the page's own: every "<" of the block opens one of those.
  for (const char* tag : {"<script", "<img", "<i>", "<b>"})
    EXPECT_FALSE(Has(block, tag)) << tag;
}

TEST_F(ReadPageTest, AMissingTemplateIsReportedAndANameOutsideTheFolderIsNoMessage) {
  WriteMail("KX000001.MSG", kPlainMessage);
  WriteMail("WORK.KX/KX000001.MSG", "Subject: filed\r\n\r\n");
  // The file is written outside alice's mail directory, through files_ rather than WriteMail, so a
  // name that climbs out would find a real file.
  files_.Write("elsewhere/KX000001.MSG", "Subject: not alice's\r\n\r\n");

  // Each name would reach an existing file outside the current folder.
  struct Case {
    const char* folder;
    const char* name;
  };
  // Forward and back slashes, a deeper climb, a subfolder path from the Inbox, and a folder's own
  // directory name all point at existing files, yet each must be answered as a message that is not
  // there.
  for (const Case& c : {Case{"Work", "../KX000001.MSG"}, Case{"Work", "..\\KX000001.MSG"},
                        Case{"", "../../elsewhere/KX000001.MSG"}, Case{"", "WORK.KX/KX000001.MSG"},
                        Case{"", "WORK.KX"}}) {
    // An empty folder argument means the Inbox.
    const std::string list =
        Block(Message("&Action=Read&Message=" + std::string(c.name), c.folder));
    EXPECT_TRUE(Has(list, kNoteGone)) << c.name << "\n" << list;
    EXPECT_FALSE(Has(list, "<B>Subject: </B>")) << c.name;
  }

  // With the read template gone, the answer's body is a single 404 line that names the template in
  // capitals.
  std::filesystem::remove(files_.path() + "cgi/ReadMsg.htm");
  EXPECT_EQ(Message("&Action=Read&Message=KX000001.MSG").body,
            "HTTP/1.0 404 READMSG.HTM resource not found\n");
}

}  // namespace
}  // namespace korvex::testing
