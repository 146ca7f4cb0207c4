// Shared pieces of the user list tests: a throw-away Halvend installation
// (HALVEND.INI with a domain, USERLIST.DAT written by the test) and a
// builder for user list records laid out column by column, so a test states
// only the fields it cares about.
#ifndef KORVEX_TESTS_STORE_USER_LIST_TEST_UTIL_H_
#define KORVEX_TESTS_STORE_USER_LIST_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "content/cipher.h"
#include "store/halvend.h"
#include "store/user_list_format.h"
#include "support/temp_dir.h"

namespace korvex::testing {

inline constexpr std::string_view kTestDomain = "example.com";

struct RecordFields {
  std::string mailbox{};
  std::string real_name{};
  std::string mail_directory{};
  std::string file_directory{};
  std::string pop_name{};
  // Plain text; stored in its cipher form with the built-in key.
  std::string password{};
  // Columns 280 to 289.
  std::string flags = "          ";
  std::string max_messages{};
  std::string max_disk_kb{};
  // Columns from 300 on.
  std::string tail{};
};

// One 300-column record (plus the tail) with every field left-aligned and
// space-padded, numbers written as given.
inline std::string MakeRecord(const RecordFields& f) {
  namespace format = user_list_format;
  std::string line(format::kRecordLength, ' ');
  auto put = [&line](format::Column column, std::string_view value) {
    line.replace(column.offset, value.size(), value.substr(0, column.width));
  };
  put(format::kMailbox, f.mailbox);
  put(format::kRealName, f.real_name);
  put(format::kMailDirectory, f.mail_directory);
  put(format::kFileDirectory, f.file_directory);
  put(format::kPopName, f.pop_name);
  put(format::kPassword, EncodeCredential(f.password, kBuiltInCipherKey));
  line.replace(280, 10, f.flags.substr(0, 10));
  put(format::kMaxMessages, f.max_messages);
  put(format::kMaxDiskKb, f.max_disk_kb);
  return line + f.tail;
}

// A Halvend installation in a temporary directory, loaded.
class HalvendFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("HALVEND.INI", "[Directories]\r\nRawFiles=" + dir_.path() +
                                  "raw/\r\n[Domain]\r\nDomainName=" + std::string(kTestDomain) +
                                  "\r\n");
    ASSERT_TRUE(halvend_.Load(dir_.path()));
  }

  // USERLIST.DAT made of `lines`, each ended by CR LF.
  void WriteUserList(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
      text += line + "\r\n";
    dir_.Write("USERLIST.DAT", text);
  }

  std::string UserListText() const { return dir_.Read("USERLIST.DAT"); }

  TempDir dir_;
  Halvend halvend_;
};

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_STORE_USER_LIST_TEST_UTIL_H_
