// The message list of the real server, seen from a browser's side: which
// files of a folder it lists and how it shows them (lock files, empty files,
// sizes, the Sent folder's columns, encrypted messages), the buttons and
// folder selector, select all, the note line, and the escaping of values
// that come from messages, the user list and the request. The server runs
// against a temporary installation whose resource directory holds a small
// list template, so that the generated block can be cut out and read.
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

constexpr char kPageTop[] = "<!-- list -->\r\n";
constexpr char kPageEnd[] = "<!-- end -->\r\n\r\n";

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

std::string Hidden(std::string_view text) {
  std::string value = EncodeCredential(text, kBuiltInCipherKey);
  for (char& c : value) {
    if (c == '=')
      c = '$';
  }
  return value;
}

// A message of exactly `size` bytes: `headers`, an empty line, a body of
// "x" filling the rest.
std::string MessageOfSize(std::string_view headers, std::size_t size) {
  std::string text = std::string(headers) + "\r\n";
  text.append(size - text.size(), 'x');
  return text;
}

std::string Message(std::string_view from, std::string_view to, std::string_view subject) {
  return "From: " + std::string(from) + "\r\nTo: " + std::string(to) +
         "\r\nSubject: " + std::string(subject) +
         "\r\nDate: Tue, 10 Feb 2026 08:00:00 +0000\r\n\r\nHello\r\n";
}

// The checkbox of message `name` as a row writes it.
std::string CheckBox(std::string_view name, bool checked) {
  return "<Td><Input Type=\"CheckBox\" Name=\"Selection\" Value=\"" + std::string(name) +
         (checked ? "\" Checked></Td>" : "\"></Td>");
}

// The message rows' checkboxes of a block, in order.
std::vector<std::string> ListedNames(const std::string& block) {
  constexpr std::string_view kHead = "Name=\"Selection\" Value=\"";
  std::vector<std::string> names;
  for (std::size_t at = block.find(kHead); at != std::string::npos;
       at = block.find(kHead, at + 1)) {
    const std::size_t start = at + kHead.size();
    names.push_back(block.substr(start, block.find('"', start) - start));
  }
  return names;
}

// The message rows of a block, each from its opening tag on.
std::vector<std::string> Rows(const std::string& block) {
  constexpr std::string_view kRowHead = "<Tr bgcolor=\"#eeeecc\">";
  std::vector<std::string> rows;
  for (std::size_t at = block.find(kRowHead); at != std::string::npos;) {
    const std::size_t next = block.find(kRowHead, at + 1);
    const std::size_t end = next != std::string::npos ? next : block.find("</Table><Br>", at);
    rows.push_back(block.substr(at, end - at));
    at = next;
  }
  return rows;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class MessageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cgi_ = files_.path() + "cgi/";
    mail_ = files_.path() + "mail/alice/";
    files_.Write("cgi/Messages.htm", std::string("<!-- list -->\r\n$KORVEX$\r\n<!-- end -->\r\n"));
    files_.Write("cgi/NoAccess.htm", "no access\r\n");
    stdfs::create_directories(mail_);

    ServerConfig config;
    config.korvex_ini = {{"Directories", "CgiBin", cgi_},
                         {"DefaultRights", "CreateFolders", "Yes"},
                         {"DefaultRights", "EditGlobalAddresses", "No"},
                         {"DefaultRights", "EditPersonalAddresses", "No"},
                         {"DefaultRights", "EditGlobalResponses", "Yes"},
                         {"DefaultRights", "EditPersonalResponses", "No"},
                         {"DefaultRights", "AllowChanges", "No"}};
    config.halvend_files = {{"USERLIST.DAT", MakeRecord({.mailbox = "alice",
                                                         .real_name = "Alice <Admin>",
                                                         .mail_directory = mail_,
                                                         .pop_name = "alice",
                                                         .password = "secret"}) +
                                                 "\r\n"}};
    server_ = std::make_unique<ServerProcess>(std::move(config));
    ASSERT_EQ(server_->Start(), StartResult::kListening) << server_->StderrText();
  }

  // Sends `request`; returns the generated block of the list page that
  // answers it, or a failure text.
  std::string Exchange(const std::string& request) {
    RawClient client;
    EXPECT_TRUE(client.Connect(server_->port())) << client.error();
    EXPECT_TRUE(client.Send(request));
    const RawClient::Received received = client.ReadUntilClose();
    EXPECT_TRUE(received.closed);
    const std::size_t end = received.data.find("\r\n\r\n");
    if (end == std::string::npos)
      return "no header block: " + received.data;
    const std::string body = received.data.substr(end + 4);
    const std::string top(kPageTop);
    const std::string tail(kPageEnd);
    if (!body.starts_with(top) || !body.ends_with(tail) || body.size() < top.size() + tail.size())
      return "not a list page: " + body;
    return body.substr(top.size(), body.size() - top.size() - tail.size());
  }

  // The Refresh link of the list of `folder`, as a browser follows it.
  std::string List(std::string_view folder = "") {
    const std::string query =
        "id=1&Action=List&Message=&PopUserName=alice&PopPassword=secret&Folder=" +
        std::string(folder);
    return Exchange("GET /!Message.Kxp?" +
                    WithoutLineBreaks(EncodeCredential(query, kBuiltInCipherKey)) +
                    " HTTP/1.0\r\n\r\n");
  }

  std::string Post(std::string_view path, const Fields& fields) {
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

  // The list form posted with `button` pressed and `drop_down` chosen.
  std::string PostListForm(std::string_view drop_down, std::string_view button) {
    return Post("/!Message.Kxp", {{"EncUserName", Hidden("alice")},
                                  {"EncPassword", Hidden("secret")},
                                  {"FolderX", ""},
                                  {"id", "1"},
                                  {"Folder", std::string(drop_down)},
                                  {std::string(button) + ".x", "5"},
                                  {std::string(button) + ".y", "6"}});
  }

  void WriteMail(std::string_view relative, std::string_view contents) {
    files_.Write("mail/alice/" + std::string(relative), contents);
  }

  TempDir files_;
  std::string cgi_;
  std::string mail_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(MessageListTest, ListsNonEmptyUnlockedFilesInNameOrderWithSizesInThousands) {
  WriteMail("KX000002.MSG", MessageOfSize("Subject: thousand\r\n", 1000));
  WriteMail("KX000001.MSG", MessageOfSize("Subject: almost\r\n", 999));
  WriteMail("KX000010.MSG", MessageOfSize("Subject: big\r\n", 12345));
  // Being delivered: its lock file is there.
  WriteMail("KX000003.MSG", MessageOfSize("Subject: locked\r\n", 500));
  WriteMail("KX000003.LCK", "");
  WriteMail("KX000004.MSG", "");
  WriteMail("KX000005.MRK", "marker");
  stdfs::create_directories(mail_ + "NOTMAIL");

  const std::string block = List();
  EXPECT_EQ(ListedNames(block),
            (std::vector<std::string>{"KX000001.MSG", "KX000002.MSG", "KX000010.MSG"}));
  EXPECT_TRUE(Has(block, "INBOX - <b>Alice &lt;Admin&gt;</b> - 3 Messages</Font></Td>")) << block;
  const std::vector<std::string> rows = Rows(block);
  ASSERT_EQ(rows.size(), 3u) << block;
  const std::string size_cell =
      "<td align=\"Right\" width=\"5%\"><Font Size=1 Face=\"MS Sans Serif\">";
  const char* sizes[] = {"0k", "1k", "12k"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i].ends_with(size_cell + sizes[i] + "</Font></td>\n</tr>\n")) << rows[i];
  }
  EXPECT_FALSE(Has(block, "locked"));

  // Once delivered, the locked message is listed too.
  stdfs::remove(mail_ + "KX000003.LCK");
  EXPECT_EQ(ListedNames(List()), (std::vector<std::string>{"KX000001.MSG", "KX000002.MSG",
                                                           "KX000003.MSG", "KX000010.MSG"}));
}

TEST_F(MessageListTest, EmptyFolderHasNoTableAndOnlyTheFolderButtons) {
  stdfs::create_directories(mail_ + "WORK.KX");
  WriteMail("WORK.KX/KX000001.MSG", "");

  const std::string block = List("Work");
  EXPECT_TRUE(Has(block, "WORK - <b>Alice &lt;Admin&gt;</b> - 0 Messages</Font></Td>")) << block;
  for (const char* absent : {"<Center><Table", "Selection", "SelAll", "Deletem.gif", "MvFolder",
                             "Create A New Mail Folder"})
    EXPECT_FALSE(Has(block, absent)) << absent;
  EXPECT_TRUE(block.ends_with(
      "<Table Border=0 Width=\"100%\" CellSpacing=0 CellPadding=3>"
      "<Tr><Td Width=\"25%\"><Input Type=\"Image\" Src=\"ChFolder.gif\" Name=\"Chfolder\"></Td>\n"
      "<Td Align=\"right\"><Font Size=1 Face=\"MS Sans Serif\"><b>Available "
      "Folders:</b></Font></Td>"
      "<Td><Font Size=1 Face=\"MS Sans Serif\"><Select Name=\"Folder\">\n"
      "<Option>Inbox</Option><Option>Sent</Option><Option>Trash</Option>"
      "<Option Selected>Work</Option>"
      "</Select></Font></Td>\n"
      "</Tr></Table></Center></Form>\n"))
      << block;
}

TEST_F(MessageListTest, SentFolderShowsRecipientsAndOtherFoldersAuthors) {
  WriteMail("SENT.KX/KX000000.MSG", Message("alice@example.com", "bob@example.com", "To Bob"));
  WriteMail("KX000000.MSG", Message("Carol <carol@example.com>", "alice@example.com", "From C"));
  const std::string heading =
      "<Th Align=\"left\"><Font Color=\"#ffffff\" Size=1 Face=\"MS Sans Serif\">";
  const std::string person = "<td width=\"20%\"><Font Size=1 Face=\"MS Sans Serif\">";

  const std::string sent = List("SENT.KX");
  EXPECT_TRUE(Has(sent, heading + "To</Font></Th>\n")) << sent;
  EXPECT_FALSE(Has(sent, "Author"));
  EXPECT_TRUE(Has(sent, person + "bob@example.com</font></td>\n")) << sent;
  EXPECT_TRUE(Has(sent, "<Option Selected>Sent</Option>")) << sent;
  EXPECT_TRUE(Has(sent, "<td width=\"8%\"><Font Size=1 Face=\"MS Sans Serif\">Feb, 10</Font>"));

  const std::string inbox = List();
  EXPECT_TRUE(Has(inbox, heading + "Author</Font></Th>\n")) << inbox;
  EXPECT_TRUE(Has(inbox, person + "carol@example.com</font></td>\n")) << inbox;
}

TEST_F(MessageListTest, SelectAllChecksEveryMessageOfTheChosenFolder) {
  WriteMail("KX000000.MSG", Message("a@example.com", "alice@example.com", "inbox one"));
  WriteMail("TRASH.KX/KX000000.MSG", Message("a@example.com", "alice@example.com", "gone 1"));
  WriteMail("TRASH.KX/KX000001.MSG", Message("a@example.com", "alice@example.com", "gone 2"));

  const std::string selected = PostListForm("Trash", "SelAll");
  EXPECT_TRUE(Has(selected, CheckBox("KX000000.MSG", true))) << selected;
  EXPECT_TRUE(Has(selected, CheckBox("KX000001.MSG", true))) << selected;
  EXPECT_EQ(CountOccurrences(selected, "Name=\"Selection\""), 2) << selected;
  EXPECT_TRUE(Has(selected, "TRASH - <b>")) << selected;

  // Changing folder lists the drop-down's folder with nothing selected.
  const std::string changed = PostListForm("Inbox", "Chfolder");
  EXPECT_EQ(ListedNames(changed), std::vector<std::string>{"KX000000.MSG"});
  EXPECT_TRUE(Has(changed, CheckBox("KX000000.MSG", false))) << changed;
}

TEST_F(MessageListTest, FolderSelectorOffersMailFoldersAndCreationOnlyInTheInbox) {
  for (const char* folder : {"PROJECTS.KX", "old.kx", "NOTES"})
    stdfs::create_directories(mail_ + folder);
  WriteMail("README.KX.TXT", "a file whose name holds .KX");

  const std::string inbox = List("inbox");
  // The fixed folders were made by the first request; ATTACH.KX is never
  // offered, and every other name holding ".KX" is, in the order of the
  // listing (by byte value, so lower case comes last), title-cased and cut
  // at its last ".".
  EXPECT_TRUE(Has(inbox,
                  "<Select Name=\"Folder\">\n<Option>Inbox</Option><Option>Projects</Option>"
                  "<Option>Readme.kx</Option><Option>Sent</Option><Option>Trash</Option>"
                  "<Option>Old</Option></Select>"))
      << inbox;
  EXPECT_TRUE(Has(inbox, "Create A New Mail Folder")) << inbox;
  EXPECT_FALSE(Has(List("Projects"), "Create A New Mail Folder"));

  // A folder made from the list's link shows up with the note on top.
  const std::string created = Post("/!Fld.Kxp", {{"EncUserName", Hidden("alice")},
                                                 {"EncPassword", Hidden("secret")},
                                                 {"Folder", ""},
                                                 {"NewFld", "Family"},
                                                 {"Create.x", "1"},
                                                 {"Create.y", "1"}});
  EXPECT_TRUE(
      created.starts_with("<Center><Font Size=1 Face=\"MS Sans Serif\">Mail folder "
                          "created.</Center></Font><Br><Form EncType="))
      << created;
  EXPECT_TRUE(Has(created, "<Option>Family</Option>")) << created;
  EXPECT_FALSE(List().starts_with("<Center>"));
}

TEST_F(MessageListTest, EncryptedMessageShowsTheLockAndItsDecipheredHeaders) {
  const std::string plain = Message("eve@example.com", "alice@example.com", "Sealed");
  WriteMail("KX000001.MSG",
            "Encrypted By Halvend\r\n" + EncodeCredential(plain, kBuiltInCipherKey) + "\r\n");
  WriteMail("KX000002.MSG", plain);

  const std::vector<std::string> rows = Rows(List());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(Has(rows[0], "</Td><Td><Image Src=\"lock.gif\"></td>\n")) << rows[0];
  EXPECT_TRUE(Has(rows[1], "</Td><Td><Image Src=\"letter.gif\"></td>\n")) << rows[1];
  for (const std::string& row : rows) {
    EXPECT_TRUE(Has(row, ">Sealed</Font></a></td>\n")) << row;
    EXPECT_TRUE(Has(row, ">eve@example.com</font></td>\n")) << row;
  }
}

TEST_F(MessageListTest, ValuesFromMessagesAndRequestsAreEscaped) {
  WriteMail("KX000001.MSG", Message("\"Mallory\" onmouseover=\"x\"", "alice@example.com",
                                    "Hi <script>alert(1)</script>"));
  WriteMail("KX\"><B>.MSG", Message("a@example.com", "alice@example.com", "odd name"));

  const std::string block = List();
  EXPECT_FALSE(Has(block, "<script")) << block;
  EXPECT_FALSE(Has(block, "<B>")) << block;
  // The subject is what lies inside its angle brackets, escaped; the
  // author stays content, where a double quote is harmless.
  EXPECT_TRUE(Has(block,
                  "\"><Font Size=1 Face=\"MS Sans Serif\">script&gt;alert(1)&lt;/script"
                  "</Font></a></td>\n"))
      << block;
  EXPECT_TRUE(
      Has(block, "<Font Size=1 Face=\"MS Sans Serif\">\"Mallory\" onmouseover=\"x\"</font>"))
      << block;
  EXPECT_TRUE(Has(block, CheckBox("KX&quot;&gt;&lt;B&gt;.MSG", false))) << block;

  // A folder value from the request, in the hidden field and the title.
  const std::string folder = List("x\"><i>");
  EXPECT_TRUE(Has(folder, "Name=\"FolderX\" Value=\"x&quot;&gt;&lt;i&gt;.KX/\">\n")) << folder;
  EXPECT_TRUE(Has(folder, "<Font Size=1 Face=\"MS Sans Serif\">X\"&gt;&lt;I&gt; - <b>")) << folder;
  EXPECT_FALSE(Has(folder, "<i>"));
}

}  // namespace
}  // namespace korvex::testing
