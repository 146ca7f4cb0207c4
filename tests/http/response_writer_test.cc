/*
 * Checks that FormatHeaderBlock writes headers in a fixed order with exact bytes, that
 * ContentTypeFor takes the type from the extension via mimetype.dat, and that WriteErrorFile
 * writes a one-line error file in the work directory. UtcZone sets TZ to UTC so the formatted
 * dates are the same on every machine.
 */
#include "http/response_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "http/mime_types.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using testing::TempDir;

// Runs a test body with the process in the UTC time zone.
class UtcZone {
 public:
  // The old TZ is saved so the destructor can restore it; tzset makes the change reach later time
  // conversions.
  UtcZone() {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // If TZ was unset before, it is removed instead of being set to an empty value.
  ~UtcZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(FormatHeaderBlockTest, FixedOrderAndBytes) {
  UtcZone utc;
  // 2001-09-09 01:46:40 UTC, a Sunday; the file dates from the epoch.
  const std::time_t now = 1000000000;
  // Last-Modified ends with a bare "\n" while every other line ends with CRLF; a file time of 0
  // formats as the epoch.
  EXPECT_EQ(FormatHeaderBlock(now, 0, 10000, std::string("image/gif")),
            "HTTP/1.0 200 OK\r\n"
            "Date: Sun, 09 Sep 01 01:46:40 +0000\r\n"
            "Expires: Sun, 09 Sep 01 01:46:40 +0000\r\n"
            "Server: Korvex/2.0\r\n"
            "MIME-Version: 1.0\r\n"
            "Last-Modified: Thu Jan  1 00:00:00 1970\n"
            "Content-Length: 10000\r\n"
            "Content-Type: image/gif\r\n"
            "Pragma: no-cache\r\n"
            "\r\n");
  EXPECT_EQ(FormatHeaderBlock(now, now, 0, std::nullopt),
            "HTTP/1.0 200 OK\r\n"
            "Date: Sun, 09 Sep 01 01:46:40 +0000\r\n"
            "Expires: Sun, 09 Sep 01 01:46:40 +0000\r\n"
            "Server: Korvex/2.0\r\n"
            "MIME-Version: 1.0\r\n"
            "Last-Modified: Sun Sep  9 01:46:40 2001\n"
            "Content-Length: 0\r\n"
            "Pragma: no-cache\r\n"
            "\r\n");
}

class ContentTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "empty=" entry maps to an empty value, which ContentTypeFor treats as no type.
    home_.Write("mimetype.dat", "[MimeTypes]\r\ngif=image/gif\r\nhtm=text/html\r\nempty=\r\n");
  }
  std::optional<std::string> TypeOf(const std::string& path) {
    return ContentTypeFor(path, home_.File("mimetype.dat"));
  }
  TempDir home_;
};

TEST_F(ContentTypeTest, ExtensionDecidesTheType) {
  EXPECT_EQ(TypeOf("/srv/CgiBin/logo.gif"), "image/gif");
  EXPECT_EQ(TypeOf("/srv/CgiBin/LOGO.GIF"), "image/gif");
  // TMP files are text/html in any case, even though the table has no tmp entry.
  EXPECT_EQ(TypeOf("/srv/work/KXP1234.TMP"), "text/html");
  EXPECT_EQ(TypeOf("/srv/work/kxp1234.tmp"), "text/html");
  EXPECT_EQ(TypeOf("/srv/CgiBin/data.xyz"), std::nullopt);
  EXPECT_EQ(TypeOf("/srv/CgiBin/README"), std::nullopt);
  EXPECT_EQ(TypeOf("/srv/CgiBin/x.empty"), std::nullopt);
  // The text after the last dot of the whole path is the extension.
  EXPECT_EQ(TypeOf("/srv/Cgi.Bin/README"), std::nullopt);
  // Without a table nothing but TMP has a type.
  EXPECT_EQ(ContentTypeFor("a.gif", home_.File("missing.dat")), std::nullopt);
}

TEST_F(ContentTypeTest, AnEditedTableIsSeenAtOnce) {
  EXPECT_EQ(TypeOf("a.png"), std::nullopt);
  home_.Write("mimetype.dat", "[MimeTypes]\r\npng=image/x-png\r\n");
  // The table is read again on each lookup, so the added png line takes effect without a restart.
  EXPECT_EQ(TypeOf("a.png"), "image/x-png");
}

TEST(WriteErrorFileTest, OneLineFileInTheWorkDirectory) {
  TempDir home;
  ASSERT_TRUE(fs::PrepareWorkDirectory(home.path()));
  // The result is a path under the work directory, named "KXP" plus something plus ".TMP", holding
  // a status line ended by LF.
  const std::string path = WriteErrorFile(kTextNotFound);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(0, fs::WorkDirectory().size()), fs::WorkDirectory());
  const std::string name = path.substr(fs::WorkDirectory().size());
  EXPECT_EQ(name.substr(0, 3), "KXP");
  EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  std::string contents;
  ASSERT_TRUE(fs::ReadFile(path, &contents));
  EXPECT_EQ(contents, "HTTP/1.0 404 Requested URL or resource not found\n");
}

}  // namespace
}  // namespace korvex
