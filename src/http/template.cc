/*
 * Copies a CgiBin template into a new temporary file, writing each line with CR LF and calling the
 * writer in place of marker lines. The template must exist and open before the temporary file is
 * made; after that, a failure to open, write or close it deletes the file and leaves *output_path
 * empty.
 */
#include "http/template.h"

#include <optional>

#include "content/line_stream.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

constexpr std::size_t kLinePiece = 253;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kMissingSuffix = " resource not found";

}  // namespace

std::string MissingTemplateText(std::string_view name) {
  return UpperCaseAscii(name) + std::string(kMissingSuffix);
}

TemplateResult RenderTemplate(std::string_view cgi_bin, std::string_view name,
                              const MarkerWriter& writer, std::string* output_path) {
  output_path->clear();
  const std::string template_path = std::string(cgi_bin) + std::string(name);
  if (!fs::Exists(template_path))
    return TemplateResult::kMissing;
  std::optional<LineStream> in = LineStream::Open(template_path);
  if (!in)
    return TemplateResult::kMissing;

  std::string path = fs::CreateTempFile("KXP");
  if (path.empty())
    return TemplateResult::kFailed;
  fs::File out = fs::OpenFile(path, "wb");
  if (out == nullptr) {
    fs::DeleteFile(path);
    return TemplateResult::kFailed;
  }

  std::string piece;
  // Reading goes on until a read finds nothing. When the last piece ended a
  // line, that final read stands for one more, empty, line (so does an
  // empty template).
  bool ended_line = true;
  for (;;) {
    const bool got = in->ReadPiece(kLinePiece, &piece);
    // For "a\n" the failed second read still passes through once, with ended_line true, and adds
    // the final empty line; for "a" it stops at once.
    if (!got && !ended_line)
      break;
    // back() is reached only after a read that got something.
    ended_line = got && piece.back() == '\n';
    if (ended_line)
      piece.pop_back();
    if (!piece.empty() && piece.back() == '\r')
      piece.pop_back();
    if (EqualsIgnoringCase(piece, kTemplateMarker)) {
      // Without a writer the marker line leaves nothing in the output.
      if (writer)
        writer(out.get());
    } else {
      std::fwrite(piece.data(), 1, piece.size(), out.get());
      std::fwrite(kLineEnd.data(), 1, kLineEnd.size(), out.get());
    }
    if (!got)
      break;
  }
  // Write errors come from the stream's error flag; release hands the stream to fclose so that it
  // is closed only once.
  const bool write_ok = std::ferror(out.get()) == 0;
  const bool ok = std::fclose(out.release()) == 0 && write_ok;
  if (!ok) {
    fs::DeleteFile(path);
    return TemplateResult::kFailed;
  }
  *output_path = path;
  return TemplateResult::kRendered;
}

}  // namespace korvex
