// Multipart form bodies: turning a spooled multipart/form-data request into
// form text, and storing the uploaded attachment it carries.
//
// The form text is read line by line in pieces of at most 253 characters
// (each piece counts as a line, so a longer line becomes several value lines
// joined by CR LF), after the request's header block has been skipped in
// pieces of at most 4999 characters. Each named part adds
// "&" name "=" value to the form text; a part without a name is dropped.
// A part named "Attachment..." with a non-empty file name is stored as a
// file and its value is the stored file's path.
//
// Uploads are stored in the mail server's raw directory, each in a new
// directory of its own ("ATT" and eight hexadecimal digits, no extension)
// under the file name the sender chose. So two uploads of one name never
// meet, no stored name can take the form of the mail server's queue,
// message or lock files, and the recipient still sees the chosen name.
// A chosen name that is empty, only dots or holds a control character is
// replaced by "ATT" + the directory's digits + ".TMP".
//
// Streams come from the caller's RequestSpool, which must stay unchanged
// while these run. Single-threaded.
#ifndef KORVEX_HTTP_MULTIPART_H_
#define KORVEX_HTTP_MULTIPART_H_

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class RequestSpool;

// Where uploads go: a path text (settings style, "\" or "/").
struct UploadTarget {
  std::string directory;
};

// The result of storing one attachment.
struct StoredAttachment {
  // The stored file's path (in the directory text's style); empty when it
  // could not be stored.
  std::string path;
  // Spool offset of the boundary line that ends the attachment's content
  // (the end of the spool when no boundary follows).
  long resume_offset = 0;
};

// Builds *form_data from the spooled request. `boundary_marker` is "--"
// followed by the boundary. The paths of stored uploads are appended to
// *uploads.
void ParseMultipart(const RequestSpool& spool, std::string_view boundary_marker,
                    const UploadTarget& target, std::string* form_data,
                    std::vector<std::string>* uploads);

// Copies the part content that starts at spool offset `offset` into a new
// upload named `file_name`: everything up to the CR LF that precedes the
// next boundary marker (compared ignoring case).
StoredAttachment SpoolAttachment(const RequestSpool& spool, long offset,
                                 std::string_view boundary_marker, const UploadTarget& target,
                                 std::string_view file_name);

// The text between the first and the last double quote of `line`; empty
// when it holds fewer than two.
std::string BetweenQuotes(std::string_view line);

// `name` without everything up to its last "\" or "/".
std::string LastPathComponent(std::string_view name);

// Removes a stored upload and the directory that holds it.
void DeleteUpload(const std::string& path);

}  // namespace korvex

#endif  // KORVEX_HTTP_MULTIPART_H_
