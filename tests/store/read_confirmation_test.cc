/*
 * Tests SendReadConfirmation, which reads a stored message from a mail folder and writes a queue
 * file of directive lines addressed back to its X-Confirm-Reading-To sender. SetUp creates raw/
 * and mail/ and points RawFiles at raw/, so the first confirmation lands in KX000000.RAW.
 * ConfirmAndRead checks the closing "Message opened" date against the clock and cuts it off, so
 * the rest can be compared as exact text. The refusal test also rewrites the INI to show that a
 * missing or empty raw directory stops the write.
 */
#include "store/read_confirmation.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "content/cipher.h"
#include "content/mail_date.h"
#include "core/program.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

class ReadConfirmationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = dir_.path() + "raw/";
    mail_ = dir_.path() + "mail/";
    ASSERT_TRUE(fs::CreateDirectories(raw_));
    ASSERT_TRUE(fs::CreateDirectories(mail_));
    dir_.Write("HALVEND.INI", "[Directories]\r\nRawFiles=" + raw_ + "\r\n");
    ASSERT_TRUE(halvend_.Load(dir_.path()));
  }

  void WriteMessage(const std::string& name, const std::string& text) {
    dir_.Write("mail/" + name, text);
  }

  // Names as ListDirectory returns them; used to show which queue files exist.
  std::vector<std::string> RawFiles() const {
    std::vector<std::string> names;
    for (const fs::DirEntry& entry : fs::ListDirectory(raw_))
      names.push_back(entry.name);
    return names;
  }

  // Confirms `name` and returns the queue file with its closing date
  // checked against the clock and then cut off.
  std::string ConfirmAndRead(const std::string& name) {
    // Any second from before to after is accepted: with before=100 and after=101 both
    // MailDate(100) and MailDate(101) are tried, so a call that crosses a second boundary still
    // matches.
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(SendReadConfirmation(halvend_, mail_, name));
    const std::time_t after = std::time(nullptr);
    std::string text = ReadWholeFile(raw_ + "KX000000.RAW");
    const std::string opened = "\r\n\r\nMessage opened ";
    // rfind takes the last occurrence, which is the closing line written after the quoted subject.
    const std::size_t at = text.rfind(opened);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no opening line in " << text;
      return text;
    }
    const std::string date = text.substr(at + opened.size());
    bool matches = false;
    for (std::time_t t = before; t <= after && !matches; ++t)
      matches = date == MailDate(t);
    EXPECT_TRUE(matches) << date;
    // Keeps the "Message opened " prefix so expected strings end with it.
    text.resize(at + opened.size());
    return text;
  }

  TempDir dir_;
  Halvend halvend_;
  std::string raw_;
  std::string mail_;
};

// The From directive takes only the address from the To header, dropping the display name; To
// comes from X-Confirm-Reading-To; Content-Type is copied as a Header directive, X-Mailer comes
// from ProductId, and the subject is quoted in the body.
TEST_F(ReadConfirmationTest, WritesTheQueueFileFromTheMessageHeaders) {
  WriteMessage("KX000004.MSG",
               "From: Sender <sender@example.org>\r\n"
               "To: Reader Name <reader@example.com>\r\n"
               "Subject: Quarterly figures\r\n"
               "Content-Type: text/plain; charset=us-ascii\r\n"
               "X-Confirm-Reading-To: <sender@example.org>\r\n"
               "\r\n"
               "Body\r\n");
  EXPECT_EQ(ConfirmAndRead("KX000004.MSG"),
            "From <reader@example.com>\r\n"
            "To <sender@example.org>\r\n"
            "Subject <Confirmation of reading your message>\r\n"
            "Header <Content-Type: text/plain; charset=us-ascii>\r\n"
            "Header <X-Mailer: " +
                ProductId() +
                ">\r\n"
                "\r\n"
                "Confirmation of reading your message regarding\r\n\r\n"
                "   Quarterly figures\r\n\r\nMessage opened ");
}

// A lowercase name still confirms the uppercase file. Bare addresses gain angle brackets, a
// missing Subject becomes "No Subject Available", and a missing Content-Type means no Header line
// for it.
TEST_F(ReadConfirmationTest, MessageWithoutSubjectOrContentType) {
  WriteMessage("KX000001.MSG",
               "To: reader@example.com\r\nX-Confirm-Reading-To: sender@example.org\r\n\r\nHi\r\n");
  EXPECT_EQ(ConfirmAndRead("kx000001.msg"),
            "From <reader@example.com>\r\n"
            "To <sender@example.org>\r\n"
            "Subject <Confirmation of reading your message>\r\n"
            "Header <X-Mailer: " +
                ProductId() +
                ">\r\n\r\n"
                "Confirmation of reading your message regarding\r\n\r\n"
                "   No Subject Available\r\n\r\nMessage opened ");
}

// A message whose first line is "Encrypted By Halvend" is deciphered with the built-in key before
// its headers are read.
TEST_F(ReadConfirmationTest, EncryptedStoredMessageIsConfirmedFromItsDecipheredHeaders) {
  WriteMessage("KX000002.MSG",
               "Encrypted By Halvend\r\n" +
                   EncodeCredential("To: reader@example.com\r\nSubject: Secret\r\n"
                                    "X-Confirm-Reading-To: sender@example.org\r\n\r\nText\r\n",
                                    kBuiltInCipherKey));
  const std::string text = ConfirmAndRead("KX000002.MSG");
  // Compares everything up to the end of the To directive.
  EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("To <"))),
            "From <reader@example.com>\r\nTo <sender@example.org>");
  EXPECT_NE(text.find("\r\n   Secret\r\n"), std::string::npos) << text;
}

TEST_F(ReadConfirmationTest, LineEndsInsideHeaderValuesCannotAddDirectiveLines) {
  // A lone CR is part of the header line; the mail server would read it as
  // the start of another directive.
  WriteMessage("KX000003.MSG",
               "To: reader@example.com\rX-Flag=attach secret\r\n"
               "X-Confirm-Reading-To: sender@example.org\r\n\r\n");
  const std::string text = ConfirmAndRead("KX000003.MSG");
  // The lone CR inside the To value becomes a space, so the injected text stays inside the From
  // directive.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "From <reader@example.com X-Flag=attach secret>");
  // The first CR in the file is the first CRLF, so no lone CR survives anywhere.
  EXPECT_EQ(text.find('\r'), text.find("\r\n"));
}

TEST_F(ReadConfirmationTest, EachUseWritesOneMoreQueueFile) {
  WriteMessage("KX000001.MSG",
               "To: reader@example.com\r\nX-Confirm-Reading-To: sender@example.org\r\n\r\n");
  dir_.Write("raw/KX000001.LCK", "");
  ASSERT_TRUE(SendReadConfirmation(halvend_, mail_, "KX000001.MSG"));
  ASSERT_TRUE(SendReadConfirmation(halvend_, mail_, "KX000001.MSG"));
  EXPECT_EQ(RawFiles(), (std::vector<std::string>{"KX000000.RAW", "KX000001.LCK", "KX000002.RAW"}));
  // Only the first 200 characters are compared, which stops short of the closing date that can
  // differ between the two calls.
  EXPECT_EQ(ReadWholeFile(raw_ + "KX000000.RAW").substr(0, 200),
            ReadWholeFile(raw_ + "KX000002.RAW").substr(0, 200));
}

// Refused: no confirmation header, no To header, a missing file, a name leading out of the folder,
// an empty name and a name with a path separator. Not one of these writes a file.
TEST_F(ReadConfirmationTest, RefusalsWriteNothing) {
  WriteMessage("NOCONF.MSG", "To: reader@example.com\r\nSubject: x\r\n\r\n");
  WriteMessage("NOTO.MSG", "Subject: x\r\nX-Confirm-Reading-To: sender@example.org\r\n\r\n");
  WriteMessage("OK.MSG", "To: reader@example.com\r\nX-Confirm-Reading-To: s@example.org\r\n\r\n");
  dir_.Write("OUTSIDE.MSG",
             "To: reader@example.com\r\nX-Confirm-Reading-To: s@example.org\r\n\r\n");
  for (const char* name : {"NOCONF.MSG", "NOTO.MSG", "GONE.MSG", "../OUTSIDE.MSG", "", "a/b"}) {
    EXPECT_FALSE(SendReadConfirmation(halvend_, mail_, name)) << name;
  }
  EXPECT_TRUE(RawFiles().empty());

  // No raw-file directory configured any more: no name can be formed.
  dir_.Write("HALVEND.INI", "[Directories]\r\nRawFiles=\r\n");
  // The INI is reread on this call, so the now-empty RawFiles is seen without another Load.
  EXPECT_FALSE(SendReadConfirmation(halvend_, mail_, "OK.MSG"));
  EXPECT_TRUE(RawFiles().empty());

  // A raw-file directory that does not exist: the file cannot be created.
  dir_.Write("HALVEND.INI", "[Directories]\r\nRawFiles=" + dir_.path() + "missing/\r\n");
  // A raw directory that does not exist is not created.
  EXPECT_FALSE(SendReadConfirmation(halvend_, mail_, "OK.MSG"));
  EXPECT_FALSE(fs::Exists(dir_.path() + "missing"));
}

}  // namespace
}  // namespace korvex
