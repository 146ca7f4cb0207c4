// Pages that are being written: until each exists it answers as an unknown
// resource. Each function moves to its own unit when its page is built.
#include "http/response_writer.h"
#include "pages/read_page.h"
#include "pages/source_page.h"

namespace korvex {

std::string ReadPage(PageContext& page, std::string*, ReadStep, std::string_view) {
  return page.session.ReportError(kTextNotFound);
}

std::string SourcePage(PageContext& page, std::string_view) {
  return page.session.ReportError(kTextNotFound);
}

std::string PrintPage(PageContext& page, std::string_view) {
  return page.session.ReportError(kTextNotFound);
}

void AnswerAttachmentDownload(PageContext& page) {
  page.session.SendFile(page.session.ReportError(kTextNotFound), true);
}

}  // namespace korvex
