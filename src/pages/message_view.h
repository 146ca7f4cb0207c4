// MessageView: one message of the current folder as the read page and the
// printable page show it: its header lines (Date, To, CC, Author, Subject)
// and its body as preformatted text, with the names of its parts.
//
// The view reads the headers when it is made; To, From, Subject and Date
// that a message lacks show as "Unknown". A message whose upper-cased
// Content-Type contains "MULTIPART" is shown through a display text (its 7bit
// parts, mime_reader.h) that the view creates in the work directory and
// deletes when it is destroyed; so a view must outlive the writing of its
// page. Header values are written with "<" and ">" escaped.
//
// A view is not copyable. For the one server thread; the settings passed
// in, and the texts they view, must outlive the view.
#ifndef KORVEX_PAGES_MESSAGE_VIEW_H_
#define KORVEX_PAGES_MESSAGE_VIEW_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "content/mime_reader.h"

namespace korvex {

class Setup;

// The MIME reader's settings as a page takes them from Setup: the cipher
// key and the conversion plug-in. Owns the texts that settings() views.
class PageMimeSettings {
 public:
  explicit PageMimeSettings(const Setup& setup);
  PageMimeSettings(const PageMimeSettings&) = delete;
  PageMimeSettings& operator=(const PageMimeSettings&) = delete;

  // Valid while this object lives.
  MimeSettings settings() const { return {key_, {program_directory_, plugin_}}; }

 private:
  std::string key_;
  std::string program_directory_;
  std::string plugin_;
};

// Whether `path` names a regular file (a message file, not a directory).
bool IsMessageFile(std::string_view path);

class MessageView {
 public:
  // Reads the message at `message_path`, which must be a message file.
  MessageView(std::string_view message_path, const MimeSettings& settings);
  // Deletes the display text, if one was made.
  ~MessageView();

  MessageView(const MessageView&) = delete;
  MessageView& operator=(const MessageView&) = delete;

  // Appends "<B>Date: </B>" Date "<Br>" "<B>To: </B>" To "<Br>", for a
  // message with a CC header "<B>CC: </B>" CC "<Br>\n", then
  // "<B>Author: </B>" From "<Br>" "<B>Subject: </B>" Subject "<Br>" "<Br>\n".
  void AppendHeaderLines(std::string* out) const;

  // Writes the body frame "<Pre Width=\"80\">" ... "</Pre>\n" (WriteBodyHtml)
  // of the message, or of its display text.
  void WriteBody(std::FILE* page) const;

  // The X-Confirm-Reading-To value; empty when the message asks for no
  // read confirmation.
  const std::string& confirm_reading_to() const { return confirm_reading_to_; }
  // The names of a multipart message's parts, in order; empty otherwise.
  const std::vector<std::string>& attachments() const { return attachments_; }

 private:
  const MimeSettings settings_;
  std::string to_;
  std::string cc_;
  std::string from_;
  std::string subject_;
  std::string date_;
  std::string confirm_reading_to_;
  // The message, or its display text.
  std::string body_path_;
  std::string display_text_;
  std::vector<std::string> attachments_;
};

}  // namespace korvex

#endif  // KORVEX_PAGES_MESSAGE_VIEW_H_
