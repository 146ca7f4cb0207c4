#include "content/mime_reader.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "content/base64.h"
#include "content/cipher.h"
#include "content/header_block.h"
#include "content/html_escape.h"
#include "content/line_stream.h"
#include "content/mime_lines.h"
#include "content/text.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

// The body frame of WriteBodyHtml, in the order written.
constexpr std::string_view kBodyOpen = "<Pre Width=\"80\">";
constexpr std::string_view kBodyClose = "</Pre>\n";

constexpr std::string_view kLineEnd = "\r\n";
// A display text's part marker with its line end, and what it shows as.
constexpr std::string_view kMarkerLine = "_xXxXxX_\r\n";
constexpr std::string_view kBlankMarkerLine = "        \r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

constexpr std::string_view kEncodingField = "Content-Transfer-Encoding:";
constexpr std::string_view kNameParameter = "name=";
constexpr std::string_view kDefaultEncoding = "7bit";
constexpr std::string_view kBase64Encoding = "base64";
constexpr std::string_view kQuotedPrintableEncoding = "quoted-printable";

// Bytes read at once where a body is copied rather than walked by lines.
constexpr std::size_t kChunkLength = 5000;

// What a part's header lines say about it.
struct PartHeaders {
  std::string encoding{kDefaultEncoding};
  std::string name;  // empty: unnamed
};

std::string PartName(std::string_view line) {
  std::string name(line);
  CutThrough(name, "=");
  CutThrough(name, "\"");
  TruncateAt(name, "\"");
  TruncateAt(name, ";");
  CutThrough(name, ":");
  std::erase_if(name, [](char c) { return c == '\\' || c == '/' || c == ' '; });
  return name;
}

void TakePartHeader(std::string_view header, bool* named, PartHeaders* part) {
  if (StartsWithIgnoringCase(header, kEncodingField)) {
    std::string encoding(header);
    CutThrough(encoding, ":");
    CutFrom(encoding, ";");
    StripLeading(encoding, " ");
    StripTrailing(encoding, " ");
    part->encoding = std::move(encoding);
  }
  if (!*named && ContainsIgnoringCase(header, kNameParameter)) {
    part->name = PartName(header);
    *named = true;
  }
}

// Reads the header lines of a part, from just after its delimiter line to
// the first empty line (consumed) or the end of the file, so that `in` is
// left at the part's body. An unnamed part is given the next "ATT%04d.TMP"
// name from *unnamed_parts.
PartHeaders ReadPartHeaders(LineStream& in, int* unnamed_parts) {
  PartHeaders part;
  bool named = false;
  std::string current;
  bool has_current = false;
  std::string line;
  while (ReadMessageLine(in, kPartLineLength, &line) && !line.empty()) {
    if (line[0] == ' ' || line[0] == '\t') {
      StripLeading(line, " ");
      StripLeading(line, "\t");
      if (has_current)
        current.push_back(' ');
      current.append(line);
      has_current = true;
      continue;
    }
    if (has_current)
      TakePartHeader(current, &named, &part);
    current = std::move(line);
    has_current = true;
  }
  if (has_current)
    TakePartHeader(current, &named, &part);

  if (part.name.empty()) {
    char name[32];
    std::snprintf(name, sizeof(name), "ATT%04d.TMP", (*unnamed_parts)++);
    part.name = name;
  }
  return part;
}

void Write(std::FILE* out, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// Writes the body of an enciphered message: the file from `in`'s start, its
// marker line dropped, base64-decoded and deciphered as one continuous
// stream, from after the first CR LF CR LF on, escaped.
void WriteDecipheredBody(LineStream& in, std::string_view cipher_key, std::FILE* page) {
  std::string piece;
  bool marker_line_done = false;
  while (!marker_line_done && in.ReadPiece(kChunkLength, &piece))
    marker_line_done = piece.back() == '\n';

  Decoder decoder;
  Cipher cipher;
  // Until the header end is found: the deciphered text's last bytes, which
  // may hold the start of a CR LF CR LF split across pieces.
  std::string head;
  bool in_body = false;
  std::string html;
  while (in.ReadPiece(kChunkLength, &piece)) {
    decoder.DecodeInPlace(piece, ZeroBytes::kKeep);
    cipher.Decipher(cipher_key, piece);
    std::string_view plain = piece;
    if (!in_body) {
      head.append(piece);
      const std::size_t end = head.find(kHeaderEnd);
      if (end == std::string::npos) {
        if (head.size() > kHeaderEnd.size())
          head.erase(0, head.size() - (kHeaderEnd.size() - 1));
        continue;
      }
      in_body = true;
      plain = std::string_view(head).substr(end + kHeaderEnd.size());
    }
    html.clear();
    AppendEscapedContent(plain, &html);
    Write(page, html);
  }
}

// Copies a body from `in`'s position to the end, escaped, with each display
// text part marker shown as a blank line.
void WritePlainBody(LineStream& in, std::FILE* page) {
  std::string pending;
  std::string piece;
  std::string html;
  bool at_end = false;
  while (!at_end) {
    at_end = !in.ReadPiece(kChunkLength, &piece);
    pending.append(piece);
    html.clear();
    std::size_t i = 0;
    while (i < pending.size()) {
      // A marker may continue in the next piece: keep a short tail back.
      if (!at_end && pending.size() - i < kMarkerLine.size())
        break;
      if (pending.compare(i, kMarkerLine.size(), kMarkerLine) == 0) {
        html.append(kBlankMarkerLine);
        i += kMarkerLine.size();
        continue;
      }
      AppendEscapedContent(std::string_view(&pending[i], 1), &html);
      ++i;
    }
    pending.erase(0, i);
    Write(page, html);
  }
}

}  // namespace

bool GetHeader(std::string_view path, std::string_view name, std::size_t limit,
               const MimeSettings& settings, std::string* value, bool* encrypted) {
  HeaderLines lines;
  if (!lines.Open(path, settings.cipher_key))
    return false;
  *encrypted = lines.encrypted();
  value->clear();
  std::string line;
  while (lines.Next(limit, &line)) {
    if (MatchesField(line, name)) {
      *value = HeaderFieldValue(line, limit);
      const ConversionPlugin plugin = ConversionPlugin::Load(settings.plugin);
      DecodeHeaderValue(plugin, limit, value);
      return !value->empty();
    }
    if (EndsHeaderBlock(line))
      return false;
  }
  return false;
}

std::string PartDelimiter(std::string_view content_type) {
  std::string boundary(content_type);
  CutThrough(boundary, "=");
  CutThrough(boundary, "\"");
  CutFrom(boundary, "\"");
  return "--" + boundary;
}

std::string AttachmentPath(std::string_view mail_directory, std::string_view name) {
  std::string path(mail_directory);
  path.append(kAttachmentDirectory);
  path.append(name);
  return path;
}

bool PrepareDisplayText(std::string* message_path, std::string_view content_type,
                        std::vector<std::string>* names) {
  names->clear();
  const std::string display_path = fs::CreateTempFile("KXP");
  if (display_path.empty())
    return false;
  fs::File display = fs::OpenFile(display_path, "wb");
  if (display == nullptr) {
    fs::DeleteFile(display_path);
    return false;
  }

  const std::string delimiter = PartDelimiter(content_type);
  const std::string closing = delimiter + "--";
  if (std::optional<LineStream> in = LineStream::Open(*message_path)) {
    int unnamed_parts = 0;
    std::string line;
    bool more = ReadMessageLine(*in, kPartLineLength, &line);
    while (more) {
      if (!EqualsIgnoringCase(line, delimiter)) {
        more = ReadMessageLine(*in, kPartLineLength, &line);
        continue;
      }
      PartHeaders part = ReadPartHeaders(*in, &unnamed_parts);
      names->push_back(std::move(part.name));
      const bool shown = EqualsIgnoringCase(part.encoding, kDefaultEncoding);
      if (shown)
        Write(display.get(), kMarkerLine);
      // The body runs to the next delimiter, which the outer loop then sees
      // again, or to the closing delimiter, after which lines are skipped.
      while ((more = ReadMessageLine(*in, kPartLineLength, &line))) {
        if (EqualsIgnoringCase(line, delimiter) || EqualsIgnoringCase(line, closing))
          break;
        if (shown) {
          Write(display.get(), line);
          Write(display.get(), kLineEnd);
        }
      }
    }
  }
  display.reset();
  *message_path = display_path;
  return true;
}

bool WriteBodyHtml(std::string_view path, const MimeSettings& settings, std::FILE* page) {
  std::optional<LineStream> in = LineStream::Open(path);
  Write(page, kBodyOpen);
  if (!in.has_value()) {
    Write(page, kBodyClose);
    return false;
  }

  long body_start = 0;
  std::string line;
  while (true) {
    if (!ReadMessageLine(*in, kHeaderLineLength, &line) || line.empty() ||
        EqualsIgnoringCase(line, kDisplayPartMarker)) {
      body_start = in->Tell();
      break;
    }
    if (EqualsIgnoringCase(line, kEncryptedMarker)) {
      body_start = 0;
      break;
    }
  }

  std::string head;
  const bool enciphered = in->Seek(body_start) && in->ReadPiece(kEncryptedMarker.size(), &head) &&
                          EqualsIgnoringCase(head, kEncryptedMarker);
  if (enciphered) {
    in->Seek(0);
    WriteDecipheredBody(*in, settings.cipher_key, page);
  } else if (in->Seek(body_start)) {
    WritePlainBody(*in, page);
  }
  Write(page, kBodyClose);
  return true;
}

bool ExtractAttachment(std::string_view message_path, std::string_view mail_directory,
                       std::string_view wanted_path, std::string_view content_type,
                       std::string* output_path) {
  output_path->clear();
  std::optional<LineStream> in = LineStream::Open(message_path);
  if (!in.has_value())
    return false;
  const std::string delimiter = PartDelimiter(content_type);
  int unnamed_parts = 0;
  std::string line;
  while (ReadMessageLine(*in, kPartLineLength, &line)) {
    if (!EqualsIgnoringCase(line, delimiter))
      continue;
    const PartHeaders part = ReadPartHeaders(*in, &unnamed_parts);
    const std::string part_path = AttachmentPath(mail_directory, part.name);
    if (!EqualsIgnoringCase(part_path, wanted_path))
      continue;
    if (EqualsIgnoringCase(part.encoding, kBase64Encoding)) {
      *output_path = part_path;
      Decoder().DecodePartToFile(*in, part_path, delimiter);
      break;
    }
    if (EqualsIgnoringCase(part.encoding, kDefaultEncoding) ||
        EqualsIgnoringCase(part.encoding, kQuotedPrintableEncoding)) {
      *output_path = part_path;
      Decoder().CopyPartAsText(*in, part_path, delimiter);
      break;
    }
    // Any other encoding cannot be extracted; a later part may still match.
  }
  return !output_path->empty() && fs::FileSize(*output_path).has_value();
}

}  // namespace korvex
