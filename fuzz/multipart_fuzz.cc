// Feeds arbitrary bytes as the body of a multipart/form-data request to the
// multipart parser, with uploads stored in a scratch raw directory. Besides
// crashes and sanitizer reports it checks:
//  - every reported upload exists, sits in a directory of its own and holds
//    no CR LF + boundary marker (compared ignoring case), since the content
//    ends before the first one;
//  - every item of the form text begins with "&";
//  - removing the uploads leaves the raw directory empty (no stray files).
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "http/multipart.h"
#include "http/request_spool.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace {

constexpr std::string_view kHeader =
    "POST /!Compose.Kxp HTTP/1.0\r\n"
    "Content-Type: multipart/form-data; boundary=xYz\r\n"
    "\r\n";
constexpr std::string_view kMarker = "--xYz";

void Check(bool condition) {
  if (!condition)
    __builtin_trap();
}

const std::string& RawDirectory() {
  static const std::string raw = [] {
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "korvex-multipart-fuzz-XXXXXX").string();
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
    std::filesystem::create_directories(home + "raw");
    return home + "raw/";
  }();
  return raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvex;
  const std::string& raw = RawDirectory();
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // A small memory limit sends larger inputs through the spool file.
  RequestSpool spool(1024);
  spool.Append(kHeader);
  spool.Append(body);

  std::string form_data;
  std::vector<std::string> uploads;
  ParseMultipart(spool, kMarker, UploadTarget{raw}, &form_data, &uploads);

  Check(form_data.empty() || form_data.front() == '&');
  std::string needle = "\r\n" + std::string(kMarker);
  for (char& c : needle)
    c = ToLowerAscii(c);
  for (const std::string& upload : uploads) {
    std::string content;
    Check(fs::ReadFile(upload, &content));
    for (char& c : content)
      c = ToLowerAscii(c);
    Check(content.find(needle) == std::string::npos);
    const std::filesystem::path path(upload);
    Check(path.parent_path().parent_path().string() + "/" == raw);
    Check(path.parent_path().filename().string().rfind("ATT", 0) == 0);
  }
  for (const std::string& upload : uploads)
    DeleteUpload(upload);
  Check(std::filesystem::is_empty(raw));
  return 0;
}
