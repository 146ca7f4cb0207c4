// The action routes of the real server, seen from a browser's side: logon
// and logoff, the no-access page, the answers to requests that name no
// known action or button, deleting and moving messages from the list form
// and the read page, and creating folders, with the rights those changes
// need. The server runs against a temporary installation whose resource
// directory holds small templates, so that each page can be told apart and
// its generated block compared byte for byte.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/cipher.h"
#include "gtest/gtest.h"
#include "store/user_list_test_util.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace korvex::testing {
namespace {

namespace stdfs = std::filesystem;

// This is the whole no-access template. Tests compare answers against it unchanged, so the page is
// served as the file stands, with no marker to fill.
constexpr char kNoAccessText[] = "<html>No access for you</html>\r\n";
// Each template begins with its own mark, so rfind(mark, 0) == 0 tells which page answered.
constexpr char kListMark[] = "<!-- message list -->";
constexpr char kReadMark[] = "<!-- read page -->";
constexpr char kSourceMark[] = "<!-- source page -->";

// The answer bodies of the error pages.
constexpr char kNotFound[] = "HTTP/1.0 404 Requested URL or resource not found\n";
// These 404 lines are the bodies of answers whose status line is still 200, as Exchange checks.
constexpr char kNotViaGet[] = "HTTP/1.0 404 Requested URL not available via a GET method\n";
constexpr char kMethodNotSupported[] = "HTTP/1.0 404 Method not supported\n";

// The logon form as the logon page writes it at the template's marker.
constexpr char kLogonBlock[] =
    "<Form Name=\"LogonForm\" EncType=\"multipart/form-data\" Action=\"!Logon.Kxp\" "
    "Method=\"Post\">\n"
    "<Center><Table Border=0 cellpadding=0 cellspacing=8>\n"
    "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">Logon Name</Font></Td><Td><Input "
    "Type=\"text\" name=\"PopUserName\" Size=30></Td></Tr>\n"
    "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">Password</Font></Td><Td><Input "
    "Type=\"password\" name=\"PopPassword\" Size=30></Td></Tr>\n"
    "</Table></Center>\n"
    "<Center><Br><Input Type=\"Image\" Src=\"Logon.gif\" Name=\"Logon\">\n"
    "</Center></Form>\n";

using Fields = std::vector<std::pair<std::string, std::string>>;

// Removes every CR and LF, wherever it occurs in the text.
std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

// The hidden-field form of a credential: enciphered, "=" written as "$".
std::string Hidden(std::string_view text) {
  // '=' is the only character replaced; for example, a cipher text ending in "==" becomes one
  // ending in "$$".
  std::string value = EncodeCredential(text, kBuiltInCipherKey);
  for (char& c : value) {
    if (c == '=')
      c = '$';
  }
  return value;
}

// The body repeats the subject, so tests can find "Body of X" in a page and compare moved files
// byte for byte against a fresh call.
std::string Message(std::string_view subject) {
  return "From: sender@example.com\r\nTo: alice@example.com\r\nSubject: " + std::string(subject) +
         "\r\n\r\nBody of " + std::string(subject) + "\r\n";
}

// Names of the regular files directly in `directory`, sorted.
std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  // Passing the error_code keeps a missing directory from throwing, so it reads as an empty list;
  // trash or folder directories not yet made compare equal to {}.
  std::error_code error;
  for (const auto& entry : stdfs::directory_iterator(directory, error)) {
    // Only regular files are kept, so subdirectories such as TRASH.KX never show up in the Inbox's
    // list.
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  }
  // Sorted so that comparisons do not depend on the order the directory is iterated in.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh temporary installation and its own server process, so files left on disk
// by one test cannot reach another.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both paths end in '/', so helpers append names directly.
    cgi_ = files_.path() + "cgi/";
    mail_ = files_.path() + "mail/alice/";
    // The logon template spells its marker in lower case while the others use upper case, and the
    // form still appears at it, so the marker is matched ignoring letter case.
    files_.Write("cgi/Logon.htm", "<html>\r\n$korvex$\r\n</html>\r\n");
    files_.Write("cgi/NoAccess.htm", kNoAccessText);
    files_.Write("cgi/Messages.htm", std::string(kListMark) + "\r\n$KORVEX$\r\n");
    files_.Write("cgi/ReadMsg.htm", std::string(kReadMark) + "\r\n$KORVEX$\r\n");
    // Text on both sides of the marker lets the folder test check that the form is placed in the
    // middle of the template.
    files_.Write("cgi/Folder.htm", "<p>Top</p>\n$KORVEX$\n<p>Bottom</p>\n");
    files_.Write("cgi/NewMsg.htm", std::string(kSourceMark) + "\r\n$KORVEX$\r\n");
    // Only alice's mail directory exists beforehand; bob's and carol's are absent, which lets
    // tests check that refused requests create nothing.
    stdfs::create_directories(mail_);

    ServerConfig config;
    // The server looks for its page templates in the temporary cgi directory.
    config.korvex_ini = {{"Directories", "CgiBin", cgi_}};
    // Three user records, each followed by CRLF. Only alice has a real name, which the list page
    // shows in its folder heading.
    config.halvend_files = {
        {"USERLIST.DAT", MakeRecord({.mailbox = "alice",
                                     .real_name = "Alice Example",
                                     .mail_directory = mail_,
                                     .pop_name = "alice",
                                     .password = "secret"}) +
                             "\r\n" +
                             MakeRecord({.mailbox = "bob",
                                         .mail_directory = files_.path() + "mail/bob/",
                                         .pop_name = "bob",
                                         .password = "bobpass"}) +
                             "\r\n" +
                             MakeRecord({.mailbox = "carol",
                                         .mail_directory = files_.path() + "mail/carol/",
                                         .pop_name = "carol",
                                         .password = "carolpass"}) +
                             "\r\n"}};
    server_ = std::make_unique<ServerProcess>(std::move(config));
    // If the server does not report that it is listening, its stderr is printed and the ASSERT
    // ends SetUp, so no test body runs against a dead server.
    ASSERT_EQ(server_->Start(), StartResult::kListening) << server_->StderrText();
    // Alice may create folders; Carol may not use the web mail at all; Bob
    // has the default rights, which do not include creating folders.
    ASSERT_TRUE(server_->WriteFile(
        "home/arights.ini", "[alice]\r\nPassword=" + EncodeCredential("secret", kBuiltInCipherKey) +
                                "\r\nCreateFolders=Yes\r\n[carol]\r\nPassword=" +
                                EncodeCredential("carolpass", kBuiltInCipherKey) +
                                "\r\nAccessKorvex=No\r\n"));
  }

  // Sends `request` and returns the answer's body (after the header block).
  std::string Exchange(const std::string& request) {
    // A fresh connection per request; the answer is read until the server closes it, so each call
    // is one complete HTTP/1.0 exchange.
    RawClient client;
    EXPECT_TRUE(client.Connect(server_->port())) << client.error();
    EXPECT_TRUE(client.Send(request));
    RawClient::Received received = client.ReadUntilClose();
    EXPECT_TRUE(received.closed);
    // The body starts after the first blank line of the answer.
    const std::size_t end = received.data.find("\r\n\r\n");
    // 17 is the length of "HTTP/1.0 200 OK\r\n". Error pages also come back with this status, with
    // their "404" line in the body.
    EXPECT_EQ(received.data.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << received.data;
    // Without a header block, marked text is returned so that the caller's comparison fails and
    // shows the raw answer.
    if (end == std::string::npos)
      return "no header block: " + received.data;
    return received.data.substr(end + 4);
  }

  std::string Get(std::string_view target) {
    return Exchange("GET " + std::string(target) + " HTTP/1.0\r\n\r\n");
  }

  // A link of the pages: the query enciphered, as a browser sends it (the
  // line breaks of the cipher text dropped).
  std::string GetLink(std::string_view path, std::string_view query) {
    // The query is enciphered with the built-in key and its line breaks are dropped, so that it
    // fits into one request line.
    return Get(std::string(path) + "?" +
               WithoutLineBreaks(EncodeCredential(query, kBuiltInCipherKey)));
  }

  // A message action link of Alice's.
  std::string GetMessageAction(std::string_view action, std::string_view message,
                               std::string_view folder = "") {
    // Builds Alice's whole query, with credentials in plain text and Folder last, before GetLink
    // enciphers it. An empty folder means the Inbox.
    return GetLink("/!Message.Kxp",
                   "id=1&Action=" + std::string(action) + "&Message=" + std::string(message) +
                       "&PopUserName=alice&PopPassword=secret&Folder=" + std::string(folder));
  }

  // Posts `fields` as a browser posts the pages' forms (multipart).
  std::string Post(std::string_view path, const Fields& fields) {
    // Each field becomes one part with the fixed boundary, followed by the closing delimiter.
    // Content-Length counts the bytes of this body.
    std::string body;
    for (const auto& [name, value] : fields) {
      body += "--KxBoundary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
              value + "\r\n";
    }
    body += "--KxBoundary--\r\n";
    return Exchange("POST " + std::string(path) +
                    " HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=KxBoundary\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  // The list form of Alice's list page, as the browser posts it when
  // `button` is pressed: the hidden fields, the selected messages, the
  // drop-down and the button's coordinates.
  std::string PostListForm(std::string_view source_folder, std::string_view drop_down,
                           const std::vector<std::string>& selections, std::string_view button) {
    // FolderX is the folder the list shows (for example "Inbox" or "TRASH.KX/") and Folder is the
    // drop-down's choice. Each selected name is a repeated Selection field, and the button is sent
    // as an image input's .x and .y coordinates, which hold arbitrary values.
    Fields fields = {{"EncUserName", Hidden("alice")},
                     {"EncPassword", Hidden("secret")},
                     {"FolderX", std::string(source_folder)},
                     {"id", "1"}};
    for (const std::string& name : selections)
      fields.push_back({"Selection", name});
    fields.push_back({"Folder", std::string(drop_down)});
    fields.push_back({std::string(button) + ".x", "7"});
    fields.push_back({std::string(button) + ".y", "9"});
    return Post("/!Message.Kxp", fields);
  }

  std::string PostCreateFolder(std::string_view user, std::string_view password,
                               std::string_view name) {
    // The empty Folder field is the current folder, meaning the Inbox, and Create.x and Create.y
    // mark the Create button as pressed.
    return Post("/!Fld.Kxp", {{"EncUserName", Hidden(user)},
                              {"EncPassword", Hidden(password)},
                              {"Folder", ""},
                              {"NewFld", std::string(name)},
                              {"Create.x", "3"},
                              {"Create.y", "4"}});
  }

  // Paths are relative to alice's mail directory, so "WORK.KX/A.MSG" lands in her Work folder.
  void WriteMail(std::string_view relative, std::string_view contents) {
    files_.Write("mail/alice/" + std::string(relative), contents);
  }

  // files_ is the root of the temporary installation: templates, mail directories and files
  // outside the mail directory all live under it.
  TempDir files_;
  std::string cgi_;
  std::string mail_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(RoutingTest, LogonPageIsTheTemplateWithTheLogonFormAtItsMarker) {
  // The expected bytes are the template with its marker line replaced by the form and one more
  // CRLF after the closing tag.
  const std::string expected = "<html>\r\n" + std::string(kLogonBlock) + "</html>\r\n\r\n";
  EXPECT_EQ(Get("/!Logon.Kxp"), expected);
  // Logging off, any spelling of the name, a query and the bare root all
  // give the same page, byte for byte.
  EXPECT_EQ(Get("/!LOGOFF.KXP?1"), expected);
  // The action name is matched ignoring case, and the query is ignored.
  EXPECT_EQ(Get("/!logon.kxp?anything"), expected);
  EXPECT_EQ(Get("/"), expected);
  // Logging off touches nothing.
  EXPECT_TRUE(FilesIn(mail_).empty());
  // Not even a trash folder is made when logging off.
  EXPECT_FALSE(stdfs::exists(mail_ + "TRASH.KX"));
}

TEST_F(RoutingTest, LogonPageWithoutItsTemplateNamesTheMissingTemplate) {
  stdfs::remove(cgi_ + "Logon.htm");
  // The missing template is named in capitals in the 404 body.
  EXPECT_EQ(Get("/!Logoff.Kxp"), "HTTP/1.0 404 LOGON.HTM resource not found\n");
}

TEST_F(RoutingTest, PostedLogonGivesTheInboxOrTheNoAccessPage) {
  struct Case {
    Fields fields;
    bool admitted;
  };
  // Logon.x is present in the first case only, so the logon button's coordinates are not needed
  // for admission.
  const Case cases[] = {
      {{{"PopUserName", "alice"}, {"PopPassword", "secret"}, {"Logon.x", "1"}}, true},
      // Logon names are compared ignoring case.
      {{{"PopUserName", "ALICE"}, {"PopPassword", "secret"}}, true},
      {{{"PopUserName", "alice"}, {"PopPassword", "wrong"}}, false},
      {{{"PopUserName", "nobody"}, {"PopPassword", "secret"}}, false},
      {{{"PopUserName", "alice"}}, false},
      {{{"PopPassword", "secret"}}, false},
      // The right password of an account that may not use the web mail.
      {{{"PopUserName", "carol"}, {"PopPassword", "carolpass"}}, false},
  };
  // An admitted user gets the Inbox list page; every refusal gets exactly the no-access template.
  for (const Case& c : cases) {
    const std::string body = Post("/!Logon.Kxp", c.fields);
    if (c.admitted) {
      EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
    } else {
      EXPECT_EQ(body, kNoAccessText);
    }
  }
  // The no-access page is a resource, not a page made for the request.
  EXPECT_TRUE(stdfs::exists(cgi_ + "NoAccess.htm"));
  // Carol's right password is refused before anything is done for her mailbox, so no mail
  // directory is made for her.
  EXPECT_FALSE(stdfs::exists(files_.path() + "mail/carol"));
}

TEST_F(RoutingTest, RequestsThatNameNoKnownActionOrButtonAreAnswered) {
  const std::string alice = "&PopUserName=alice&PopPassword=secret&Folder=";
  struct Case {
    const char* what;
    std::string answer;
    const char* expected;
  };
  // The requests are all sent while the array is built, in order, before any comparison. A GET of
  // an unknown action name answers "not available via a GET method", HEAD answers "Method not
  // supported", and the remaining cases answer the plain 404.
  const Case cases[] = {
      {"post of a static path", Post("/index.htm", {{"a", "b"}}), kNotFound},
      {"unknown action name", Get("/!Unknown.Kxp"), kNotViaGet},
      {"compose by GET", Get("/!Compose.Kxp"), kNotViaGet},
      {"HEAD", Exchange("HEAD / HTTP/1.0\r\n\r\n"), kMethodNotSupported},
      {"logoff by POST", Post("/!Logoff.Kxp", {{"PopUserName", "alice"}}), kNotFound},
      {"unknown message action", GetLink("/!Message.Kxp", "id=1&Action=Bogus" + alice), kNotFound},
      {"message action missing", GetLink("/!Message.Kxp", "id=1" + alice), kNotFound},
      {"compose page not served yet",
       GetLink("/!Message.Kxp", "id=1&Action=Reply&Message=KX1.MSG" + alice), kNotFound},
      {"folder page with another action", GetLink("/!Fld.Kxp", "id=1&Action=Make" + alice),
       kNotFound},
      {"list form without a button", PostListForm("Inbox", "Inbox", {}, "Nothing"), kNotFound},
      {"folder form without its button",
       Post("/!Fld.Kxp", {{"PopUserName", "alice"}, {"PopPassword", "secret"}, {"NewFld", "X"}}),
       kNotFound},
      {"attachment without GetFile",
       GetLink("/!Attach.Kxp/a.txt", "id=1&Action=Fetch&Message=KX1.MSG&Attachment=a.txt" + alice),
       kNotFound},
      {"address book page not served yet", GetLink("/!AddrBook.Kxp", "id=1&Action=Cancel" + alice),
       kNotFound},
  };
  // The description is printed with any mismatch so a failing case can be identified.
  for (const Case& c : cases)
    EXPECT_EQ(c.answer, c.expected) << c.what;
  // The folder form without its Create button made no folder from NewFld.
  EXPECT_FALSE(stdfs::exists(mail_ + "X.KX"));
}

TEST_F(RoutingTest, ProtectedRoutesWithBadCredentialsGetTheNoAccessPage) {
  const std::string wrong = "&PopUserName=alice&PopPassword=wrong&Folder=";
  // Each protected route, reached by a link or by a post, refuses a wrong password with the
  // no-access page before it looks at its action.
  EXPECT_EQ(GetLink("/!Message.Kxp", "id=1&Action=List&Message=" + wrong), kNoAccessText);
  EXPECT_EQ(GetLink("/!Fld.Kxp", "id=1&Action=CrFld&Message=" + wrong), kNoAccessText);
  EXPECT_EQ(
      GetLink("/!Attach.Kxp/a.txt", "id=1&Action=GetFile&Message=KX1.MSG&Attachment=a.txt" + wrong),
      kNoAccessText);
  // A post with no password at all is refused the same way.
  EXPECT_EQ(Post("/!Message.Kxp", {{"PopUserName", "alice"}, {"Delete.x", "1"}}), kNoAccessText);
}

TEST_F(RoutingTest, ListFormDeletesSelectedMessagesIntoTheTrash) {
  for (const char* name : {"A.MSG", "B.MSG", "C.MSG", "D.MSG"})
    WriteMail(name, Message(name));
  // "b.msg" in lower case selects B.MSG, so names are matched ignoring case here as well.
  const std::string body = PostListForm("Inbox", "Inbox", {"A.MSG", "b.msg", "D.MSG"}, "Delete");
  EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
  // C.MSG, the one message not selected, stays in the Inbox.
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"C.MSG"});
  // Each under a new name, in the order selected.
  ASSERT_EQ(FilesIn(mail_ + "TRASH.KX"),
            (std::vector<std::string>{"KX000000.MSG", "KX000001.MSG", "KX000002.MSG"}));
  // Moved files are renamed KX000000.MSG onward in selection order, and their contents are
  // unchanged.
  EXPECT_EQ(files_.Read("mail/alice/TRASH.KX/KX000000.MSG"), Message("A.MSG"));
  EXPECT_EQ(files_.Read("mail/alice/TRASH.KX/KX000001.MSG"), Message("B.MSG"));
  EXPECT_EQ(files_.Read("mail/alice/TRASH.KX/KX000002.MSG"), Message("D.MSG"));

  // In the trash the drop-down names the trash: deleting there is for good.
  PostListForm("TRASH.KX/", "Trash", {"KX000000.MSG", "KX000002.MSG"}, "Delete");
  // The drop-down set to Trash inside the trash removes the selected files without moving them
  // anywhere; the unselected one stays.
  EXPECT_EQ(FilesIn(mail_ + "TRASH.KX"), std::vector<std::string>{"KX000001.MSG"});
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"C.MSG"});
}

TEST_F(RoutingTest, ListFormSelectionsThatNameNoMessageOfTheFolderAreLeftAlone) {
  WriteMail("A.MSG", Message("A"));
  WriteMail("WORK.KX/W.MSG", Message("W"));
  // A selection that climbs out, one that names a file inside a subfolder, and one that names no
  // file are all skipped without an error page.
  PostListForm("Inbox", "Inbox", {"../alice/A.MSG", "WORK.KX/W.MSG", "MISSING.MSG"}, "Delete");
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"A.MSG"});
  EXPECT_EQ(FilesIn(mail_ + "WORK.KX"), std::vector<std::string>{"W.MSG"});
  // The trash stays empty, whether or not its directory was created.
  EXPECT_TRUE(FilesIn(mail_ + "TRASH.KX").empty());
}

TEST_F(RoutingTest, ListFormMovesSelectedMessagesBetweenFolders) {
  WriteMail("A.MSG", Message("A"));
  WriteMail("B.MSG", Message("B"));
  stdfs::create_directories(mail_ + "WORK.KX");

  // Moving into Work renames the messages there, KX000000.MSG and KX000001.MSG in selection order.
  std::string body = PostListForm("Inbox", "Work", {"A.MSG", "B.MSG"}, "MvFolder");
  EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
  EXPECT_TRUE(FilesIn(mail_).empty());
  ASSERT_EQ(FilesIn(mail_ + "WORK.KX"), (std::vector<std::string>{"KX000000.MSG", "KX000001.MSG"}));
  EXPECT_EQ(files_.Read("mail/alice/WORK.KX/KX000001.MSG"), Message("B"));

  // Back to the Inbox: the mail directory itself, never an INBOX.KX.
  PostListForm("WORK.KX/", "Inbox", {"KX000001.MSG"}, "MvFolder");
  // The name is chosen afresh in the target: the Inbox is empty again, so the message comes back
  // as KX000000.MSG even though Work still holds a KX000000.MSG.
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"KX000000.MSG"});
  EXPECT_EQ(files_.Read("mail/alice/KX000000.MSG"), Message("B"));
  EXPECT_FALSE(stdfs::exists(mail_ + "INBOX.KX"));
  EXPECT_EQ(FilesIn(mail_ + "WORK.KX"), std::vector<std::string>{"KX000000.MSG"});

  // No target, or a target outside the mail directory: nothing moves.
  PostListForm("WORK.KX/", "", {"KX000000.MSG"}, "MvFolder");
  // An empty drop-down and a target that climbs out of the mail directory both leave the message
  // where it is and create no directory.
  PostListForm("WORK.KX/", "../../elsewhere", {"KX000000.MSG"}, "MvFolder");
  EXPECT_EQ(FilesIn(mail_ + "WORK.KX"), std::vector<std::string>{"KX000000.MSG"});
  EXPECT_FALSE(stdfs::exists(files_.path() + "elsewhere.KX"));
}

TEST_F(RoutingTest, ListFormButtonsTogetherEachDoTheirWork) {
  WriteMail("A.MSG", Message("A"));
  WriteMail("B.MSG", Message("B"));
  stdfs::create_directories(mail_ + "WORK.KX");
  // A form that carries both the delete and the move button: the selected
  // message is deleted first, so there is nothing left to move.
  Fields fields = {{"PopUserName", "alice"}, {"PopPassword", "secret"}, {"FolderX", "Inbox"},
                   {"Selection", "A.MSG"},   {"Folder", "Inbox"},       {"Delete.x", "1"},
                   {"MvFolder.x", "1"}};
  // Delete is handled before MvFolder, so the message is already in the trash when the move runs,
  // and the move finds nothing.
  const std::string body = Post("/!Message.Kxp", fields);
  EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"B.MSG"});
  EXPECT_EQ(FilesIn(mail_ + "TRASH.KX"), std::vector<std::string>{"KX000000.MSG"});
  EXPECT_TRUE(FilesIn(mail_ + "WORK.KX").empty());
}

TEST_F(RoutingTest, ListFormSelectAllAndFolderChangeAnswerTheListTheyAsk) {
  WriteMail("A.MSG", Message("A"));
  WriteMail("WORK.KX/W.MSG", Message("W"));
  std::string body = PostListForm("Inbox", "Inbox", {}, "SelAll");
  // Select All answers with the list page with every message box checked.
  EXPECT_NE(body.find("Value=\"A.MSG\" Checked>"), std::string::npos) << body;
  body = PostListForm("Inbox", "Work", {"A.MSG"}, "Chfolder");
  // The folder heading shows the directory name without .KX, the user's real name and the message
  // count.
  EXPECT_NE(body.find("WORK - <b>Alice Example</b> - 1 Messages"), std::string::npos) << body;
  EXPECT_NE(body.find("Value=\"W.MSG\">"), std::string::npos) << body;
  // Neither button changes anything on disk.
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"A.MSG"});
  EXPECT_EQ(FilesIn(mail_ + "WORK.KX"), std::vector<std::string>{"W.MSG"});
}

TEST_F(RoutingTest, MessageViewsAndTheListAreReachedByTheirLinks) {
  WriteMail("KX000000.MSG", Message("viewed"));
  const std::string list = GetMessageAction("List", "");
  EXPECT_EQ(list.rfind(kListMark, 0), 0u) << list;
  // The note markup is absent when a list is asked for directly.
  EXPECT_EQ(list.find("</Center></Font><Br>"), std::string::npos) << "no note expected: " << list;
  const std::string source = GetMessageAction("Source", "KX000000.MSG");
  EXPECT_EQ(source.rfind(kSourceMark, 0), 0u) << source;
  EXPECT_NE(source.find("Subject: viewed"), std::string::npos) << source;
  // The action is given in capitals, and it still works; the print page has no template mark and
  // starts directly with the header lines.
  const std::string print = GetMessageAction("PRINT", "KX000000.MSG");
  EXPECT_EQ(print.rfind("<B>Date: </B>", 0), 0u) << print;
  EXPECT_NE(print.find("Body of viewed"), std::string::npos) << print;
}

TEST_F(RoutingTest, AttachmentRouteDownloadsThePartAndLeavesNothingBehind) {
  WriteMail("KX000000.MSG",
            "From: sender@example.com\r\nSubject: file\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"XyZ\"\r\n\r\n"
            "--XyZ\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
            "--XyZ\r\nContent-Type: application/octet-stream; name=\"notes.txt\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
            "SGVsbG8sIHdvcmxkIQ==\r\n--XyZ--\r\n");
  // The action is spelled in lower case and is still recognised; the answer's body is the decoded
  // bytes of the part and nothing else.
  const std::string body = GetLink("/!Attach.Kxp/notes.txt",
                                   "id=1&Action=getfile&Message=KX000000.MSG&Attachment=notes.txt"
                                   "&PopUserName=alice&PopPassword=secret&Folder=");
  EXPECT_EQ(body, "Hello, world!");
  // The extracted file goes when the session ends, just after the answer.
  EXPECT_TRUE(PollUntil([&] { return FilesIn(mail_ + "ATTACH.KX").empty(); }, kIoDeadline));
  // The message itself stays in the Inbox.
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"KX000000.MSG"});
}

TEST_F(RoutingTest, ReadPageDeleteMovesTheMessageAfterShowingTheNextOne) {
  WriteMail("KX000000.MSG", Message("first"));
  WriteMail("KX000001.MSG", Message("second"));

  // Delete on the read page writes the next message and moves the deleted one to the trash.
  std::string body = GetMessageAction("Delete", "KX000000.MSG");
  EXPECT_EQ(body.rfind(kReadMark, 0), 0u) << body;
  EXPECT_NE(body.find("Body of second"), std::string::npos) << body;
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"KX000001.MSG"});
  EXPECT_EQ(files_.Read("mail/alice/TRASH.KX/KX000000.MSG"), Message("first"));

  // The last message: deleted, and the list says so.
  body = GetMessageAction("Delete", "KX000001.MSG");
  // When there is no next message, the list comes back with the "last message" note after the
  // deletion.
  EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
  EXPECT_NE(body.find("That was the last message so you were taken back to this page"),
            std::string::npos)
      << body;
  EXPECT_TRUE(FilesIn(mail_).empty());
  EXPECT_EQ(FilesIn(mail_ + "TRASH.KX"),
            (std::vector<std::string>{"KX000000.MSG", "KX000001.MSG"}));

  // In the trash the message goes for good.
  body = GetMessageAction("Delete", "KX000000.MSG", "Trash");
  // Deleting in the Trash folder removes the file, and the trash's other message is kept.
  EXPECT_EQ(FilesIn(mail_ + "TRASH.KX"), std::vector<std::string>{"KX000001.MSG"});
}

TEST_F(RoutingTest, ReadStepsWithoutAMessageReturnToTheListWithTheirNotes) {
  WriteMail("KX000000.MSG", Message("only"));
  struct Case {
    const char* action;
    const char* message;
    const char* note;
  };
  // Each case names a step that has no message to show: a missing name, Prev from the only
  // message, and Next from it.
  const Case cases[] = {
      {"Read", "KX000007.MSG", "The message you just tried to read is no longer in the mailbox!"},
      {"Prev", "KX000000.MSG",
       "There are no more messages before that one so you were taken back to this page"},
      {"Next", "KX000000.MSG", "That was the last message so you were taken back to this page"},
  };
  for (const Case& c : cases) {
    const std::string body = GetMessageAction(c.action, c.message);
    EXPECT_EQ(body.rfind(kListMark, 0), 0u) << c.action << ": " << body;
    EXPECT_NE(body.find(c.note), std::string::npos) << c.action << ": " << body;
  }
  // The action spelled in lower case still reads the message, and none of the steps above removed
  // anything.
  const std::string body = GetMessageAction("read", "KX000000.MSG");
  EXPECT_EQ(body.rfind(kReadMark, 0), 0u) << body;
  EXPECT_EQ(FilesIn(mail_), std::vector<std::string>{"KX000000.MSG"});
}

TEST_F(RoutingTest, ReadConfirmationIsQueuedAndNoted) {
  WriteMail("KX000000.MSG",
            "From: sender@example.com\r\nTo: alice@example.com\r\nSubject: Hello\r\n"
            "X-Confirm-Reading-To: sender@example.com\r\n\r\nBody\r\n");
  WriteMail("KX000001.MSG", Message("no confirmation asked"));
  const std::string raw = server_->halvend_dir() + "RAW/";

  // The confirmation is queued and then the read page is written again with the note.
  std::string body = GetMessageAction("ConfR", "KX000000.MSG");
  EXPECT_EQ(body.rfind(kReadMark, 0), 0u) << body;
  EXPECT_NE(body.find("Confirmation Sent"), std::string::npos) << body;
  // Exactly one file is queued.
  ASSERT_EQ(FilesIn(raw), std::vector<std::string>{"KX000000.RAW"});
  const std::string queued = ReadWholeFile(raw + "KX000000.RAW");
  EXPECT_EQ(queued.rfind("From <alice@example.com>\r\nTo <sender@example.com>\r\n", 0), 0u)
      << queued;

  body = GetMessageAction("ConfR", "KX000001.MSG");
  EXPECT_NE(body.find("Error: Could Not Confirm Message"), std::string::npos) << body;
  // A name that climbs out of the folder is treated as a missing message: the list page comes
  // back, and nothing more is queued.
  body = GetMessageAction("ConfR", "../alice/KX000000.MSG");
  EXPECT_EQ(body.rfind(kListMark, 0), 0u) << body;
  EXPECT_EQ(FilesIn(raw), std::vector<std::string>{"KX000000.RAW"});
}

TEST_F(RoutingTest, FolderFormIsTheTemplateWithTheFormAtItsMarker) {
  const std::string query_text = "id=1&Action=List&Message=&PopUserName=alice&PopPassword=secret";
  const std::string body = GetLink(
      "/!Fld.Kxp", "id=1&Action=CrFld&Message=&PopUserName=alice&PopPassword=secret&Folder=");
  // The back link's query is enciphered without removing its line breaks, as the page writes it,
  // while the hidden credentials use the "$" form of Hidden. The Folder value is empty, for the
  // Inbox.
  const std::string expected =
      "<p>Top</p>\n"
      "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n"
      "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"><A href=\"!Message.Kxp?" +
      EncodeCredential(query_text + "&Folder=", kBuiltInCipherKey) +
      "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back!</Font></a></Td>\n"
      "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
      "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>"
      "</Table><Br>"
      "<Form EncType=\"multipart/form-data\" Action=\"!Fld.Kxp\" Method=\"Post\">\n"
      "<Input Type=\"hidden\" Name=\"EncUserName\" Value=\"" +
      Hidden("alice") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"EncPassword\" Value=\"" +
      Hidden("secret") +
      "\">\n"
      "<Input Type=\"hidden\" Name=\"Folder\" Value=\"\">\n"
      "<Center><Table Border=0 CellPadding=0 CellSpacing=8>\n"
      "<Tr><Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\">New Folder Name (8 chars max - "
      "no spaces)</Font></Td><Td><Font Size=1 Face=\"MS Sans Serif\"><Input Type=\"Text\" "
      "Size=\"8\" Name=\"NewFld\"></Font></Td></Tr>\n"
      "</Table></Center><Br>\n"
      "<Center><Input Type=\"Image\" Src=\"Create.gif\" Name=\"Create\"></Center>\n"
      "</Form><p>Bottom</p>\n";
  EXPECT_EQ(body, expected);
}

TEST_F(RoutingTest, FolderFormCarriesTheCurrentFolderEscaped) {
  // A folder value may hold characters that would end the attribute.
  const std::string body =
      GetLink("/!Fld.Kxp",
              "id=1&Action=CrFld&Message=&PopUserName=alice&PopPassword=secret&Folder=a\"b<c>.x");
  // The folder's extension ".x" is replaced by ".KX/", and the quote and angle brackets are
  // written as entities, so the value cannot end the attribute.
  EXPECT_NE(body.find("Name=\"Folder\" Value=\"a&quot;b&lt;c&gt;.KX/\">"), std::string::npos)
      << body;
}

TEST_F(RoutingTest, FolderFormWithoutItsTemplateNamesTheMissingTemplate) {
  stdfs::remove(cgi_ + "Folder.htm");
  // As with the other pages, the 404 body names the missing template in capitals.
  EXPECT_EQ(GetLink("/!Fld.Kxp",
                    "id=1&Action=CrFld&Message=&PopUserName=alice&PopPassword=secret&Folder="),
            "HTTP/1.0 404 FOLDER.HTM resource not found\n");
}

TEST_F(RoutingTest, CreatedFolderNamesAreCleaned) {
  struct Case {
    const char* typed;
    const char* directory;  // created under the mail directory
  };
  // Spaces and backslashes are removed, leading dots are dropped, and the last extension is
  // replaced by ".KX". Names longer than the eight characters the form mentions are not cut.
  const Case cases[] = {
      {"Work", "Work.KX"},
      {" My Box.old ", "MyBox.KX"},
      {"...hidden", "hidden.KX"},
      // Leading dots go first, so a lone extension is what is left.
      {".old", "old.KX"},
      {"two words here", "twowordshere.KX"},
      {"back\\slash", "backslash.KX"},
      {"dots.in.name", "dots.in.KX"},
      {"LongerThanEight", "LongerThanEight.KX"},
  };
  // Every case must answer with the list page and the "created" note, and the directory must exist
  // afterwards.
  for (const Case& c : cases) {
    const std::string body = PostCreateFolder("alice", "secret", c.typed);
    EXPECT_EQ(body.rfind(kListMark, 0), 0u) << c.typed << ": " << body;
    EXPECT_NE(body.find("Mail folder created."), std::string::npos) << c.typed << ": " << body;
    EXPECT_TRUE(stdfs::is_directory(mail_ + c.directory)) << c.typed;
  }
}

TEST_F(RoutingTest, FolderNamesThatAreEmptyOrLeaveTheMailDirectoryAreRefused) {
  // A name that is empty, made only of spaces or dots, or that holds "/", ":" or "..", is refused.
  for (const char* typed : {"", "   ", "...", "a/b", "C:x", "a..b.c", "../../escape.x"}) {
    const std::string body = PostCreateFolder("alice", "secret", typed);
    EXPECT_NE(body.find("Can't create mail folder."), std::string::npos) << typed << ": " << body;
  }
  std::vector<std::string> directories;
  for (const auto& entry : stdfs::directory_iterator(mail_))
    directories.push_back(entry.path().filename().string());
  std::sort(directories.begin(), directories.end());
  // The mail directory ends up holding just these three entries, and none of them was made from a
  // typed name.
  EXPECT_EQ(directories, (std::vector<std::string>{"ATTACH.KX", "SENT.KX", "TRASH.KX"}));
  EXPECT_FALSE(stdfs::exists(files_.path() + "escape.KX"));
}

TEST_F(RoutingTest, ExistingFolderIsNotCreatedAgainInAnyLetterCase) {
  // The first Work succeeds; every later spelling of it, in any letter case, is refused.
  EXPECT_NE(PostCreateFolder("alice", "secret", "Work").find("Mail folder created."),
            std::string::npos);
  EXPECT_NE(PostCreateFolder("alice", "secret", "Work").find("Can't create mail folder."),
            std::string::npos);
  EXPECT_NE(PostCreateFolder("alice", "secret", "WORK").find("Can't create mail folder."),
            std::string::npos);
  // "trash" matches the existing TRASH.KX, so an existing folder made by the server counts too.
  EXPECT_NE(PostCreateFolder("alice", "secret", "trash").find("Can't create mail folder."),
            std::string::npos);
  // No second directory appears under the upper-case spelling.
  EXPECT_FALSE(stdfs::exists(mail_ + "WORK.KX"));
}

TEST_F(RoutingTest, CreatingAFolderNeedsTheRight) {
  // Bob's password is right, yet without the right to create folders the post gets the no-access
  // page and no directory is made.
  EXPECT_EQ(PostCreateFolder("bob", "bobpass", "Work"), kNoAccessText);
  EXPECT_FALSE(stdfs::exists(files_.path() + "mail/bob/Work.KX"));
  // The form itself is only a page and is offered all the same.
  EXPECT_NE(GetLink("/!Fld.Kxp", "id=1&Action=CrFld&Message=&PopUserName=bob&PopPassword=bobpass")
                .find("Name=\"NewFld\""),
            std::string::npos);
}

}  // namespace
}  // namespace korvex::testing
