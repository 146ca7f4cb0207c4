// Feeds arbitrary bytes to the INI reader and writer. Besides crashes and
// sanitizer reports it checks one property: whatever the file held before, a
// key written with WriteString reads back as written, and DeleteKey removes
// it again.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/profile.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    // Every run rewrites the file with a flush to disk; on tmpfs that costs
    // nothing, so prefer it when the machine has one.
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "korvex-ini-fuzz-XXXXXX").string();
    std::string dir = mkdtemp(pattern.data());
    return dir + "/fuzz.ini";
  }();
  return path;
}

void Check(bool condition) {
  if (!condition)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvex;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  profile::Document document(text);
  std::string value;
  for (const std::string& section : document.SectionNames()) {
    for (const std::string& key : document.KeyNames(section)) {
      Check(document.Find(section, key, &value));
    }
  }
  document.Find("Ports", "WWW", &value);

  const std::string& path = ScratchFile();
  if (!fs::ReplaceFile(path, text))
    return 0;
  profile::GetString(path, "Directories", "CgiBin", "", 254);
  Check(profile::WriteString(path, "Fuzz", "Key", "written value"));
  Check(profile::GetString(path, "Fuzz", "Key", "", 254) == "written value");
  Check(profile::DeleteKey(path, "Fuzz", "Key"));
  Check(profile::GetString(path, "Fuzz", "Key", "gone", 254) == "gone");
  profile::DeleteSection(path, "Fuzz");
  return 0;
}
