// The read page: one message with its headers, body, attachments and the
// commands to step, delete, reply, forward, print and view the source.
#ifndef KORVEX_PAGES_READ_PAGE_H_
#define KORVEX_PAGES_READ_PAGE_H_

#include <string>
#include <string_view>

#include "pages/page_context.h"

namespace korvex {

// What ReadPage answers when there is no message to show; the caller turns
// it into the message list with a note.
inline constexpr std::string_view kNoMoreStuff = "No More Stuff!";

enum class ReadStep { kNone, kPrevious, kNext };

// Writes the read page for `*message` of the current folder, or for the
// message before or after it (then `*message` becomes that message's
// name), with `note` at its top (may be empty). Returns the page file's
// path, an error page's path, or kNoMoreStuff.
std::string ReadPage(PageContext& page, std::string* message, ReadStep step, std::string_view note);

}  // namespace korvex

#endif  // KORVEX_PAGES_READ_PAGE_H_
