/*
 * Writes the read page for one message of the current folder. ReadPage first steps to the
 * neighbouring message if asked, checks that the template exists and that the name is a message
 * file, and then reads the message into a MessageView. A ReadPageWriter, run inside
 * RenderTemplate, gathers the page text in one buffer and writes the buffer out twice, once before
 * and once after the body, which the view writes straight to the page file. Every link carries the
 * slot, the message name and the credentials in one enciphered query.
 */
#include "pages/read_page.h"

#include <cstdio>
#include <optional>

#include "content/html_escape.h"
#include "core/setup.h"
#include "pages/message_view.h"
#include "pages/page_links.h"
#include "platform/file_system.h"
#include "store/folders.h"

namespace korvex {

namespace {

// The template file is looked for in the CGI directory before anything is read, and the page is
// then rendered into it.
constexpr std::string_view kTemplateName = "ReadMsg.htm";

// The page's pieces, in the order they are written.
constexpr std::string_view kNoteHead = "<Center><Font Size=1 Face=\"MS Sans Serif\">";
constexpr std::string_view kNoteTail = "</Center></Font><Br>";
constexpr std::string_view kTableHead =
    "<Table width=\"95%\" Border=0 CellPadding=0 CellSpacing=0>\n";
constexpr std::string_view kBackLinkHead =
    "<Td Width=\"50%\" Align=\"Left\"><Image Src=\"bullet.gif\"><A href=\"!Message.Kxp?";
constexpr std::string_view kBackAction = "&Action=List&Message=";
constexpr std::string_view kBackLinkTail =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Go Back To Message List!</Font></a></Td>\n";
constexpr std::string_view kHelpCell =
    "<Td Width=\"50%\" Align=\"Right\"><Image Src=\"bullet.gif\"><A href=\"KXHelp.htm\" "
    "Target=\"_blank\"><Font Size=1 Face=\"MS Sans Serif\">Help</Font></a></Td>";
constexpr std::string_view kTableEnd = "</Table><Br>";
constexpr std::string_view kCommandsHead = "<Hr><Table Border=0 CellPadding=0 CellSpacing=0>\n";

// One button of the command row: the opening text, then the enciphered query for the action
// followed by the message name, then the closing text.
struct Command {
  std::string_view opening;
  std::string_view action;
  std::string_view closing;
};
// Written in this order. The first entry opens the row with "<Tr>" and kCommandsEnd closes it, so
// the row breaks if the first entry is moved.
constexpr Command kCommands[] = {
    {"<Tr><Td><A href=\"!Message.Kxp?",
     "&Action=Prev&Message=", "\"><IMG src=prev.gif alt=\"Previous Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?",
     "&Action=Next&Message=", "\"><IMG src=next.gif alt=\"Next Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?", "&Action=Delete&Message=",
     "\"><IMG src=delete.gif alt=\"Delete Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?", "&Action=Reply&Message=",
     "\"><IMG src=reply.gif alt=\"Reply To Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?", "&Action=ReplyAll&Message=",
     "\"><IMG src=replyall.gif alt=\"Reply To All\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?", "&Action=Forward&Message=",
     "\"><IMG src=forward.gif alt=\"Forward Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?", "&Action=Print&Message=",
     "\" Target=\"_Blank\"><IMG src=print.gif alt=\"Print Message\" border=0></a></td>\n"},
    {"<Td><A href=\"!Message.Kxp?",
     "&Action=Source&Message=", "\"><IMG src=source.gif alt=\"View Source\" border=0></a></td>\n"},
};
constexpr std::string_view kCommandsEnd = "</Tr></Table><Br>\n";

// The header lines and the body follow (MessageView).

constexpr std::string_view kConfirmHead =
    "<Font Size=1 Face=\"MS Sans Serif\"><Image Src=\"bullet.gif\"><A href=\"!Message.Kxp?";
constexpr std::string_view kConfirmAction = "&Action=ConfR&Message=";
constexpr std::string_view kConfirmLinkEnd = "\">";
constexpr std::string_view kConfirmText = "Send a read confirmation to ";
constexpr std::string_view kConfirmTail = "</a></Font>\n";

constexpr std::string_view kAttachmentsHead = "<Table Border=0 CellPadding=0 CellSpacing=3>\n";
constexpr std::string_view kAttachmentsHeadingOpen = "<Th>";
constexpr std::string_view kAttachmentsHeading =
    "<Font Size=1 Face=\"MS Sans Serif\">This Message Has File Attachment(s):</Font>\n";
constexpr std::string_view kAttachmentsHeadingClose = "</Th>";
// An attachment link is "!Attach.Kxp/" followed by the percent-encoded name, "?" and the
// enciphered query, which holds the raw name again.
constexpr std::string_view kAttachmentRowHead = "<Tr><Td><A href=\"!Attach.Kxp/";
constexpr std::string_view kAttachmentQueryStart = "?";
constexpr std::string_view kAttachmentAction = "&Action=GetFile&Message=";
constexpr std::string_view kAttachmentParameter = "&Attachment=";
constexpr std::string_view kAttachmentRowMiddle =
    "\"><Font Size=1 Face=\"MS Sans Serif\">Download Attachment: ";
constexpr std::string_view kAttachmentRowTail = "</Font></a></Td></Tr>\n";
constexpr std::string_view kAttachmentsEnd = "</Table>";

// `name` as one path segment of a URL: every byte but the unreserved ones
// (letters, digits, "-", ".", "_", "~") as "%" and two hexadecimal digits.
std::string PercentEncoded(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : name) {
    // The byte is taken as unsigned so that bytes above 127 shift to a value from 8 to 15 and stay
    // inside kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // For example, a space (0x20) becomes "%20" and the byte 0xE9 becomes "%E9": the high four
      // bits give the first digit, the low four bits give the second.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

// Holds only references and views, so the page context, the message name, the key and the view
// must outlive each call of Write.
class ReadPageWriter {
 public:
  ReadPageWriter(const PageContext& page, std::string_view message, std::string_view key,
                 const MessageView& view)
      : page_(page), message_(message), key_(key), view_(view) {}

  ReadPageWriter(const ReadPageWriter&) = delete;
  ReadPageWriter& operator=(const ReadPageWriter&) = delete;

  void Write(std::string_view note, std::FILE* out);

 private:
  // For example, "&Action=Next&Message=" with message "M1" becomes the action part
  // "&Action=Next&Message=M1", which is then enciphered together with the slot and the
  // credentials.
  void PutLink(std::string_view action) {
    std::string action_part(action);
    action_part.append(message_);
    PutLinkQuery(action_part);
  }
  void PutLinkQuery(std::string_view action_part) {
    // Escaped for the href attribute that the query sits in.
    AppendEscapedAttribute(LinkQuery(page_.session.slot(), action_part, page_.request, key_),
                           &text_);
  }
  void WriteAttachments();
  // Clearing the buffer lets the same buffer collect the text that follows the body.
  void Flush(std::FILE* out) {
    std::fwrite(text_.data(), 1, text_.size(), out);
    text_.clear();
  }

  const PageContext& page_;
  const std::string_view message_;
  const std::string_view key_;
  const MessageView& view_;
  std::string text_;
};

void ReadPageWriter::Write(std::string_view note, std::FILE* out) {
  // An empty note writes no note line at all.
  if (!note.empty()) {
    text_.append(kNoteHead);
    AppendEscapedContent(note, &text_);
    text_.append(kNoteTail);
  }
  text_.append(kTableHead);
  text_.append(kBackLinkHead);
  PutLink(kBackAction);
  text_.append(kBackLinkTail);
  text_.append(kHelpCell);
  text_.append(kTableEnd);

  text_.append(kCommandsHead);
  for (const Command& command : kCommands) {
    text_.append(command.opening);
    PutLink(command.action);
    text_.append(command.closing);
  }
  text_.append(kCommandsEnd);

  view_.AppendHeaderLines(&text_);
  // The buffer must reach the file before WriteBody writes directly to it; without this flush the
  // navigation and the header lines would appear after the body.
  Flush(out);
  view_.WriteBody(out);

  const std::string& confirm_to = view_.confirm_reading_to();
  // The confirmation link appears only for a message that carries an X-Confirm-Reading-To value.
  if (!confirm_to.empty()) {
    text_.append(kConfirmHead);
    PutLink(kConfirmAction);
    text_.append(kConfirmLinkEnd);
    text_.append(kConfirmText);
    AppendEscapedContent(confirm_to, &text_);
    text_.append(kConfirmTail);
  }
  WriteAttachments();
  // The second flush writes the confirmation link and the attachment table.
  Flush(out);
}

void ReadPageWriter::WriteAttachments() {
  const std::vector<std::string>& names = view_.attachments();
  // A message that is not multipart has no names, so no table is written.
  if (names.empty())
    return;
  text_.append(kAttachmentsHead);
  text_.append(kAttachmentsHeadingOpen);
  text_.append(kAttachmentsHeading);
  text_.append(kAttachmentsHeadingClose);
  for (const std::string& name : names) {
    text_.append(kAttachmentRowHead);
    // The name is percent-encoded for the path segment, then attribute-escaped; inside the query
    // it stays raw, because the whole query is enciphered.
    AppendEscapedAttribute(PercentEncoded(name), &text_);
    text_.append(kAttachmentQueryStart);
    std::string action_part(kAttachmentAction);
    action_part.append(message_).append(kAttachmentParameter).append(name);
    PutLinkQuery(action_part);
    text_.append(kAttachmentRowMiddle);
    AppendEscapedContent(name, &text_);
    text_.append(kAttachmentRowTail);
  }
  text_.append(kAttachmentsEnd);
}

}  // namespace

std::string ReadPage(PageContext& page, std::string* message, ReadStep step,
                     std::string_view note) {
  const RequestContext& request = page.request;
  // The step is taken before anything else, so the page and all its links name the neighbour.
  if (step != ReadStep::kNone) {
    const Neighbour direction =
        step == ReadStep::kPrevious ? Neighbour::kPrevious : Neighbour::kNext;
    std::optional<std::string> neighbour = MessageNeighbour(request.mail_dir, *message, direction);
    // With no neighbour, *message keeps its old name and the caller gets kNoMoreStuff.
    if (!neighbour)
      return std::string(kNoMoreStuff);
    *message = std::move(*neighbour);
  }

  const Setup& setup = page.server.setup;
  if (!fs::Exists(setup.GetCgiBin() + std::string(kTemplateName)))
    return page.session.ReportError(MissingTemplateText(kTemplateName));

  // A name from the request that is not a plain file name names no message.
  const std::optional<std::string> path = MessagePath(request.mail_dir, *message);
  // A name that does not resolve, or that names a directory, answers like a message that has gone.
  if (!path || !IsMessageFile(*path))
    return std::string(kNoMoreStuff);

  // mime owns the texts that the settings view, so it is declared before the view and outlives it.
  const PageMimeSettings mime(setup);
  const MessageView view(*path, mime.settings());
  const std::string key = setup.GetCipherKey();
  ReadPageWriter writer(page, *message, key, view);
  // The lambda holds writer by reference; this is safe because RenderTemplate runs it before this
  // scope ends, while the view and any display text it made still exist.
  return page.session.RenderTemplate(kTemplateName,
                                     [&writer, note](std::FILE* out) { writer.Write(note, out); });
}

}  // namespace korvex
