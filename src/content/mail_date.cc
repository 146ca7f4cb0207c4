#include "content/mail_date.h"

#include <cstdio>
#include <cstdlib>

#include "content/text.h"

namespace korvex {

namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string MailDate() {
  return MailDate(std::time(nullptr));
}

std::string MailDate(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr)
    return std::string();

  // Seconds of a historical local-mean-time offset are dropped: the header
  // form has minutes only.
  const long offset = local.tm_gmtoff;
  const char sign = offset >= 0 ? '+' : '-';
  const long minutes = std::labs(offset) / 60;
  const int zone = static_cast<int>(minutes / 60 * 100 + minutes % 60);

  // Widest possible result: "Www, " + a day, month and year of up to 11
  // digits each + time + zone; 96 bytes cannot be exceeded.
  char buffer[96];
  const int written = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %02d %02d:%02d:%02d %c%04d",
                                    kWeekdays[local.tm_wday % 7], local.tm_mday,
                                    kMonths[local.tm_mon % 12], (local.tm_year + 1900) % 100,
                                    local.tm_hour, local.tm_min, local.tm_sec, sign, zone);
  if (written < 0)
    return std::string();
  return std::string(buffer, static_cast<std::size_t>(written));
}

void ShortDate(std::string& value) {
  std::string day = value;
  CutThrough(day, ",");
  StripLeading(day, " ");
  TruncateAt(day, " ");
  if (!day.empty() && day[0] == '0')
    CutThrough(day, "0");

  std::string month = value;
  CutThrough(month, ",");
  StripLeading(month, " ");
  CutThrough(month, " ");
  TruncateAt(month, " ");

  value = month + ", " + day;
}

}  // namespace korvex
