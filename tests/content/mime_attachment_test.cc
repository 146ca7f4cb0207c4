// ExtractAttachment: the attachment download's view of a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/base64.h"
#include "content/cipher.h"
#include "content/mime_reader.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;

// Deterministic bytes covering all 256 values, zero included.
std::string Bytes(std::size_t n) {
  std::string out;
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < n; ++i) {
    // Each step advances a linear congruential generator, and the char keeps bits 16 to 23 of the
    // new seed.
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(seed >> 16));
  }
  return out;
}

const std::string kImage = Bytes(3000);
const std::string kContentType = "multipart/mixed; boundary=\"=_part\"";

// Builds a five-part message: a plain text part, a base64 image, a quoted-printable part named
// qp.txt, an unnamed 8bit part, and a part whose filename holds backslashes and dots.
std::string Message() {
  int column = 0;
  return "From: a@example.com\r\n"
         "Content-Type: " +
         kContentType +
         "\r\n\r\n"
         "--=_part\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "Hello <Ann>\r\n"
         "\r\n"
         "--=_part\r\n"
         "Content-Type: image/jpeg; name=\"photo.jpg\"\r\n"
         "Content-Transfer-Encoding: BASE64\r\n\r\n" +
         Encoder().EncodeString(kImage, &column) +
         "\r\n"
         "--=_part\r\n"
         "Content-Type: text/plain; name=\"qp.txt\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
         "a=3Db <c> soft=\r\n"
         "break\r\n"
         "--=_part\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n"
         "eight bit\r\n"
         "--=_part\r\n"
         "Content-Disposition: attachment; filename=\"..\\..\\escape.txt\"\r\n\r\n"
         "kept inside\r\n"
         "--=_part--\r\n";
}

// Each test gets a mail directory with an empty ATTACH.KX subdirectory and one message,
// KX000001.MSG; Extract turns an attachment name into its path there and passes the top-level
// Content-Type along.
class MimeAttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_ = dir_.File("mail/");
    ASSERT_TRUE(fs::CreateDirectories(mail_ + "ATTACH.KX"));
    dir_.Write("mail/KX000001.MSG", Message());
  }

  bool Extract(std::string_view attachment, std::string* output,
               std::string_view message = "KX000001.MSG") {
    return ExtractAttachment(mail_ + std::string(message), mail_, AttachmentPath(mail_, attachment),
                             kContentType, output);
  }

  TempDir dir_;
  std::string mail_;
};

TEST_F(MimeAttachmentTest, Base64PartIsDecodedIntoTheAttachmentDirectory) {
  std::string output;
  // Names are compared without regard to case; the part's own name is used.
  ASSERT_TRUE(Extract("PHOTO.JPG", &output));
  EXPECT_EQ(output, mail_ + "ATTACH.KX/photo.jpg");
  EXPECT_EQ(ReadWholeFile(output), kImage);

  // Each download extracts afresh.
  ASSERT_TRUE(fs::DeleteFile(output));
  ASSERT_TRUE(Extract("photo.jpg", &output));
  EXPECT_EQ(ReadWholeFile(output), kImage);
}

TEST_F(MimeAttachmentTest, TextPartsAreFramedUndecodedAndEscaped) {
  std::string output;
  // Unnamed parts are called ATT0000.TMP, ATT0001.TMP and so on in message order; text is written
  // inside a Pre frame, and the quoted-printable soft break stays as it is.
  ASSERT_TRUE(Extract("ATT0000.TMP", &output));
  EXPECT_EQ(ReadWholeFile(output), "<Pre>Hello &lt;Ann&gt;\r\n\r\n</Pre>");
  ASSERT_TRUE(Extract("qp.txt", &output));
  EXPECT_EQ(ReadWholeFile(output), "<Pre>a=3Db &lt;c&gt; soft=\r\nbreak\r\n</Pre>");
}

TEST_F(MimeAttachmentTest, NamesMatchTheListOfTheReadPage) {
  std::string path = mail_ + "KX000001.MSG";
  std::vector<std::string> names;
  // PrepareDisplayText writes its display text into the work directory, so the directory must be
  // prepared first.
  ASSERT_TRUE(fs::PrepareWorkDirectory(dir_.path()));
  // The Content-Type is upper-cased here, yet the lower-case boundary in the message still
  // matches; the names listed are the ones Extract then accepts.
  ASSERT_TRUE(PrepareDisplayText(&path, "MULTIPART/MIXED; BOUNDARY=\"=_PART\"", &names));
  EXPECT_EQ(names, (std::vector<std::string>{"ATT0000.TMP", "photo.jpg", "qp.txt", "ATT0001.TMP",
                                             "....escape.txt"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string output;
    // Only the 8bit part cannot be extracted.
    EXPECT_EQ(Extract(name, &output), name != "ATT0001.TMP");
  }
}

TEST_F(MimeAttachmentTest, NameWithDirectoryPartsStaysInsideTheAttachmentDirectory) {
  std::string output;
  // The backslashes are dropped from the filename and only its dots remain, so the file lands in
  // ATTACH.KX and nothing is written beside the mail directory or above it.
  ASSERT_TRUE(Extract("....escape.txt", &output));
  EXPECT_EQ(output, mail_ + "ATTACH.KX/....escape.txt");
  EXPECT_EQ(ReadWholeFile(output), "<Pre>kept inside\r\n</Pre>");
  EXPECT_FALSE(fs::Exists(dir_.File("escape.txt")));
  EXPECT_FALSE(fs::Exists(mail_ + "escape.txt"));
}

TEST_F(MimeAttachmentTest, FailuresWriteNothing) {
  // Output is cleared on the first failure, and ATTACH.KX holds no file after all four: an 8bit
  // part, a name no part has, a missing message file and a boundary the message does not use.
  std::string output = "stale";
  EXPECT_FALSE(Extract("ATT0001.TMP", &output));  // 8bit
  EXPECT_EQ(output, "");
  EXPECT_FALSE(Extract("nothing.bin", &output));
  EXPECT_FALSE(Extract("photo.jpg", &output, "KX000099.MSG"));
  EXPECT_FALSE(ExtractAttachment(mail_ + "KX000001.MSG", mail_, AttachmentPath(mail_, "photo.jpg"),
                                 "multipart/mixed; boundary=other", &output));
  EXPECT_EQ(fs::ListDirectory(mail_ + "ATTACH.KX").size(), 0u);
}

// The first part named a.bin is binary and cannot be extracted, so the search goes on to the
// base64 part whose name matches apart from case; its output keeps that part's name.
TEST_F(MimeAttachmentTest, LaterPartOfTheSameNameIsTakenWhenTheFirstCannotBe) {
  dir_.Write(
      "mail/twice.msg",
      "Content-Type: " + kContentType +
          "\r\n\r\n--=_part\r\n"
          "Content-Transfer-Encoding: binary\r\nContent-Type: x; name=a.bin\r\n\r\nraw\r\n"
          "--=_part\r\nContent-Type: x; name=A.BIN\r\nContent-Transfer-Encoding: base64\r\n\r\n"
          "b2s=\r\n--=_part--\r\n");
  std::string output;
  ASSERT_TRUE(Extract("a.bin", &output, "twice.msg"));
  EXPECT_EQ(output, mail_ + "ATTACH.KX/A.BIN");
  EXPECT_EQ(ReadWholeFile(output), "ok");
}

TEST_F(MimeAttachmentTest, EncryptedMessageHasNoParts) {
  // The file is the encryption marker line followed by the enciphered message; ExtractAttachment
  // is given no key and finds no part to extract.
  dir_.Write("mail/secret.msg", "Encrypted By Halvend\r\n" + EncodeCredential(Message(), "key"));
  std::string output;
  EXPECT_FALSE(Extract("photo.jpg", &output, "secret.msg"));
}

}  // namespace
}  // namespace korvex
