// Feeds arbitrary bytes, cut into pieces of pseudo-random sizes, to request
// reception (RequestReader with a RequestSpool that spills to a file early),
// then runs what the session runs on a complete request: the form parsers
// and routing. Besides crashes and sanitizer reports it checks:
//  - reception does not depend on how the bytes are cut: the pieces give the
//    same state, header lines, markers and length as one whole feed;
//  - a multipart request is complete exactly when its closing marker occurs
//    (ignoring case) after the header block;
//  - the spool gives back every byte it was given, in order;
//  - no masked log line keeps a query or a control character.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/form_data.h"
#include "http/multipart.h"
#include "http/request_reader.h"
#include "http/request_spool.h"
#include "http/router.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace {

void Check(bool condition) {
  if (!condition)
    __builtin_trap();
}

struct Scratch {
  std::string cgi_bin;
  std::string raw;
};

const Scratch& Dirs() {
  static const Scratch dirs = [] {
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "korvex-request-fuzz-XXXXXX").string();
    std::string home = std::string(mkdtemp(pattern.data())) + "/";
    static std::string scratch = home;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    });
    // The work directory's preparation enters it; libFuzzer's corpus paths
    // may be relative to where it was started, so return there.
    const std::filesystem::path started = std::filesystem::current_path();
    korvex::fs::PrepareWorkDirectory(home);
    std::filesystem::current_path(started);
    std::filesystem::create_directories(home + "CgiBin");
    std::filesystem::create_directories(home + "raw");
    std::FILE* f = std::fopen((home + "CgiBin/index.htm").c_str(), "w");
    if (f != nullptr)
      std::fclose(f);
    return Scratch{home + "CgiBin/", home + "raw/"};
  }();
  return dirs;
}

std::string ReadAll(std::FILE* f) {
  std::string all;
  if (f == nullptr)
    return all;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    all.append(buffer, got);
  return all;
}

bool SameReception(const korvex::RequestReader& a, const korvex::RequestReader& b) {
  return a.state() == b.state() && a.headers_done() == b.headers_done() &&
         a.header_lines() == b.header_lines() && a.is_multipart() == b.is_multipart() &&
         a.is_url_encoded() == b.is_url_encoded() && a.boundary_marker() == b.boundary_marker() &&
         a.content_length() == b.content_length();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvex;
  const Scratch& dirs = Dirs();
  if (size < 2)
    return 0;
  // The first two bytes seed the piece sizes.
  std::uint32_t seed = data[0] | (data[1] << 8);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  RequestReader whole;
  whole.Consume(input);

  RequestReader pieces;
  RequestSpool spool(512);
  std::size_t at = 0;
  RequestReader::State state = RequestReader::State::kNeedMore;
  while (at < input.size()) {
    seed = seed * 1103515245u + 12345u;
    std::size_t piece = 1 + (seed >> 16) % 700;
    piece = std::min(piece, input.size() - at);
    const std::string_view bytes = input.substr(at, piece);
    spool.Append(bytes);
    state = pieces.Consume(bytes);
    at += piece;
  }
  Check(SameReception(whole, pieces));
  Check(pieces.total_bytes() == input.size());

  if (pieces.is_multipart() && pieces.headers_done()) {
    // Where the body starts: just after the header block's empty line.
    std::string lowered(input);
    for (char& c : lowered)
      c = ToLowerAscii(c);
    std::string marker = pieces.closing_marker();
    for (char& c : marker)
      c = ToLowerAscii(c);
    const std::size_t body_start = input.size() - pieces.body_bytes();
    const bool has_marker = lowered.find(marker, body_start) != std::string::npos;
    Check(has_marker == (state == RequestReader::State::kComplete));
  }

  {
    fs::File back = spool.OpenForReading();
    Check(ReadAll(back.get()) == input);
  }

  for (std::size_t i = 0; i < pieces.header_lines().size(); ++i) {
    const std::string safe = LogSafeHeaderLine(pieces.header_lines()[i], i == 0);
    for (char c : safe)
      Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    const std::size_t question = safe.find('?');
    if (question != std::string::npos && i == 0)
      Check(safe.compare(question, 4, "?...") == 0);
  }

  if (state == RequestReader::State::kComplete) {
    std::string form_data;
    std::vector<std::string> uploads;
    if (pieces.is_multipart()) {
      ParseMultipart(spool, pieces.boundary_marker(), UploadTarget{dirs.raw}, &form_data, &uploads);
    }
    if (pieces.is_url_encoded()) {
      fs::File body = spool.OpenForReading();
      ParseUrlEncoded(body.get(), &form_data);
    }
    RoutedRequest request;
    RouteDecision decision =
        Route(pieces.header_lines(), dirs.cgi_bin, "key", &form_data, &request);
    if (decision.kind == RouteDecision::Kind::kStaticFile)
      Check(decision.file.rfind(std::filesystem::canonical(dirs.cgi_bin).string(), 0) == 0);
    std::string field = GetField(form_data, "Body=", 254, true);
    UrlDecode(field, true);
    for (const std::string& upload : uploads)
      DeleteUpload(upload);
  }
  spool.Delete();
  return 0;
}
