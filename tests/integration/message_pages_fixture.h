// The fixture of the message page tests (read, source, print, attachment
// download): the real server against a temporary installation with one
// account, alice (password "secret"), whose mail directory the tests fill,
// and a resource directory whose templates frame the generated block
// between two marker lines so that it can be cut out and compared.
//
// Requests are sent the way a browser follows the pages' links: the plain
// query enciphered with the built-in key, its line breaks dropped.
#ifndef KORVEX_TESTS_INTEGRATION_MESSAGE_PAGES_FIXTURE_H_
#define KORVEX_TESTS_INTEGRATION_MESSAGE_PAGES_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "content/cipher.h"
#include "store/user_list_test_util.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace korvex::testing {

// The lines that frame the generated block in every template here.
inline constexpr std::string_view kBlockTop = "<!-- top -->\r\n";
inline constexpr std::string_view kBlockEnd = "<!-- end -->\r\n\r\n";

inline std::string WithoutLineBreaks(std::string text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
  return text;
}

inline bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The plain query of a link: `action_part` between the slot number and the
// credentials, as the pages write it.
inline std::string PlainQuery(int slot, std::string_view action_part,
                              std::string_view folder = "") {
  return "id=" + std::to_string(slot) + std::string(action_part) +
         "&PopUserName=alice&PopPassword=secret&Folder=" + std::string(folder);
}

// The query as a page writes it after "?": enciphered, line breaks kept.
inline std::string EncipheredQuery(int slot, std::string_view action_part,
                                   std::string_view folder = "") {
  return EncodeCredential(PlainQuery(slot, action_part, folder), kBuiltInCipherKey);
}

// One answer, split at the end of its header block.
struct Answer {
  std::string head;  // up to and including the empty line
  std::string body;
};

class MessagePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_ = files_.path() + "mail/alice/";
    const std::string frame = std::string(kBlockTop) + "$KORVEX$\r\n<!-- end -->\r\n";
    for (const char* name : {"ReadMsg.htm", "NewMsg.htm", "Messages.htm"})
      files_.Write(std::string("cgi/") + name, frame);
    files_.Write("cgi/NoAccess.htm", "no access\r\n");
    std::filesystem::create_directories(mail_);

    ServerConfig config;
    config.korvex_ini = {{"Directories", "CgiBin", files_.path() + "cgi/"}};
    config.halvend_files = {{"USERLIST.DAT", MakeRecord({.mailbox = "alice",
                                                         .real_name = "Alice",
                                                         .mail_directory = mail_,
                                                         .pop_name = "alice",
                                                         .password = "secret"}) +
                                                 "\r\n"}};
    server_ = std::make_unique<ServerProcess>(std::move(config));
    ASSERT_EQ(server_->Start(), StartResult::kListening) << server_->StderrText();
  }

  // Writes a file of the account's mail directory ("KX000001.MSG",
  // "WORK.KX/KX000001.MSG").
  void WriteMail(std::string_view relative, std::string_view contents) {
    files_.Write("mail/alice/" + std::string(relative), contents);
  }

  Answer Exchange(const std::string& request) {
    RawClient client;
    EXPECT_TRUE(client.Connect(server_->port())) << client.error();
    EXPECT_TRUE(client.Send(request));
    const RawClient::Received received = client.ReadUntilClose();
    EXPECT_TRUE(received.closed);
    const std::size_t end = received.data.find("\r\n\r\n");
    if (end == std::string::npos)
      return {received.data, ""};
    return {received.data.substr(0, end + 4), received.data.substr(end + 4)};
  }

  // GET `path` with the enciphered `plain_query`.
  Answer Get(std::string_view path, std::string_view plain_query) {
    return Exchange("GET " + std::string(path) + "?" +
                    WithoutLineBreaks(EncodeCredential(plain_query, kBuiltInCipherKey)) +
                    " HTTP/1.0\r\n\r\n");
  }

  // GET "!Message.Kxp" for `action_part` ("&Action=Read&Message=X").
  Answer Message(std::string_view action_part, std::string_view folder = "") {
    return Get("/!Message.Kxp", PlainQuery(1, action_part, folder));
  }

  // The generated block of a page framed by a template here, or a text
  // that says what came instead.
  static std::string Block(const Answer& answer) {
    const std::string& body = answer.body;
    if (!body.starts_with(kBlockTop) || !body.ends_with(kBlockEnd) ||
        body.size() < kBlockTop.size() + kBlockEnd.size())
      return "not a framed page: " + answer.head + body;
    return body.substr(kBlockTop.size(), body.size() - kBlockTop.size() - kBlockEnd.size());
  }

  // The slot number a page's first "!Message.Kxp" link carries; -1 when it
  // has none.
  static int SlotOf(std::string_view block) {
    constexpr std::string_view kLink = "!Message.Kxp?";
    const std::size_t at = block.find(kLink);
    if (at == std::string_view::npos)
      return -1;
    const std::size_t start = at + kLink.size();
    const std::string query = DecodeCredential(
        WithoutLineBreaks(std::string(block.substr(start, block.find('"', start) - start))),
        kBuiltInCipherKey);
    if (!query.starts_with("id="))
      return -1;
    return std::atoi(query.c_str() + 3);
  }

  TempDir files_;
  std::string mail_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_INTEGRATION_MESSAGE_PAGES_FIXTURE_H_
