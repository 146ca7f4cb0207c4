// The logon page, which is also the answer to a logoff.
#ifndef KORVEX_PAGES_LOGON_PAGE_H_
#define KORVEX_PAGES_LOGON_PAGE_H_

#include <string>

#include "pages/page_context.h"

namespace korvex {

// Writes the logon page; returns its path, or an error page's path.
std::string LogonPage(PageContext& page);

}  // namespace korvex

#endif  // KORVEX_PAGES_LOGON_PAGE_H_
