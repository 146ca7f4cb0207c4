/*
 * Builds a read confirmation for one stored message and leaves it as a new queue file for the mail
 * server. SendReadConfirmation finds the message's path and reads four of its headers through
 * GetHeader. It checks that the two addresses it needs are present and asks Halvend for a free
 * file name. It then assembles the whole file text in memory before one exclusive write. The
 * helpers keep directive values on a single line and make the write all-or-nothing.
 */
#include "store/read_confirmation.h"

#include <cstdio>
#include <optional>
#include <string>

#include "content/cipher.h"
#include "content/mail_date.h"
#include "core/program.h"
#include "platform/file_system.h"
#include "store/folders.h"

namespace korvex {

namespace {

// The queue file's lines, in the order they are written.
constexpr std::string_view kFromOpen = "From <";
constexpr std::string_view kToOpen = "To <";
constexpr std::string_view kSubjectLine = "Subject <Confirmation of reading your message>\r\n";
constexpr std::string_view kContentTypeOpen = "Header <Content-Type: ";
constexpr std::string_view kMailerOpen = "Header <X-Mailer: ";
constexpr std::string_view kDirectiveClose = ">\r\n";
constexpr std::string_view kHeaderEnd = "\r\n";
constexpr std::string_view kBodyOpening =
    "Confirmation of reading your message regarding\r\n\r\n   ";
constexpr std::string_view kNoSubject = "No Subject Available";
constexpr std::string_view kOpenedPrefix = "\r\n\r\nMessage opened ";

// Directive values may not hold a line end of their own.
std::string OneLine(std::string value) {
  // Characters are replaced, not removed, so the value keeps its length: "a\r\nb" becomes "a  b".
  for (char& c : value) {
    if (c == '\r' || c == '\n')
      c = ' ';
  }
  return value;
}

std::string Header(std::string_view path, std::string_view name, const MimeSettings& settings) {
  std::string value;
  bool encrypted = false;
  // Only the value is used; the encryption flag GetHeader reports is dropped.
  GetHeader(path, name, kHeaderValueLimit, settings, &value, &encrypted);
  return value;
}

// Creates `path` (it must not exist yet) holding `contents`; a file that
// cannot be written whole is removed.
bool WriteNewFile(const std::string& path, std::string_view contents) {
  fs::File out = fs::OpenFile(path, "wbx");
  if (out == nullptr)
    return false;
  bool ok = std::fwrite(contents.data(), 1, contents.size(), out.get()) == contents.size();
  // Closing the released handle closes it exactly once. Its result also catches write errors that
  // were still held in the buffer, so a failed flush counts as a failed write and the file is
  // removed.
  if (std::fclose(out.release()) != 0)
    ok = false;
  if (!ok)
    fs::DeleteFile(path);
  return ok;
}

}  // namespace

bool SendReadConfirmation(const Halvend& halvend, std::string_view folder_directory,
                          std::string_view message_name, const MimeSettings& settings) {
  const std::optional<std::string> message = MessagePath(folder_directory, message_name);
  if (!message)
    return false;
  const std::string to = Header(*message, "To", settings);
  const std::string subject = Header(*message, "Subject", settings);
  const std::string content_type = Header(*message, "Content-Type", settings);
  const std::string confirm_to = Header(*message, "X-Confirm-Reading-To", settings);
  if (confirm_to.empty() || to.empty())
    return false;

  const std::string path = halvend.UniqueFileName("");
  if (path.empty())
    return false;

  std::string text;
  // The confirmation goes out from the address the message was sent to, back to the address that
  // asked for it.
  text.append(kFromOpen).append(OneLine(to)).append(kDirectiveClose);
  text.append(kToOpen).append(OneLine(confirm_to)).append(kDirectiveClose);
  text.append(kSubjectLine);
  if (!content_type.empty())
    text.append(kContentTypeOpen).append(OneLine(content_type)).append(kDirectiveClose);
  text.append(kMailerOpen).append(ProductId()).append(kDirectiveClose);
  text.append(kHeaderEnd);
  text.append(kBodyOpening);
  // The subject goes into the body rather than a directive line, so it is not passed through
  // OneLine.
  text.append(subject.empty() ? kNoSubject : std::string_view(subject));
  text.append(kOpenedPrefix).append(MailDate());
  return WriteNewFile(path, text);
}

bool SendReadConfirmation(const Halvend& halvend, std::string_view folder_directory,
                          std::string_view message_name) {
  return SendReadConfirmation(halvend, folder_directory, message_name,
                              MimeSettings{kBuiltInCipherKey, PluginLocation{}});
}

}  // namespace korvex
