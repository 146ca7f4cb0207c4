// The MIME reader: the four ways the pages look into a message file of the
// mail store. It never builds a parse tree; it reads one header field,
// turns a multipart message into a display text and a list of attachment
// names, writes a message body as HTML-safe preformatted text, and extracts
// one attachment into the account's attachment directory for download.
// Messages that the mail server stores enciphered are understood where the
// pages need them: their headers and, for a message that is not multipart,
// their body.
//
// Files are read line by line with the rules of mime_lines.h (header lines
// up to 5000 characters, part lines up to 254) or in chunks of 5000 bytes;
// no message is held in memory as a whole, an enciphered one included.
//
// Multipart structure. The boundary comes from the Content-Type value: the
// text after its first "=", less everything up to and including a first
// double quote and everything from a last double quote on. A part starts at
// a line equal to "--" + boundary, and "--" + boundary + "--" closes the
// message (both compared without regard to case). Nested multiparts are not
// taken apart: an inner multipart is one part, its inner delimiter lines
// part of its content.
//
// Part headers run to the first empty line. A line beginning with a space
// or tab continues the one before (its leading spaces, then its leading
// tabs, removed; one space joins). "Content-Transfer-Encoding:" sets the
// part's encoding (the text after the first ":", cut at the last ";",
// trimmed of spaces); without it the encoding is "7bit". The first line that
// contains "name=" (any case; "filename=" too) names the part: the text after
// the line's first "=", less everything up to and including a first double
// quote, cut at the next double quote, cut at the first ";", less everything
// up to and including a first ":", with every "\", "/" and space removed, so
// an attachment is always written directly into the attachment directory. A
// part without a name (or with an empty one) is "ATT%04d.TMP" numbered by
// the unnamed parts before it in the same message (0, 1, 2 ...).
//
// Every function here is for the one server thread. Views and the page
// stream are borrowed for the duration of the call; files that a function
// creates belong to the caller, who deletes them.
#ifndef KORVEX_CONTENT_MIME_READER_H_
#define KORVEX_CONTENT_MIME_READER_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "content/conversion_plugin.h"

namespace korvex {

// The limit every caller passes for header values: values of at most 253
// characters.
inline constexpr std::size_t kHeaderValueLimit = 254;
// Longest line piece read while walking multipart structure.
inline constexpr std::size_t kPartLineLength = 254;
// The line that opens each 7bit part in a display text.
inline constexpr std::string_view kDisplayPartMarker = "_xXxXxX_";
// The attachment directory under an account's mail directory.
inline constexpr std::string_view kAttachmentDirectory = "ATTACH.KX/";

// What the reader needs from the program's settings (content sits below the
// settings layer, so callers pass them in).
struct MimeSettings {
  // [Cipher] Key: the key shared with the mail server. An empty key leaves
  // enciphered text as it is.
  std::string_view cipher_key;
  // The conversion plug-in ([ConversionDLL] DLL in the program directory).
  PluginLocation plugin;
};

// Reads header field `name` of the message at `path` (see header_block.h for
// unfolding and matching): the value after the line's ":", reduced to what
// lies inside angle brackets when it has any, trimmed and cut to `limit` - 1
// characters, then converted by the plug-in's "MIME_Decode" when it offers
// one (the library is loaded for the value and released before returning).
// Returns true when that value is not empty. *encrypted says whether the
// file is an encrypted stored message, whose headers are then read from its
// deciphered text. When the file cannot be opened, returns false and leaves
// *value and *encrypted untouched; otherwise both are set.
bool GetHeader(std::string_view path, std::string_view name, std::size_t limit,
               const MimeSettings& settings, std::string* value, bool* encrypted);

// The part delimiter ("--" + boundary) of a Content-Type value (see above).
// A value without "=" gives a boundary made of the whole value.
std::string PartDelimiter(std::string_view content_type);

// The path of attachment `name` of an account: mail_directory (ending in a
// separator) + "ATTACH.KX/" + name. ExtractAttachment forms the path of each
// part this way, so callers form the wanted path with it too.
std::string AttachmentPath(std::string_view mail_directory, std::string_view name);

// For a multipart message (its Content-Type, upper-cased by the caller,
// contains "MULTIPART"): writes a display text, a new temporary file in the
// work directory that holds, for each part encoded 7bit, the line
// "_xXxXxX_" followed by the part's body lines (pieces of up to 254
// characters, each ended with CR LF); parts of any other encoding add
// nothing. *names receives the name of every part in order (its size is the
// part count). Lines before the first delimiter and after the closing one
// are skipped, but a delimiter line after the closing one starts another
// part. An unreadable message gives an empty display text.
// On success *message_path is replaced by the display text's path; the
// caller deletes that file once the page is written. False, with
// *message_path unchanged and *names empty, when the display text cannot be
// created.
bool PrepareDisplayText(std::string* message_path, std::string_view content_type,
                        std::vector<std::string>* names);

// Writes the body of the message or display text at `path` to `page` as
// "<Pre Width=\"80\">", the body, "</Pre>\n".
//  - The body starts after the first line that is empty or equals
//    "_xXxXxX_" (any case). When "Encrypted By Halvend" (any case) comes
//    first, the body starts at the beginning of the file instead; when none
//    comes, the body is empty.
//  - A body that begins with "Encrypted By Halvend" is an enciphered message:
//    the whole file is deciphered and the text after its first CR LF CR LF
//    (nothing when it has none) is written with "<" and ">" as "&lt;" and
//    "&gt;".
//  - Any other body is copied byte for byte with "<" and ">" escaped the
//    same way and every "_xXxXxX_" followed by CR LF written as eight spaces
//    and CR LF, so each later part of a display text shows as a blank line.
// "&" is written as it is. When the file cannot be opened the frame is
// written with nothing in it and the result is false.
bool WriteBodyHtml(std::string_view path, const MimeSettings& settings, std::FILE* page);

// Extracts from the message at `message_path` the part whose path
// (AttachmentPath(mail_directory, part name)) equals `wanted_path` without
// regard to case, using the boundary of `content_type`. A base64 part is
// decoded into that file as binary data; a 7bit or quoted-printable part is
// written as "<Pre>", its undecoded lines with "<" and ">" escaped, "</Pre>"
// (encodings compared without regard to case). A part in any other encoding
// cannot be extracted and the search goes on. *output_path is cleared first
// and set to the part's path when a part is written; true when a regular
// file then exists there. The extracted file is the caller's to delete.
// False for an unreadable message, no matching part, or a file that could
// not be written.
bool ExtractAttachment(std::string_view message_path, std::string_view mail_directory,
                       std::string_view wanted_path, std::string_view content_type,
                       std::string* output_path);

}  // namespace korvex

#endif  // KORVEX_CONTENT_MIME_READER_H_
