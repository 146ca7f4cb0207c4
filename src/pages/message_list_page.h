// The message list: the landing page of the web mail. It lists the
// messages of the current folder with their commands and carries the list
// form (select all, delete, change folder, move).
#ifndef KORVEX_PAGES_MESSAGE_LIST_PAGE_H_
#define KORVEX_PAGES_MESSAGE_LIST_PAGE_H_

#include <string>
#include <string_view>

#include "pages/page_context.h"

namespace korvex {

// Writes the list page of the current folder (page.request) with the
// one-line `note` at its top (may be empty) and, with `select_all`, every
// entry selected. Returns the page file's path, or an error page's path.
std::string MessageListPage(PageContext& page, std::string_view note, bool select_all);

}  // namespace korvex

#endif  // KORVEX_PAGES_MESSAGE_LIST_PAGE_H_
