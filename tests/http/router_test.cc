/*
 * Checks Route, which takes the header lines, the CgiBin directory and a cipher key. It returns a
 * RouteDecision of kind action, attachment, static file or error, and fills a RoutedRequest. For
 * an enciphered query it also writes the form text. SetUp builds a CgiBin tree with symlinks that
 * point outside it, inside it and to its parent, so the tests can check that static paths stay
 * within CgiBin.
 */
#include "http/router.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "content/cipher.h"
#include "http/response_writer.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;
using Kind = RouteDecision::Kind;

constexpr char kKey[] = "test-key";

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Korvex.ini sits beside CgiBin, not in it, and the path cases try to reach it.
    home_.Write("Korvex.ini", "[Ports]\r\nWWW=8082\r\n");
    home_.Write("CgiBin/index.htm", "<html></html>");
    home_.Write("CgiBin/sub dir/a b.txt", "spaced");
    home_.Write("CgiBin/images/logo.gif", "GIF89a");
    // "outside" leads to a file beyond CgiBin, "inside.gif" to a file within it, and "up" to the
    // home directory.
    ASSERT_EQ(symlink((home_.path() + "Korvex.ini").c_str(), (cgi_bin_ + "outside").c_str()), 0);
    ASSERT_EQ(symlink((cgi_bin_ + "images/logo.gif").c_str(), (cgi_bin_ + "inside.gif").c_str()),
              0);
    ASSERT_EQ(symlink(home_.path().c_str(), (cgi_bin_ + "up").c_str()), 0);
  }

  RouteDecision RouteLine(const std::string& request_line) {
    // Setting a known value shows whether Route wrote the form text.
    form_data_ = "untouched";
    return Route({request_line, "Host: example"}, cgi_bin_, kKey, &form_data_, &request_);
  }

  TempDir home_;
  std::string cgi_bin_ = home_.path() + "CgiBin/";
  std::string form_data_;
  RoutedRequest request_;
};

TEST_F(RouterTest, MethodsAndActionNames) {
  struct Case {
    const char* line;
    Kind kind;
    Action action;
    std::string_view error;
  };
  // Methods and action names match in any case. An unknown "!" name is "not via GET" for GET and
  // "not found" for POST. POST to a static file is not found, other methods are not supported, and
  // "!Attach.Kxp/" gives an attachment.
  const Case cases[] = {
      {"GET / HTTP/1.0", Kind::kAction, Action::kLogon, ""},
      {"GET /!message.kxp HTTP/1.0", Kind::kAction, Action::kMessage, ""},
      {"GET /!Logoff.Kxp HTTP/1.0", Kind::kAction, Action::kLogoff, ""},
      {"POST /!COMPOSE.KXP HTTP/1.0", Kind::kAction, Action::kCompose, ""},
      {"POST /!Fld.Kxp HTTP/1.0", Kind::kAction, Action::kFld, ""},
      {"get /!Account.Kxp HTTP/1.0", Kind::kAction, Action::kAccount, ""},
      {"GET /!Unknown.Kxp HTTP/1.0", Kind::kError, Action::kNone, kTextNotViaGet},
      {"POST /!Unknown.Kxp HTTP/1.0", Kind::kError, Action::kNone, kTextNotFound},
      {"POST /index.htm HTTP/1.0", Kind::kError, Action::kNone, kTextNotFound},
      {"HEAD /index.htm HTTP/1.0", Kind::kError, Action::kNone, kTextMethodNotSupported},
      {"DELETE /index.htm HTTP/1.0", Kind::kError, Action::kNone, kTextMethodNotSupported},
      {"BREW /index.htm HTTP/1.0", Kind::kError, Action::kNone, kTextMethodNotSupported},
      {"GET /!Attach.Kxp/report.doc HTTP/1.0", Kind::kAttachment, Action::kNone, ""},
      {"GET /index.htm HTTP/1.0", Kind::kStaticFile, Action::kNone, ""},
  };
  for (const Case& c : cases) {
    const RouteDecision decision = RouteLine(c.line);
    EXPECT_EQ(decision.kind, c.kind) << c.line;
    EXPECT_EQ(decision.action, c.action) << c.line;
    EXPECT_EQ(decision.error_text, c.error) << c.line;
  }
}

TEST_F(RouterTest, NoHeaderLinesIsNotUnderstood) {
  // With no header lines at all there is no request line, so the request is bad.
  const RouteDecision decision = Route({}, cgi_bin_, kKey, &form_data_, &request_);
  EXPECT_EQ(decision.kind, Kind::kError);
  EXPECT_EQ(decision.error_text, kTextBadRequest);
}

TEST_F(RouterTest, RootIsTheLogonPage) {
  RouteLine("GET / HTTP/1.0");
  // The root path is stored with a backslash as "\!Logon.Kxp", and the response file is that name
  // inside CgiBin.
  EXPECT_EQ(request_.line.path, "\\!Logon.Kxp");
  EXPECT_EQ(request_.response_file, cgi_bin_ + "!Logon.Kxp");
  EXPECT_EQ(request_.line.method, kMethodGet);
  EXPECT_EQ(request_.line.tokens, (std::vector<std::string>{"GET", "/", "HTTP/1.0"}));
}

TEST_F(RouterTest, QueryIsDecipheredIntoTheFormText) {
  const std::string query = "id=1&Action=Read&PopUserName=bob&Folder=";
  // The query is enciphered with kKey, and Route must decipher it back to the same text.
  RouteLine("GET /!Message.Kxp?" + EncodeCredential(query, kKey) + " HTTP/1.0");
  EXPECT_EQ(form_data_, query);
  EXPECT_EQ(request_.line.path, "\\!Message.Kxp");
  // Without a query the form text is left alone.
  RouteLine("GET /!Message.Kxp HTTP/1.0");
  EXPECT_EQ(form_data_, "untouched");
}

TEST_F(RouterTest, StaticPathsAreDecodedAndConfinedToCgiBin) {
  struct Case {
    const char* path;
    const char* file;  // relative to CgiBin; null: not found
  };
  // Only the first five cases resolve. The rest try "..", encoded or backslash separators,
  // absolute or drive paths, device names, an encoded NUL, a directory, or a symlink out of
  // CgiBin.
  const Case cases[] = {
      {"/index.htm", "index.htm"},
      {"/INDEX.HTM", "index.htm"},
      {"/sub%20dir/a+b.txt", "sub dir/a b.txt"},
      {"/images/logo.gif", "images/logo.gif"},
      {"/inside.gif", "images/logo.gif"},
      {"/missing.gif", nullptr},
      {"/images", nullptr},
      {"/../Korvex.ini", nullptr},
      {"/%2e%2e/Korvex.ini", nullptr},
      {"/%2E%2E%2FKorvex.ini", nullptr},
      {"/images/../../Korvex.ini", nullptr},
      {"/images/..%5c..%5cKorvex.ini", nullptr},
      {"/..\\Korvex.ini", nullptr},
      {"//etc/passwd", nullptr},
      {"/%2fetc/passwd", nullptr},
      {"/%5cetc/passwd", nullptr},
      {"/C:/Korvex.ini", nullptr},
      {"/C%3a%5cKorvex.ini", nullptr},
      {"/con", nullptr},
      {"/NUL.txt", nullptr},
      {"/images/LPT1.gif", nullptr},
      {"/index.htm%00.gif", nullptr},
      {"/outside", nullptr},
      {"/up/Korvex.ini", nullptr},
  };
  for (const Case& c : cases) {
    const RouteDecision decision = RouteLine(std::string("GET ") + c.path + " HTTP/1.0");
    if (c.file == nullptr) {
      EXPECT_EQ(decision.kind, Kind::kError) << c.path;
      EXPECT_EQ(decision.error_text, kTextNotFound) << c.path;
    } else {
      EXPECT_EQ(decision.kind, Kind::kStaticFile) << c.path;
      // decision.file is the resolved path, so the root goes through realpath too; "/inside.gif"
      // resolves to images/logo.gif.
      char* root = realpath(cgi_bin_.c_str(), nullptr);
      EXPECT_EQ(decision.file, std::string(root) + "/" + c.file) << c.path;
      free(root);
    }
  }
}

TEST_F(RouterTest, ActionNameIsTheLastComponentAfterTheBang) {
  // The name after the last separator must start with "!" and match an action exactly, so
  // "Messages" and a name without "!" give kNone.
  EXPECT_EQ(ActionOf("\\!Message.Kxp"), Action::kMessage);
  EXPECT_EQ(ActionOf("\\dir\\!addrbook.kxp"), Action::kAddrBook);
  EXPECT_EQ(ActionOf("\\!x/CommResp.Kxp"), Action::kCommResp);
  EXPECT_EQ(ActionOf("\\Message.Kxp"), Action::kNone);
  EXPECT_EQ(ActionOf("\\!Messages.Kxp"), Action::kNone);
}

}  // namespace
}  // namespace korvex
