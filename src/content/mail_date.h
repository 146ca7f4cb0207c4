// Date texts in the form of Internet mail "Date:" headers, and the short
// "month, day" form the message list shows.
//
// MailDate reads the process's local time zone (the TZ environment variable
// as last applied by tzset or the system zone). It keeps no state and uses
// only reentrant time functions; the TZ environment itself is process-wide,
// so a caller that changes it must do so from the one server thread.
#ifndef KORVEX_CONTENT_MAIL_DATE_H_
#define KORVEX_CONTENT_MAIL_DATE_H_

#include <ctime>
#include <string>

namespace korvex {

// "Wed, 07 Jan 26 09:05:03 +0530": weekday, day (two digits at least),
// month, the year's last two digits, 24-hour time, and the local offset from
// UTC in effect at that instant (daylight saving time included) as a sign and
// hours * 100 + minutes. An offset of zero is written "+0000".
std::string MailDate();
std::string MailDate(std::time_t when);

// Turns a Date header value into "Mon, D" (month name as written in the
// value, day without a leading zero), in place: "Mon, 05 Jan 2026 ..." gives
// "Jan, 5". A value without a comma is read as "day month ...". A value that
// does not have this shape gives whatever its words yield; it never fails.
void ShortDate(std::string& value);

}  // namespace korvex

#endif  // KORVEX_CONTENT_MAIL_DATE_H_
