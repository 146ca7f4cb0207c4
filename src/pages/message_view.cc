/*
 * Reads the headers of one stored message for display and gives access to its body. The
 * constructor fetches each header through GetHeader with the page's MIME settings. A multipart
 * message is first turned into a prepared display text, which the destructor deletes.
 * AppendHeaderLines escapes each value into the header block, and WriteBody writes whichever body
 * path is current.
 */
#include "pages/message_view.h"

#include "content/html_escape.h"
#include "core/setup.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

// The header lines, in the order they are written.
constexpr std::string_view kDateLabel = "<B>Date: </B>";
constexpr std::string_view kToLabel = "<B>To: </B>";
constexpr std::string_view kCcLabel = "<B>CC: </B>";
constexpr std::string_view kCcEnd = "<Br>\n";
constexpr std::string_view kAuthorLabel = "<B>Author: </B>";
constexpr std::string_view kSubjectLabel = "<B>Subject: </B>";
constexpr std::string_view kLineBreak = "<Br>";
constexpr std::string_view kHeaderLinesEnd = "<Br>\n";

// What a missing To, From, Subject or Date shows.
constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kMultipart = "MULTIPART";

// Returns an empty string when the header is absent. The encrypted flag that GetHeader reports is
// dropped here.
std::string Header(std::string_view path, std::string_view name, const MimeSettings& settings) {
  std::string value;
  bool encrypted = false;
  GetHeader(path, name, kHeaderValueLimit, settings, &value, &encrypted);
  return value;
}

std::string HeaderOrUnknown(std::string_view path, std::string_view name,
                            const MimeSettings& settings) {
  std::string value = Header(path, name, settings);
  if (value.empty())
    value = kUnknown;
  return value;
}

}  // namespace

// Takes the cipher key, program directory and conversion plugin name from the setup, so header
// reads and body writes decode with the same settings.
PageMimeSettings::PageMimeSettings(const Setup& setup)
    : key_(setup.GetCipherKey()),
      program_directory_(setup.program_directory()),
      plugin_(setup.GetConversionDll()) {}

// A path counts as a message file whenever its size can be read.
bool IsMessageFile(std::string_view path) {
  return fs::FileSize(path).has_value();
}

MessageView::MessageView(std::string_view message_path, const MimeSettings& settings)
    : settings_(settings), body_path_(message_path) {
  to_ = HeaderOrUnknown(message_path, "To", settings_);
  cc_ = Header(message_path, "CC", settings_);
  from_ = HeaderOrUnknown(message_path, "From", settings_);
  subject_ = HeaderOrUnknown(message_path, "Subject", settings_);
  date_ = HeaderOrUnknown(message_path, "Date", settings_);
  std::string content_type = Header(message_path, "Content-Type", settings_);
  confirm_reading_to_ = Header(message_path, "X-Confirm-Reading-To", settings_);

  content_type = UpperCaseAscii(content_type);
  // Only a multipart message is prepared. On success PrepareDisplayText points body_path_ at the
  // prepared text and fills the attachment list.
  if (content_type.find(kMultipart) != std::string::npos &&
      PrepareDisplayText(&body_path_, content_type, &attachments_)) {
    // Records the prepared file so that the destructor removes it. When nothing was prepared, this
    // stays empty and nothing is deleted.
    display_text_ = body_path_;
  }
}

MessageView::~MessageView() {
  if (!display_text_.empty())
    fs::DeleteFile(display_text_);
}

void MessageView::AppendHeaderLines(std::string* out) const {
  out->append(kDateLabel);
  AppendEscapedContent(date_, out);
  out->append(kLineBreak);
  out->append(kToLabel);
  AppendEscapedContent(to_, out);
  out->append(kLineBreak);
  if (!cc_.empty()) {
    out->append(kCcLabel);
    AppendEscapedContent(cc_, out);
    out->append(kCcEnd);
  }
  out->append(kAuthorLabel);
  AppendEscapedContent(from_, out);
  out->append(kLineBreak);
  out->append(kSubjectLabel);
  AppendEscapedContent(subject_, out);
  out->append(kLineBreak);
  out->append(kHeaderLinesEnd);
}

void MessageView::WriteBody(std::FILE* page) const {
  // Writes the prepared text for a multipart message, and the original file otherwise.
  WriteBodyHtml(body_path_, settings_, page);
}

}  // namespace korvex
