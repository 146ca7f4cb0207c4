#include "pages/source_page.h"

#include <cstdio>
#include <optional>

#include "content/html_escape.h"
#include "content/line_stream.h"
#include "content/mime_lines.h"
#include "core/setup.h"
#include "http/form_data.h"
#include "http/response_writer.h"
#include "pages/message_view.h"
#include "pages/page_links.h"
#include "platform/file_system.h"
#include "store/folders.h"

namespace korvex {

namespace {

// The source page is written into the compose page's template.
constexpr std::string_view kSourceTemplateName = "NewMsg.htm";

// The source page's pieces, in the order they are written.
constexpr std::string_view kTableHead =
    "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n";
constexpr std::string_view kBackLinkHead =
    "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"> <A href=\"!Message.Kxp?";
constexpr std::string_view kBackAction = "&Action=Read&Message=";
constexpr std::string_view kBackLinkTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back!</Font></a><Td>\n";
constexpr std::string_view kHelpCell =
    "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
    "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>";
constexpr std::string_view kTableEnd = "</Table><Br>";
constexpr std::string_view kSourceHead = "<Pre>\n";
constexpr std::string_view kSourceLineEnd = "\n";
constexpr std::string_view kSourceTail = "</Pre>\n";

// The printable page has no template: the header lines and the body alone
// (MessageView).
constexpr std::string_view kTextFileNotFound = "File not found";

// Download parameters, at most 254 characters each.
constexpr std::string_view kMessageField = "Message=";
constexpr std::string_view kAttachmentField = "Attachment=";
constexpr std::size_t kFieldLimit = 254;

void Put(std::string_view text, std::FILE* out) {
  std::fwrite(text.data(), 1, text.size(), out);
}

// The stored lines of the message at `path`, each as a piece of at most 254
// characters followed by "\n", with "<" and ">" escaped.
void WriteSourceLines(const std::string& path, std::FILE* out) {
  std::optional<LineStream> in = LineStream::Open(path);
  if (!in)
    return;
  Put(kSourceHead, out);
  std::string line;
  std::string escaped;
  while (ReadMessageLine(*in, kPartLineLength, &line)) {
    escaped.clear();
    AppendEscapedContent(line, &escaped);
    escaped.append(kSourceLineEnd);
    Put(escaped, out);
  }
  Put(kSourceTail, out);
}

// The last component of a path.
std::string_view FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string SourcePage(PageContext& page, std::string_view message) {
  const Setup& setup = page.server.setup;
  const std::string key = setup.GetCipherKey();
  std::string back_link(kBackLinkHead);
  std::string back_action(kBackAction);
  back_action.append(message);
  AppendEscapedAttribute(LinkQuery(page.session.slot(), back_action, page.request, key),
                         &back_link);
  back_link.append(kBackLinkTail);

  // A name that is not a plain file name names no message: the page then
  // has no source text, as for a message that has gone.
  const std::optional<std::string> path = MessagePath(page.request.mail_dir, message);
  const bool readable = path && IsMessageFile(*path);
  return page.session.RenderTemplate(kSourceTemplateName, [&](std::FILE* out) {
    Put(kTableHead, out);
    Put(back_link, out);
    Put(kHelpCell, out);
    Put(kTableEnd, out);
    if (readable)
      WriteSourceLines(*path, out);
  });
}

std::string PrintPage(PageContext& page, std::string_view message) {
  const std::optional<std::string> path = MessagePath(page.request.mail_dir, message);
  if (!path || !IsMessageFile(*path))
    return page.session.ReportError(kTextFileNotFound);

  const PageMimeSettings mime(page.server.setup);
  const MessageView view(*path, mime.settings());
  const std::string page_path = fs::CreateTempFile("KXP");
  if (page_path.empty())
    return page_path;
  fs::File out = fs::OpenFile(page_path, "wb");
  if (out == nullptr) {
    fs::DeleteFile(page_path);
    return std::string();
  }
  std::string header_lines;
  view.AppendHeaderLines(&header_lines);
  Put(header_lines, out.get());
  view.WriteBody(out.get());
  return page_path;
}

void AnswerAttachmentDownload(PageContext& page) {
  WebSession& session = page.session;
  const RequestContext& request = page.request;
  const std::string message = GetField(session.form_data(), kMessageField, kFieldLimit, false);
  const std::string attachment =
      GetField(session.form_data(), kAttachmentField, kFieldLimit, false);

  // Both names come from the request: each must stay one entry inside its
  // directory, so no request can name or write a file elsewhere.
  const std::optional<std::string> message_path = MessagePath(request.mail_dir, message);
  std::string extracted;
  bool extracted_ok = false;
  if (message_path && IsPlainName(attachment) && IsMessageFile(*message_path)) {
    const PageMimeSettings mime(page.server.setup);
    std::string content_type;
    bool encrypted = false;
    GetHeader(*message_path, "Content-Type", kHeaderValueLimit, mime.settings(), &content_type,
              &encrypted);
    const std::string mail_directory = AsDirectory(request.account.mail_directory);
    extracted_ok =
        ExtractAttachment(*message_path, mail_directory, AttachmentPath(mail_directory, attachment),
                          content_type, &extracted);
  }
  if (!extracted_ok) {
    session.SendFile(session.ReportError(kTextCannotExtract), true);
    return;
  }
  session.SendFile(extracted, true, DownloadHeaderLines(FileNameOf(extracted)));
}

}  // namespace korvex
