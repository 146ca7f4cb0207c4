#include "content/mail_date.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace korvex {
namespace {

// Sets TZ for one test and restores the process's previous zone afterwards.
class MailDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = getenv("TZ"))
      saved_tz_ = old;
  }
  void TearDown() override {
    if (saved_tz_) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_tz_;
};

// Instants (UTC): 2026-01-05 10:00:00, 2026-07-14 12:00:00 (northern summer),
// 2009-03-09 23:59:58, 2000-12-31 23:59:59.
constexpr std::time_t kWinter2026 = 1767607200;
constexpr std::time_t kSummer2026 = 1784030400;
constexpr std::time_t kMarch2009 = 1236643198;
constexpr std::time_t kLastOf2000 = 978307199;

TEST_F(MailDateTest, FormatsLocalTimeWithZoneOffset) {
  struct Case {
    const char* zone;
    std::time_t when;
    const char* expected;
  } cases[] = {
      {"UTC", kWinter2026, "Mon, 05 Jan 26 10:00:00 +0000"},
      {"Asia/Kolkata", kWinter2026, "Mon, 05 Jan 26 15:30:00 +0530"},
      {"America/St_Johns", kWinter2026, "Mon, 05 Jan 26 06:30:00 -0330"},
      // Daylight saving time moves the offset.
      {"America/St_Johns", kSummer2026, "Tue, 14 Jul 26 09:30:00 -0230"},
      {"Europe/Berlin", kSummer2026, "Tue, 14 Jul 26 14:00:00 +0200"},
      {"America/Los_Angeles", kWinter2026, "Mon, 05 Jan 26 02:00:00 -0800"},
      // POSIX zone strings count west as positive.
      {"XXX0:30", kWinter2026, "Mon, 05 Jan 26 09:30:00 -0030"},
      {"YYY-5:30", kWinter2026, "Mon, 05 Jan 26 15:30:00 +0530"},
      // Two-digit years keep their leading zero; the local date may fall in
      // another day, month and year than the UTC one.
      {"UTC", kMarch2009, "Mon, 09 Mar 09 23:59:58 +0000"},
      {"Asia/Kolkata", kMarch2009, "Tue, 10 Mar 09 05:29:58 +0530"},
      {"UTC", kLastOf2000, "Sun, 31 Dec 00 23:59:59 +0000"},
      {"Europe/Berlin", kLastOf2000, "Mon, 01 Jan 01 00:59:59 +0100"},
  };
  for (const Case& c : cases) {
    UseZone(c.zone);
    EXPECT_EQ(MailDate(c.when), c.expected) << c.zone << " at " << c.when;
  }
}

TEST_F(MailDateTest, NowIsTheCurrentInstant) {
  UseZone("Asia/Kolkata");
  const std::time_t before = std::time(nullptr);
  const std::string now = MailDate();
  const std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == MailDate(before) || now == MailDate(after)) << now;
  EXPECT_EQ(now.substr(now.size() - 6), " +0530");
}

TEST(ShortDateTest, MonthAndDayWithoutLeadingZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"Mon, 05 Jan 2026 10:00:00 +0000", "Jan, 5"},
      {"Tue, 10 Feb 2026 08:07:06 -0800", "Feb, 10"},
      {"Sat,  3 Oct 1998 12:00:00 GMT", "Oct, 3"},
      // Without a comma the first word is the day, the second the month.
      {"05 Jan 2026 10:00:00 +0000", "Jan, 5"},
      {"Mon, 05 Jan 26 10:00:00 +0000", "Jan, 5"},
  };
  for (const auto& [input, expected] : cases) {
    std::string value = input;
    ShortDate(value);
    EXPECT_EQ(value, expected) << input;
  }
}

}  // namespace
}  // namespace korvex
