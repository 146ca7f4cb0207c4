/*
 * Turns a spooled multipart request into flat form text plus stored upload files. ParseMultipart
 * reads the spool in pieces, skips the request headers and emits each part as "&name=value". A
 * part that carries a file name is instead copied byte for byte by SpoolAttachment into a new
 * directory; the line reader then jumps to the offset SpoolAttachment reports.
 */
#include "http/multipart.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "content/line_stream.h"
#include "core/setup.h"
#include "http/marker_search.h"
#include "http/request_spool.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

constexpr std::size_t kHeaderPiece = 4999;
constexpr std::size_t kLinePiece = 253;
constexpr std::size_t kCopyBlock = 5000;
constexpr std::string_view kDispositionPrefix = "Content-Disposition: form-data; name=";
constexpr std::string_view kAttachmentField = "Attachment";
constexpr std::string_view kFileNameKey = "filename=";
constexpr std::string_view kLineBreak = "\r\n";
constexpr int kDirectoryAttempts = 1000;

void StripLineEnd(std::string* piece) {
  if (!piece->empty() && piece->back() == '\n')
    piece->pop_back();
  if (!piece->empty() && piece->back() == '\r')
    piece->pop_back();
}

// A name the file system could misread or that names nothing.
bool NeedsGeneratedName(std::string_view name) {
  // Empty, ".", ".." and any other all-dot name: find_first_not_of finds nothing.
  if (name.find_first_not_of('.') == std::string_view::npos)
    return true;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      return true;
  }
  return false;
}

struct UploadPlace {
  std::string directory;  // ends in the separator
  std::string digits;
};

// Creates a new directory for one upload under `base`.
std::optional<UploadPlace> CreateUploadDirectory(std::string_view base) {
  std::string parent = WithTrailingSeparator(base);
  if (parent.empty())
    return std::nullopt;
  const char separator = parent.back();
  // Seeded once from the time and the process id; each attempt takes the next value, written as
  // hex digits padded to eight.
  static unsigned counter =
      static_cast<unsigned>(std::time(nullptr)) ^ (static_cast<unsigned>(getpid()) << 16);
  for (int attempt = 0; attempt < kDirectoryAttempts; ++attempt) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", counter++);
    std::string directory = parent + "ATT" + digits;
    // Single-threaded: nothing else in this process creates these names
    // between the check and the creation.
    if (fs::Exists(directory))
      continue;
    if (!fs::CreateDirectories(directory))
      return std::nullopt;
    return UploadPlace{directory + separator, digits};
  }
  return std::nullopt;
}

}  // namespace

std::string BetweenQuotes(std::string_view line) {
  std::size_t first = line.find('"');
  std::size_t last = line.rfind('"');
  if (first == std::string_view::npos || last <= first)
    return std::string();
  return std::string(line.substr(first + 1, last - first - 1));
}

std::string LastPathComponent(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

void DeleteUpload(const std::string& path) {
  if (path.empty())
    return;
  fs::DeleteFile(path);
  std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos)
    fs::RemoveDirectory(path.substr(0, separator));
}

StoredAttachment SpoolAttachment(const RequestSpool& spool, long offset,
                                 std::string_view boundary_marker, const UploadTarget& target,
                                 std::string_view file_name) {
  StoredAttachment result;
  result.resume_offset = offset;
  fs::File in = spool.OpenForReading();
  // On a failed open or seek the result has no path and resume_offset is still the start offset.
  if (in == nullptr || std::fseek(in.get(), offset, SEEK_SET) != 0)
    return result;

  std::optional<UploadPlace> place = CreateUploadDirectory(target.directory);
  fs::File out;
  if (place) {
    // An unusable name is replaced by one built from the directory's digits, such as
    // "ATT0000001A.TMP" in directory ATT0000001A.
    std::string name =
        NeedsGeneratedName(file_name) ? "ATT" + place->digits + ".TMP" : std::string(file_name);
    result.path = place->directory + name;
    out = fs::OpenFile(result.path, "wb");
  }
  bool write_ok = out != nullptr;

  // The boundary is searched together with the CR LF before it, so those two bytes never reach the
  // file.
  std::string marker(kLineBreak);
  marker += boundary_marker;
  MarkerSearch search(marker);
  // Bytes read but not yet written because they may begin the marker; the
  // spool offset of held[0] is held_start.
  std::string held;
  long held_start = offset;
  char block[kCopyBlock];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, in.get());
    if (got == 0) {
      // At the end of the stream without a boundary, the held tail belongs to the file.
      if (write_ok && !held.empty())
        write_ok = std::fwrite(held.data(), 1, held.size(), out.get()) == held.size();
      result.resume_offset = held_start + static_cast<long>(held.size());
      break;
    }
    const std::string_view fresh(block, got);
    const std::size_t end = search.Feed(fresh);
    held.append(fresh);
    if (end != std::string_view::npos) {
      // end lies within fresh, so the match starts at held.size() - got + end - marker.size():
      // with 2 bytes held, 10 read, end 6 and a 4-byte marker, 12 - 10 + 6 - 4 = 4.
      const std::size_t match_start = held.size() - got + end - marker.size();
      if (write_ok)
        write_ok = std::fwrite(held.data(), 1, match_start, out.get()) == match_start;
      // Resuming just after the CR LF puts the line reader on the boundary line itself, which
      // ParseMultipart then sees as the next boundary.
      result.resume_offset = held_start + static_cast<long>(match_start + kLineBreak.size());
      break;
    }
    // Only bytes that may still begin the marker are held back; the rest are written now, so held
    // stays shorter than the marker.
    const std::size_t keep = search.partial();
    const std::size_t ready = held.size() - keep;
    if (write_ok)
      write_ok = std::fwrite(held.data(), 1, ready, out.get()) == ready;
    held.erase(0, ready);
    held_start += static_cast<long>(ready);
  }

  // Buffered bytes are written at close, so a failed close also marks the upload incomplete.
  if (out != nullptr && std::fclose(out.release()) != 0)
    write_ok = false;
  if (!write_ok && place) {
    // A partial upload must not be handed on as if it were whole.
    DeleteUpload(result.path);
    result.path.clear();
  }
  return result;
}

void ParseMultipart(const RequestSpool& spool, std::string_view boundary_marker,
                    const UploadTarget& target, std::string* form_data,
                    std::vector<std::string>* uploads) {
  LineStream lines(spool.OpenForReading());
  std::string piece;
  while (lines.ReadPiece(kHeaderPiece, &piece)) {
    // The request headers end at the first empty line; nothing before it reaches form_data.
    StripLineEnd(&piece);
    if (piece.empty())
      break;
  }

  form_data->clear();
  std::string name;
  std::optional<std::string> value;
  while (lines.ReadPiece(kLinePiece, &piece)) {
    StripLineEnd(&piece);
    // The boundary is compared as a prefix, ignoring case, so the closing boundary with its
    // trailing "--" also closes a field.
    if (!StartsWithIgnoringCase(piece, boundary_marker)) {
      if (value) {
        // Lines after the first are joined with CR LF, so a multi-line value keeps its breaks but
        // gains none at its end.
        value->append(kLineBreak);
        value->append(piece);
      } else {
        value = piece;
      }
      continue;
    }

    // A boundary closes the field before it.
    if (!name.empty()) {
      // A field with no value line still appears as "name="; lines before the first boundary have
      // no name and are dropped.
      form_data->append("&");
      form_data->append(name);
      form_data->append("=");
      form_data->append(value.value_or(std::string()));
    }
    value.reset();
    name.clear();
    std::string attachment_name;

    // The part's header lines.
    while (lines.ReadPiece(kLinePiece, &piece)) {
      StripLineEnd(&piece);
      if (piece.empty())
        break;
      if (!StartsWithIgnoringCase(piece, kDispositionPrefix))
        continue;
      name = BetweenQuotes(piece);
      // Any name beginning with "Attachment", in any case, is stored under that one name, so
      // several file inputs all become Attachment fields.
      if (StartsWithIgnoringCase(name, kAttachmentField)) {
        name = kAttachmentField;
        std::size_t key = piece.find(kFileNameKey);
        attachment_name = key == std::string::npos
                              ? std::string()
                              : LastPathComponent(BetweenQuotes(
                                    std::string_view(piece).substr(key + kFileNameKey.size())));
      }
    }

    // The value of a file part is the stored path, or empty when storing failed.
    if (!attachment_name.empty()) {
      StoredAttachment stored =
          SpoolAttachment(spool, lines.Tell(), boundary_marker, target, attachment_name);
      if (!stored.path.empty())
        uploads->push_back(stored.path);
      value = stored.path;
      lines.Seek(stored.resume_offset);
    }
  }
}

}  // namespace korvex
