/*
 * Checks ParseMultipart on a spool made of kHeader and a body built from the Field, Upload and
 * Closing helpers. The parse yields form text, in which each field is an "&"-led item, and a list
 * of stored upload paths. The tests check that text, the bytes of each stored file and what the
 * raw directory holds. They also cover DeleteUpload, BetweenQuotes and LastPathComponent.
 */
#include "http/multipart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/form_data.h"
#include "http/request_spool.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// The header names the boundary "AbC"; in the body each part starts with kMarker, which is "--"
// followed by the boundary.
constexpr char kHeader[] =
    "POST /!Compose.Kxp HTTP/1.0\r\n"
    "Content-Type: multipart/form-data; boundary=AbC\r\n"
    "\r\n";
constexpr char kMarker[] = "--AbC";

// One part with a name and a value, ended by CRLF so that the next marker starts a line.
std::string Field(const std::string& name, const std::string& value) {
  return std::string(kMarker) + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

// A part named Attachment whose filename is the name the sender chose.
std::string Upload(const std::string& file_name, const std::string& content) {
  return std::string(kMarker) +
         "\r\nContent-Disposition: form-data; name=\"Attachment\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

// The closing marker is kMarker with "--" added.
std::string Closing() {
  return std::string(kMarker) + "--\r\n";
}

class MultipartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uploads are stored in subdirectories of raw_, so raw_ must exist before any Parse.
    ASSERT_TRUE(fs::PrepareWorkDirectory(home_.path()));
    ASSERT_TRUE(fs::CreateDirectories(raw_));
  }

  // Parses kHeader + body held in a spool with `memory_limit`.
  std::string Parse(const std::string& body, std::size_t memory_limit = 1 << 20) {
    // With the default limit of 1 << 20 bytes these small bodies stay in memory; the attachment
    // test passes 64 so the spool goes to a file.
    RequestSpool spool(memory_limit);
    spool.Append(kHeader);
    spool.Append(body);
    // The parse replaces this text, so "stale" never shows up in an expected result.
    std::string form_data = "stale";
    ParseMultipart(spool, kMarker, UploadTarget{raw_}, &form_data, &uploads_);
    return form_data;
  }

  std::string Read(const std::string& path) {
    std::string contents;
    EXPECT_TRUE(fs::ReadFile(path, &contents)) << path;
    return contents;
  }

  TempDir home_;
  // raw_ is built from home_, so home_ must stay declared above it for member initialisation to
  // see a ready path.
  std::string raw_ = home_.path() + "raw/";
  std::vector<std::string> uploads_;
};

TEST_F(MultipartTest, FieldsBecomeAmpersandLedItemsWithRawValues) {
  // The preamble and the epilogue are dropped, and values keep their "&", "=" and CRLF as sent,
  // with no URL encoding.
  EXPECT_EQ(Parse("preamble\r\n" + Field("To", "bob@example.com") + Field("Body", "a&b\r\nc=d") +
                  Closing() + "epilogue\r\n"),
            "&To=bob@example.com&Body=a&b\r\nc=d");
  EXPECT_TRUE(uploads_.empty());
  // The raw value reads back whole only up to the button fields.
  const std::string form = Parse(Field("Body", "a&b") + Closing());
  // Without the raw flag GetField stops at the first "&"; with it the value runs on to a button
  // field or to the end.
  EXPECT_EQ(GetField(form, "Body=", 254, false), "a");
  EXPECT_EQ(GetField(form, "Body=", 254, true), "a&b");
}

TEST_F(MultipartTest, LongLinesAreCutIntoPiecesOf253) {
  const std::string value(600, 'x');
  // 600 characters become 253 + 253 + 94, with the pieces joined by CRLF.
  EXPECT_EQ(Parse(Field("Body", value) + Closing()), "&Body=" + std::string(253, 'x') + "\r\n" +
                                                         std::string(253, 'x') + "\r\n" +
                                                         std::string(94, 'x'));
}

TEST_F(MultipartTest, PartsWithoutANameAreDropped) {
  // The first part has no Content-Disposition name, so its content "lost" is left out of the form
  // text.
  EXPECT_EQ(Parse(std::string(kMarker) + "\r\nContent-Type: text/plain\r\n\r\nlost\r\n" +
                  Field("Kept", "yes") + Closing()),
            "&Kept=yes");
}

TEST_F(MultipartTest, BoundariesAreComparedIgnoringCase) {
  // "--aBc" differs from kMarker only in case and still starts a part.
  EXPECT_EQ(Parse(Field("A", "1") +
                  "--aBc\r\nContent-Disposition: form-data; name=\"B\"\r\n\r\n2\r\n" + Closing()),
            "&A=1&B=2");
}

TEST_F(MultipartTest, AttachmentIsStoredUnderItsLastPathComponent) {
  // Content that looks like a boundary without being one stays in the file.
  const std::string content = std::string("line\r\n--AbX\r\n\0binary\r\r", 22) + "x--AbC";
  // A Windows path and a Unix path must both reduce to "report.doc".
  for (std::string chosen : {"C:\\docs\\report.doc", "/home/u/docs/report.doc"}) {
    uploads_.clear();
    // A small memory limit makes the spool a file, as for real uploads.
    const std::string form = Parse(
        Field("To", "bob") + Upload(chosen, content) + Field("Subject", "hi") + Closing(), 64);
    ASSERT_EQ(uploads_.size(), 1u) << chosen;
    const std::string& stored = uploads_[0];
    EXPECT_EQ(LastPathComponent(stored), "report.doc");
    EXPECT_EQ(Read(stored), content);
    // In the form text the Attachment value is the stored path, not the file contents.
    EXPECT_EQ(form, "&To=bob&Attachment=" + stored + "&Subject=hi");
    // Each upload has a directory of its own inside the raw directory.
    const std::string directory = stored.substr(0, stored.rfind('/'));
    // The per-upload directory name starts with "ATT" and has no dot.
    EXPECT_EQ(directory.substr(0, raw_.size() + 3), raw_ + "ATT");
    EXPECT_EQ(directory.find('.'), std::string::npos);
  }
}

TEST_F(MultipartTest, UploadsOfOneNameNeverMeet) {
  // Two uploads with the same name must land in different directories, so neither overwrites the
  // other.
  Parse(Upload("report.doc", "first") + Upload("report.doc", "second") + Closing());
  ASSERT_EQ(uploads_.size(), 2u);
  EXPECT_NE(uploads_[0], uploads_[1]);
  EXPECT_EQ(Read(uploads_[0]), "first");
  EXPECT_EQ(Read(uploads_[1]), "second");
  // Nothing in the raw directory itself can be taken for a queue, message or
  // lock file.
  for (const fs::DirEntry& entry : fs::ListDirectory(raw_))
    EXPECT_TRUE(entry.is_directory) << entry.name;
}

TEST_F(MultipartTest, UnusableNamesGetAGeneratedName) {
  // The cases are a name made only of dots, a name with a control character and a name ending in a
  // tab.
  for (const std::string& chosen : {std::string("..."),
                                    std::string("a\x01"
                                                "b.txt"),
                                    std::string("KX000001.RAW\t")}) {
    uploads_.clear();
    Parse(Upload(chosen, "data") + Closing());
    ASSERT_EQ(uploads_.size(), 1u) << chosen;
    const std::string name = LastPathComponent(uploads_[0]);
    EXPECT_EQ(name.substr(0, 3), "ATT") << chosen;
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP") << chosen;
    EXPECT_EQ(Read(uploads_[0]), "data");
  }
}

TEST_F(MultipartTest, NameThatReducesToNothingIsNotStored) {
  // "dir\" has no last component: there is no file name, so the content
  // lines are the field's value.
  EXPECT_EQ(Parse(Upload("C:\\dir\\", "text") + Closing()), "&Attachment=text");
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(MultipartTest, EmptyUploadAndUnterminatedUpload) {
  Parse(Upload("empty.txt", "") + Closing());
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(Read(uploads_[0]), "");

  uploads_.clear();
  // Without a following boundary the content runs to the end of the spool.
  Parse(std::string(kMarker) +
        "\r\nContent-Disposition: form-data; name=\"Attachment\"; filename=\"cut.bin\"\r\n\r\n"
        "partial");
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(Read(uploads_[0]), "partial");
}

TEST_F(MultipartTest, DeleteUploadRemovesFileAndDirectory) {
  Parse(Upload("a.txt", "x") + Closing());
  ASSERT_EQ(uploads_.size(), 1u);
  DeleteUpload(uploads_[0]);
  // The raw directory is empty afterwards, so both the file and its own directory are gone.
  EXPECT_TRUE(fs::ListDirectory(raw_).empty());
}

TEST(MultipartHelpersTest, QuotesAndPathComponents) {
  // The result runs from the first quote to the last, so inner quotes stay; a single quote gives
  // "".
  EXPECT_EQ(BetweenQuotes("name=\"Attachment\"; filename=\"x.doc\""),
            "Attachment\"; filename=\"x.doc");
  EXPECT_EQ(BetweenQuotes("name=\"To\""), "To");
  EXPECT_EQ(BetweenQuotes("name=\"only"), "");
  EXPECT_EQ(BetweenQuotes("none"), "");
  EXPECT_EQ(LastPathComponent("C:\\docs\\report.doc"), "report.doc");
  // Both "/" and "\" count as separators.
  EXPECT_EQ(LastPathComponent("a/b\\c/d.txt"), "d.txt");
  EXPECT_EQ(LastPathComponent("plain.txt"), "plain.txt");
}

}  // namespace
}  // namespace korvex
