// The other views of a message: its source, a printable page, and the
// download of one of its attachments.
#ifndef KORVEX_PAGES_SOURCE_PAGE_H_
#define KORVEX_PAGES_SOURCE_PAGE_H_

#include <string>
#include <string_view>

#include "pages/page_context.h"

namespace korvex {

// The source page of `message` in the current folder: its path, or an
// error page's path.
std::string SourcePage(PageContext& page, std::string_view message);

// The printable page of `message`: its path, or an error page's path.
std::string PrintPage(PageContext& page, std::string_view message);

// Answers an attachment download ("/!Attach.Kxp/<file>" with
// Action=GetFile, Message= and Attachment=) on the session: the extracted
// file, sent and then deleted, or the error answer "Can't extract
// attachment file".
void AnswerAttachmentDownload(PageContext& page);

}  // namespace korvex

#endif  // KORVEX_PAGES_SOURCE_PAGE_H_
