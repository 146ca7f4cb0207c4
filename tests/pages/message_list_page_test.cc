// The message list generator on its own: a real loop, settings, mail server
// installation and message files in a temporary program directory, and a
// session that has not been started (the generator needs only its slot, its
// window and its templates). The generated block is compared byte for byte
// with the page's pieces, and the loop's nested dispatching is observed from
// windows of the test's own.
#include "pages/message_list_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/cipher.h"
#include "core/setup.h"
#include "platform/event_loop.h"
#include "platform/file_system.h"
#include "store/halvend.h"
#include "store/user_list.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// The session's slot: it shows in the expected pages as id=7 in each link query, in the hidden id
// field and in the Logoff link.
constexpr int kSlot = 7;
// The template's lines come back with CRLF endings, and the last one is followed by an extra empty
// line; kPageTop and kPageEnd are what Block cuts away.
constexpr std::string_view kTemplate = "<p>top</p>\n$KORVEX$\n<p>end</p>\n";
constexpr std::string_view kPageTop = "<p>top</p>\r\n";
constexpr std::string_view kPageEnd = "<p>end</p>\r\n\r\n";

// A message file of exactly `size` bytes: `headers`, an empty line, and a
// body of "x" filling the rest.
std::string MessageOfSize(const std::string& headers, std::size_t size) {
  // size must be at least the headers plus the two bytes of the empty line; for example, "Subject:
  // one\r\n" is 14 bytes, plus 2 is 16, so 84 'x' fill it to 100.
  std::string text = headers + "\r\n";
  text.append(size - text.size(), 'x');
  return text;
}

// Records whether a message reached it while the generator was running.
class Probe : public Window {
 public:
  // in_page points at the fixture's in_page_, so each delivery records whether it came during the
  // MessageListPage call.
  explicit Probe(const bool* in_page) : in_page_(in_page) {}
  std::intptr_t OnMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {
    deliveries_.push_back(*in_page_);
    return 0;
  }
  // For each delivery: whether it came while the page was being written.
  const std::vector<bool>& deliveries() const { return deliveries_; }

 private:
  const bool* in_page_;
  std::vector<bool> deliveries_;
};

class MessageListPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loop_.ok());
    // The server's ini names its raw file directory, and Korvex.ini points HalvendApp at that
    // server directory; Setup and halvend_.Load below read them, so they must be written first.
    home_.Write("halvend/HALVEND.INI", "[Directories]\r\nRawFiles=" + home_.path() +
                                           "halvend/raw/\r\n[Version]\r\nVersion=2.7\r\n");
    home_.Write("Korvex.ini", "[Directories]\r\nHalvendApp=" + home_.path() + "halvend/\r\n");
    ASSERT_TRUE(fs::PrepareWorkDirectory(home_.path()));
    // The lambda discards whatever messages Setup passes to it.
    setup_ = std::make_unique<korvex::Setup>(home_.File("Korvex.ini"), home_.path(),
                                             [](std::string_view) {});
    ASSERT_TRUE(halvend_.Load(home_.path() + "halvend/"));
    users_ = std::make_unique<UserList>(halvend_);
    home_.Write("CgiBin/Messages.htm", kTemplate);
    // The session is built with kNoWindow and is never started; the generator uses only its slot,
    // window and templates.
    session_ = std::make_unique<WebSession>(
        ServerContext{loop_, kNoWindow, *setup_, halvend_, *users_, {}}, kSlot);

    // The mailbox path ends in a separator, because folder names such as WORK.KX are appended to
    // it directly.
    mailbox_ = home_.path() + "mail/alice/";
    ASSERT_TRUE(fs::CreateDirectories(mailbox_));
    request_.user_name = "alice";
    request_.password = "secret";
    request_.account.real_name = "Alice Example";
    request_.account.mail_directory = mailbox_;
    request_.mail_dir = mailbox_;
  }

  // The generated block between the template's lines; the page file must
  // exist and begin and end with them.
  std::string Block(std::string_view note = {}, bool select_all = false) {
    // MessageListPage may change the request it gets, such as its folder name, so request_ is
    // replaced by page.request afterwards for the tests to inspect.
    PageContext page{*session_, session_->server(), request_};
    // in_page_ is true only during the call, which is how Probe tells nested deliveries from later
    // ones.
    in_page_ = true;
    const std::string path = MessageListPage(page, note, select_all);
    in_page_ = false;
    request_ = page.request;
    const std::string text = ReadWholeFile(path);
    // The size check keeps the substr below from overlapping when the top and end pieces would
    // share bytes.
    if (text.size() < kPageTop.size() + kPageEnd.size() || !text.starts_with(kPageTop) ||
        !text.ends_with(kPageEnd)) {
      ADD_FAILURE() << "not a page of the template: " << text;
      return std::string();
    }
    // For example, "<p>top</p>\r\nX<p>end</p>\r\n\r\n" leaves the block "X".
    return text.substr(kPageTop.size(), text.size() - kPageTop.size() - kPageEnd.size());
  }

  std::string Query(const std::string& plain) const {
    // Link queries in the expected pages carry the plain query encoded with EncodeCredential and
    // the built-in key.
    return EncodeCredential(plain, kBuiltInCipherKey);
  }
  std::string Hidden(const std::string& plain) const {
    // Hidden form fields use the same encoding, with each '=' replaced by '$'.
    std::string value = EncodeCredential(plain, kBuiltInCipherKey);
    for (char& c : value) {
      if (c == '=')
        c = '$';
    }
    return value;
  }

  EventLoop loop_;
  TempDir home_;
  std::unique_ptr<korvex::Setup> setup_;
  Halvend halvend_;
  std::unique_ptr<UserList> users_;
  std::unique_ptr<WebSession> session_;
  std::string mailbox_;
  RequestContext request_;
  bool in_page_ = false;
};

TEST_F(MessageListPageTest, InboxBlockIsWrittenPieceByPiece) {
  // With these four rights the expected page has the two-column link table, with the address book,
  // common responses and account settings, and the link for creating a folder.
  request_.rights.edit_global_addresses = true;
  request_.rights.edit_personal_responses = true;
  request_.rights.allow_changes = true;
  request_.rights.create_folders = true;
  // The sizes 999 and 1000 sit on either side of a boundary: the expected rows list them as 0k and
  // 1k; the From line with a display name is listed by its address alone.
  home_.Write("mail/alice/KX000001.MSG", MessageOfSize("From: Joe Bloggs <joe@example.com>\r\n"
                                                       "To: alice@example.com\r\n"
                                                       "Subject: Lunch & more\r\n"
                                                       "Date: Mon, 05 Jan 1998 10:00:00 -0500\r\n",
                                                       999));
  // Stored in lower case: listed (and linked) upper-cased.
  home_.Write("mail/alice/kx000002.msg",
              MessageOfSize("From: ann@example.com\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n",
                            1000));
  // ATTACH.KX never appears among the folder options; the others are listed as Sent, Trash and
  // Work, after Inbox, which is selected.
  for (const char* folder : {"ATTACH.KX", "SENT.KX", "TRASH.KX", "WORK.KX"})
    ASSERT_TRUE(fs::CreateDirectories(mailbox_ + folder));

  // Every link query ends with the plain user name and password and an empty Folder, which stands
  // for the inbox.
  const std::string tail = "&PopUserName=alice&PopPassword=secret&Folder=";
  // In the expected block the note's angle brackets are escaped but the subject's ampersand is
  // not; the multipart message gets pclip.gif, and its missing subject and date become N/A and
  // "N/A, N/A".
  const std::string expected =
      "<Center><Font Size=1 Face=\"MS Sans Serif\">Moved &lt;2&gt; messages</Center></Font><Br>"
      "<Form EncType=\"multipart/form-data\" Action=\"!Message.Kxp\" Method=\"Post\">\n"
      "<Input Type=\"hidden\" Name=\"EncUserName\" Value=\"" +
      Hidden("alice") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"EncPassword\" Value=\"" +
      Hidden("secret") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"FolderX\" Value=\"\">\n"
      "<Input Type=\"hidden\" Name=\"id\" Value=\"7\">\n"
      "<Table Border=0 Width=\"95%\" CellPadding=0 CellSpacing=3><Tr>\n"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=Compose&Message=" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Compose A New Mail Message</Font></a></Td>\n"
      "<Td><Image Src=\"Bullet.gif\"><A href=\"!AddrBook.Kxp?" +
      Query("id=7&Action=Cancel&Field=0&Message=&Val=0" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Edit The Address Book</Font></a></Td></Tr>\n"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=List&Message=" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Refresh This Message Listing</Font></a></Td>\n"
      "<Td><Image Src=\"Bullet.gif\"><A href=\"!CommResp.Kxp?" +
      Query("id=7&Action=Cancel&Field=0&Message=&Val=0" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Edit The Common Response "
      "Database</Font></a></Td></Tr>\n"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Logoff.Kxp?7\"><Font Size=1 Face=\"MS Sans "
      "Serif\">Logoff Korvex</Font></a></Td>\n"
      "<Td><Image Src=\"Bullet.gif\"><A href=\"!Account.Kxp?" +
      Query("id=7&Action=ASettings&Field=0&Message=&Val=0" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Edit My Mail Account Settings</Font></a></Td></Tr>\n"
      "</Table><Br>"
      "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
      "<Td Width=\"50%\" Align=\"Left\"><Font Size=1 Face=\"MS Sans Serif\">INBOX - <b>Alice "
      "Example</b> - 2 Messages</Font></Td>"
      "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
      "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
      "</Table><Br>"
      "<Center><Table Border=0 Width=\"100%\" CellPadding=0 CellSpacing=3>\n"
      "<Tr bgcolor=\"#336699\">\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
      "Serif\">&nbsp;</Font></Th>\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
      "Serif\">&nbsp;</Font></Th>\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
      "Serif\">&nbsp;</Font></Th>\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
      "Serif\">Subject</Font></Th>\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans "
      "Serif\">Author</Font></Th>\n"
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">Date</Font></Th>\n"
      "<Th Align=\"Right\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">Size</Font></Th>\n"
      "</Tr>\n"
      // KX000001.MSG: 999 bytes.
      "<Tr bgcolor=\"#eeeecc\">\n"
      "<Td><Image Src=\"blank.gif\"></Td><Td><Image Src=\"letter.gif\"></td>\n"
      "<Td><Input Type=\"CheckBox\" Name=\"Selection\" Value=\"KX000001.MSG\"></Td>"
      "<td width=\"55%\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=Read&Message=KX000001.MSG" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Lunch & more</Font></a></td>\n"
      "<td width=\"20%\"><Font Size=1 Face=\"MS Sans Serif\">joe@example.com</font></td>\n"
      "<td width=\"8%\"><Font Size=1 Face=\"MS Sans Serif\">Jan, 5</Font></td>\n"
      "<td align=\"Right\" width=\"5%\"><Font Size=1 Face=\"MS Sans Serif\">0k</Font></td>\n"
      "</tr>\n"
      // KX000002.MSG: 1000 bytes, multipart, no subject and no date.
      "<Tr bgcolor=\"#eeeecc\">\n"
      "<Td><Image Src=\"pclip.gif\"></Td><Td><Image Src=\"letter.gif\"></td>\n"
      "<Td><Input Type=\"CheckBox\" Name=\"Selection\" Value=\"KX000002.MSG\"></Td>"
      "<td width=\"55%\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=Read&Message=KX000002.MSG" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">N/A</Font></a></td>\n"
      "<td width=\"20%\"><Font Size=1 Face=\"MS Sans Serif\">ann@example.com</font></td>\n"
      "<td width=\"8%\"><Font Size=1 Face=\"MS Sans Serif\">N/A, N/A</Font></td>\n"
      "<td align=\"Right\" width=\"5%\"><Font Size=1 Face=\"MS Sans Serif\">1k</Font></td>\n"
      "</tr>\n"
      "</Table><Br>"
      "<Table Border=0 Width=\"100%\" CellSpacing=0 CellPadding=3>"
      "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"SelAll.gif\" Name=\"SelAll\"></Td>\n"
      "<Td>&nbsp;</Td><Td>&nbsp;</Td>\n"
      "<Td Width=\"25%\"><Input Type=\"Image\" Src=\"Deletem.gif\" Name=\"Delete\"></Td></Tr>\n"
      "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"ChFolder.gif\" Name=\"Chfolder\"></Td>\n"
      "<Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\"><b>Available "
      "Folders:</b></Font></Td>"
      "<Td><Font Size=1 Face=\"MS Sans Serif\"><Select Name=\"Folder\">\n"
      "<Option Selected>Inbox</Option><Option>Sent</Option><Option>Trash</Option>"
      "<Option>Work</Option>"
      "</Select></Font></Td>\n"
      "<Td Width=\"25%\"><Input Type=\"Image\" Src=\"MvFolder.gif\" Name=\"MvFolder\"></Td></Tr>\n"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Fld.Kxp?" +
      Query("id=7&Action=CrFld&Message=" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Create A New Mail Folder</Font></a></Td>\n"
      "</Table></Center></Form>\n";

  EXPECT_EQ(Block("Moved <2> messages"), expected);
}

TEST_F(MessageListPageTest, FolderWithoutRightsOrMessagesWritesTheShortForm) {
  ASSERT_TRUE(fs::CreateDirectories(mailbox_ + "WORK.KX"));
  // folder keeps its trailing separator here, and mail_dir points into the folder.
  request_.folder = "WORK.KX/";
  request_.mail_dir = mailbox_ + "WORK.KX/";
  // Only create_folders is granted, yet the expected block has no folder-creation link and none of
  // the extra links; with no messages it also has no message table and no select or delete
  // buttons.
  request_.rights.create_folders = true;

  const std::string tail = "&PopUserName=alice&PopPassword=secret&Folder=WORK.KX/";
  const std::string expected =
      "<Form EncType=\"multipart/form-data\" Action=\"!Message.Kxp\" Method=\"Post\">\n"
      "<Input Type=\"hidden\" Name=\"EncUserName\" Value=\"" +
      Hidden("alice") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"EncPassword\" Value=\"" +
      Hidden("secret") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"FolderX\" Value=\"WORK.KX/\">\n"
      "<Input Type=\"hidden\" Name=\"id\" Value=\"7\">\n"
      "<Table Border=0 Width=\"95%\" CellPadding=0 CellSpacing=3><Tr>\n"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=Compose&Message=" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Compose A New Mail Message</Font></a></Td>\n"
      "</Tr>"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Message.Kxp?" +
      Query("id=7&Action=List&Message=" + tail) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Refresh This Message Listing</Font></a></Td>\n"
      "</Tr>"
      "<Tr><Td><Image Src=\"Bullet.gif\"><A href=\"!Logoff.Kxp?7\"><Font Size=1 Face=\"MS Sans "
      "Serif\">Logoff Korvex</Font></a></Td>\n"
      "</Tr>"
      "</Table><Br>"
      "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
      "<Td Width=\"50%\" Align=\"Left\"><Font Size=1 Face=\"MS Sans Serif\">WORK - <b>Alice "
      "Example</b> - 0 Messages</Font></Td>"
      "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
      "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
      "</Table><Br>"
      "<Table Border=0 Width=\"100%\" CellSpacing=0 CellPadding=3>"
      "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"ChFolder.gif\" Name=\"Chfolder\"></Td>\n"
      "<Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\"><b>Available "
      "Folders:</b></Font></Td>"
      "<Td><Font Size=1 Face=\"MS Sans Serif\"><Select Name=\"Folder\">\n"
      "<Option>Inbox</Option><Option Selected>Work</Option>"
      "</Select></Font></Td>\n"
      "</Tr>"
      "</Table></Center></Form>\n";

  EXPECT_EQ(Block(), expected);
  // The folder name keeps its separator only until the options are written.
  EXPECT_EQ(request_.folder, "WORK.KX");
}

TEST_F(MessageListPageTest, MissingTemplateAnswersItsErrorPage) {
  // With the template gone, the path names a file that holds only a 404 status line naming
  // MESSAGES.HTM.
  ASSERT_TRUE(fs::DeleteFile(home_.File("CgiBin/Messages.htm")));
  PageContext page{*session_, session_->server(), request_};
  const std::string path = MessageListPage(page, {}, false);
  EXPECT_EQ(ReadWholeFile(path), "HTTP/1.0 404 MESSAGES.HTM resource not found\n");
}

// Other connections are served while the folder is read and the rows are
// written; events of the page's own session wait until the page is done.
TEST_F(MessageListPageTest, LoopRunsNestedButHoldsTheOwnSession) {
  // Two message files give the generator rows to write, so the loop has room to dispatch while
  // they are read.
  home_.Write("mail/alice/KX000001.MSG", MessageOfSize("Subject: one\r\n", 100));
  home_.Write("mail/alice/KX000002.MSG", MessageOfSize("Subject: two\r\n", 100));
  Probe other(&in_page_);
  Probe own(&in_page_);
  const WindowHandle other_handle = loop_.Register(&other);
  // own is registered with the session's window and so counts as the page's own session; other is
  // not.
  const WindowHandle own_handle = loop_.Register(&own, session_->window());
  loop_.Post(other_handle, 1);
  // One message is posted to each probe before the page is generated.
  loop_.Post(own_handle, 1);

  // Finding the second subject shows the row loop ran to its end.
  EXPECT_NE(Block().find("two</Font>"), std::string::npos);
  // other got its message exactly once, while the page was being written.
  EXPECT_EQ(other.deliveries(), std::vector<bool>{true});
  EXPECT_TRUE(own.deliveries().empty());

  // One loop turn with a zero timeout delivers the held message after the page is done.
  loop_.RunOnce(std::chrono::milliseconds(0));
  EXPECT_EQ(own.deliveries(), std::vector<bool>{false});
  // Both probes are unregistered before they go out of scope.
  loop_.Unregister(other_handle);
  loop_.Unregister(own_handle);
}

}  // namespace
}  // namespace korvex
