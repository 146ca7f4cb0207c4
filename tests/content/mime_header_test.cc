// GetHeader, and HeaderBlock's promise to answer exactly as GetHeader does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "content/cipher.h"
#include "content/conversion_plugin.h"
#include "content/header_block.h"
#include "content/mime_reader.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// Enciphers the test messages and is the key the settings pass to GetHeader; any other key leaves
// encrypted headers unreadable.
constexpr std::string_view kKey = "a key of the mail server's own";

// An encrypted message file is the marker line, CR LF, then the plain text enciphered with kKey.
std::string Encrypted(std::string_view plain, std::string_view marker = "Encrypted By Halvend") {
  return std::string(marker) + "\r\n" + EncodeCredential(plain, kKey);
}

// The CC line comes after the empty line, in the body, so it is never found as a header.
const std::string kPlain =
    "Return-Path: <bounce@example.com>\r\n"
    "From: \"Joe Bloggs\" <joe@example.com>\r\n"
    "To: ann@example.com\r\n"
    "Subject: Re: <urgent> meeting moved\r\n"
    "Date: Mon, 05 Jan 1998 10:00:00 -0500\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"XYZ\"\r\n"
    "X-Confirm-Reading-To: Joe <joe@example.com>\r\n"
    "\r\n"
    "CC: body@example.com\r\n";

// Messages by name; every one is also part of the HeaderBlock comparison.
struct Message {
  std::string_view name;
  std::string text;
};

const std::vector<Message>& Messages() {
  static const std::vector<Message> messages = {
      {"plain", kPlain},
      {"three_lines", "Subject: first\r\n\tsecond\r\n \t third\r\nTo: a@x\r\n\r\n"},
      {"fold_near_limit", "Subject: 0123456789012345\r\n\tabcdef\r\nX-Other: 1\r\n \tmore\r\n\r\n"},
      {"topic_first", "Topic: gardening\r\nTo: ann@example.com\r\n\r\n"},
      {"last_line_no_end", "From: a@x\r\nSubject: last"},
      {"spaces_first", "   \r\nSubject: hidden\r\n"},
      {"spaces_continue", "From: a@x\r\n   \r\nSubject: found\r\n"},
      {"first_match_empty", "Subject:   \r\nSubject: second\r\n\r\n"},
      {"no_brackets", "From:   Joe Bloggs joe@example.com  \r\n\r\n"},
      {"open_bracket_only", "From: Joe <joe@example.com\r\n\r\n"},
      {"lf_only", "To: a@x\nSubject: lf\n\nbody\n"},
      {"long_value", "Subject: " + std::string(300, 'c') + "\r\n\r\n"},
      {"long_line_piece", "X-Long: " + std::string(4992, 'a') +
                              "To: hidden@example.com\r\nTo: real@example.com\r\n\r\n"},
      {"exact_piece_line", "X-Pad: " + std::string(4993, 'b') + "\r\nTo: real@example.com\r\n\r\n"},
      {"empty", ""},
      {"body_only", "\r\nTo: late@example.com\r\n"},
      {"encrypted", Encrypted(kPlain)},
      {"encrypted_lower_case", Encrypted(kPlain, "encrypted by halvend")},
      {"encrypted_empty", "Encrypted By Halvend\r\n"},
  };
  return messages;
}

class MimeHeaderTest : public ::testing::Test {
 protected:
  // The library named by KORVEX_TEST_PLUGIN is copied to home/convert.so so that Settings(true)
  // can name it by directory and file.
  void SetUp() override {
    for (const Message& m : Messages())
      dir_.Write(m.name, m.text);
    dir_.Write("home/convert.so", ReadWholeFile(KORVEX_TEST_PLUGIN));
    plugin_home_ = dir_.File("home/");
  }

  // Every settings object carries kKey; the plug-in is set only when it is asked for.
  MimeSettings Settings(bool with_plugin = false) const {
    MimeSettings settings;
    settings.cipher_key = kKey;
    if (with_plugin)
      settings.plugin = {plugin_home_, "convert.so"};
    return settings;
  }

  TempDir dir_;
  std::string plugin_home_;
};

// One GetHeader call: the message file, the field, the length limit, and the expected result and
// value.
struct HeaderCase {
  std::string_view message;
  std::string_view field;
  std::size_t limit;
  bool found;
  std::string value;
};

TEST_F(MimeHeaderTest, ValuesFollowTheHeaderRules) {
  // Text inside angle brackets is taken alone for every field, so the Subject gives "urgent";
  // field names match without regard to case; folded lines join with single spaces; a value holds
  // at most limit - 1 characters, as 300 c's cut to 253 show; a Topic line answers To; and an
  // empty first match is not found, even with a later Subject.
  const HeaderCase cases[] = {
      {"plain", "From", 254, true, "joe@example.com"},
      {"plain", "from", 254, true, "joe@example.com"},
      {"plain", "To", 254, true, "ann@example.com"},
      {"plain", "Subject", 254, true, "urgent"},
      {"plain", "Date", 254, true, "Mon, 05 Jan 1998 10:00:00 -0500"},
      {"plain", "Content-Type", 254, true, "multipart/mixed; boundary=\"XYZ\""},
      {"plain", "X-Confirm-Reading-To", 254, true, "joe@example.com"},
      {"plain", "CC", 254, false, ""},
      {"plain", "Reply-To", 254, false, ""},
      {"three_lines", "Subject", 254, true, "first second third"},
      {"fold_near_limit", "Subject", 254, true, "0123456789012345 abcdef"},
      // 25 + 6 + 10 is not below 41: the continuation is dropped.
      {"fold_near_limit", "Subject", 41, true, "0123456789012345"},
      {"fold_near_limit", "Subject", 42, true, "0123456789012345 abcdef"},
      {"topic_first", "To", 254, true, "gardening"},
      {"last_line_no_end", "Subject", 254, true, "last"},
      // A line of spaces ends the block only where it cannot continue one.
      {"spaces_first", "Subject", 254, false, ""},
      {"spaces_continue", "Subject", 254, true, "found"},
      {"spaces_continue", "From", 254, true, "a@x"},
      {"first_match_empty", "Subject", 254, false, ""},
      {"no_brackets", "From", 254, true, "Joe Bloggs joe@example.com"},
      {"open_bracket_only", "From", 254, true, "joe@example.com"},
      {"lf_only", "Subject", 254, true, "lf"},
      {"long_value", "Subject", 254, true, std::string(253, 'c')},
      {"long_value", "Subject", 10, true, std::string(9, 'c')},
      // A line longer than 5000 characters goes on as a line of its own.
      {"long_line_piece", "To", 254, true, "hidden@example.com"},
      // A line of exactly 5000 characters is followed by no empty line.
      {"exact_piece_line", "To", 254, true, "real@example.com"},
      {"empty", "To", 254, false, ""},
      {"body_only", "To", 254, false, ""},
      {"encrypted", "To", 254, true, "ann@example.com"},
      {"encrypted", "Content-Type", 254, true, "multipart/mixed; boundary=\"XYZ\""},
      {"encrypted_lower_case", "From", 254, true, "joe@example.com"},
      {"encrypted_empty", "To", 254, false, ""},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + std::string(c.field));
    // Both outputs start stale, so the checks show that GetHeader sets each of them, clearing the
    // value when nothing is found.
    std::string value = "stale";
    bool encrypted = true;
    EXPECT_EQ(GetHeader(dir_.File(c.message), c.field, c.limit, Settings(), &value, &encrypted),
              c.found);
    EXPECT_EQ(value, c.value);
    // The flag is true exactly for the three messages whose names start with "encrypted",
    // including the one that holds only the marker line.
    EXPECT_EQ(encrypted, c.message.starts_with("encrypted"));
  }
}

TEST_F(MimeHeaderTest, EncryptedHeadersNeedTheMailServersKey) {
  std::string value;
  bool encrypted = false;
  MimeSettings other = Settings();
  // kBuiltInCipherKey cannot decipher a message enciphered with kKey: nothing is found, yet the
  // message is still flagged as encrypted.
  other.cipher_key = kBuiltInCipherKey;
  EXPECT_FALSE(GetHeader(dir_.File("encrypted"), "To", 254, other, &value, &encrypted));
  EXPECT_TRUE(encrypted);
}

TEST_F(MimeHeaderTest, UnreadableFileLeavesValueAndFlagAlone) {
  std::string value = "kept";
  bool encrypted = true;
  EXPECT_FALSE(GetHeader(dir_.File("missing"), "To", 254, Settings(), &value, &encrypted));
  EXPECT_EQ(value, "kept");
  EXPECT_TRUE(encrypted);
}

TEST_F(MimeHeaderTest, PluginDecodesEveryValueFoundAndIsReleased) {
  std::string value;
  bool encrypted = false;
  EXPECT_TRUE(GetHeader(dir_.File("plain"), "To", 254, Settings(true), &value, &encrypted));
  // The test plug-in upper-cases the value and appends "!"; the 253 C's below show that the limit
  // is applied after conversion.
  EXPECT_EQ(value, "ANN@EXAMPLE.COM!");
  // The converted value is cut like every header value.
  EXPECT_TRUE(
      GetHeader(dir_.File("long_value"), "Subject", 254, Settings(true), &value, &encrypted));
  EXPECT_EQ(value, std::string(253, 'C'));
  EXPECT_FALSE(GetHeader(dir_.File("plain"), "CC", 254, Settings(true), &value, &encrypted));
  EXPECT_EQ(value, "");

  // RTLD_NOLOAD returns a handle only if the library is already loaded, so nullptr shows that
  // GetHeader released the plug-in after its calls.
  void* still_loaded = dlopen((plugin_home_ + "convert.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still_loaded, nullptr);
  if (still_loaded != nullptr)
    dlclose(still_loaded);
}

TEST_F(MimeHeaderTest, HeaderBlockAnswersAsGetHeaderDoes) {
  constexpr std::string_view kFields[] = {
      "To",       "From",  "Subject", "Date", "Content-Type", "CC", "X-Confirm-Reading-To",
      "Reply-To", "Topic", "X-Long",  ""};
  // For each message, each limit, and with and without the plug-in, one HeaderBlock::Read of all
  // the fields must give the same values and encrypted flag as one GetHeader call per field, with
  // an empty value standing for not found.
  for (bool with_plugin : {false, true}) {
    const MimeSettings settings = Settings(with_plugin);
    // The block reuses this one loaded plug-in, while each GetHeader call loads the plug-in from
    // the settings and releases it.
    const ConversionPlugin plugin = ConversionPlugin::Load(settings.plugin);
    ASSERT_EQ(plugin.loaded(), with_plugin);
    for (const Message& m : Messages()) {
      for (std::size_t limit : {std::size_t{254}, std::size_t{41}}) {
        SCOPED_TRACE(std::string(m.name) + " limit " + std::to_string(limit) +
                     (with_plugin ? " with plug-in" : ""));
        HeaderBlock block;
        ASSERT_TRUE(block.Read(dir_.File(m.name), kFields, limit, kKey, plugin));
        for (std::size_t i = 0; i < std::size(kFields); ++i) {
          std::string value;
          bool encrypted = false;
          const bool found =
              GetHeader(dir_.File(m.name), kFields[i], limit, settings, &value, &encrypted);
          EXPECT_EQ(block.value(i), value) << kFields[i];
          EXPECT_EQ(!block.value(i).empty(), found) << kFields[i];
          EXPECT_EQ(block.encrypted(), encrypted);
        }
      }
    }
  }
}

TEST_F(MimeHeaderTest, HeaderBlockOfAnUnreadableFileStaysAsItWas) {
  constexpr std::string_view kFields[] = {"To", "From"};
  const ConversionPlugin none;
  HeaderBlock block;
  ASSERT_TRUE(block.Read(dir_.File("encrypted"), kFields, 254, kKey, none));
  // A failed Read keeps the values and flag of the previous Read; index 2, past the two fields
  // read, gives an empty value.
  EXPECT_FALSE(block.Read(dir_.File("missing"), kFields, 254, kKey, none));
  EXPECT_EQ(block.value(0), "ann@example.com");
  EXPECT_EQ(block.value(1), "joe@example.com");
  EXPECT_TRUE(block.encrypted());
  EXPECT_EQ(block.value(2), "");
}

}  // namespace
}  // namespace korvex
