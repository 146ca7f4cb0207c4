// Profile: reading and writing Windows-style INI files ("[Section]" headers
// and "key=value" lines), with the semantics the settings and rights files
// were written for:
//  - section and key names match without regard to ASCII letter case;
//  - a value loses its surrounding blanks and one pair of surrounding quotes
//    ("..." or '...');
//  - a missing file, section or key gives the caller's default;
//  - the first of duplicate sections or keys wins;
//  - a line starting with ";" is a comment; lines outside any section, and
//    lines without "=", are ignored by lookups;
//  - a UTF-8 byte-order mark, LF or CR LF line ends, very long lines and
//    binary bytes are all tolerated.
//
// Writing creates what is missing (file, section, key) and keeps every other
// line, comment and the order of the file; the file is replaced atomically
// (see ReplaceFile in file_system.h), so a crash never leaves it half written.
// New lines take the line end the file already uses (CR LF for a new file).
//
// Reads may be answered from a per-path cache of the parsed file; the cache
// entry is used only while the file's inode, size and nanosecond mtime are
// unchanged, checked on every read, so an edit by another program or by hand
// is seen at the next read.
//
// Paths are path texts as the file layer takes them (NativePath). All
// functions are for the one server thread.
#ifndef KORVEX_PLATFORM_PROFILE_H_
#define KORVEX_PLATFORM_PROFILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::profile {

// The value of [section] key, cut to at most `limit` characters; `def` (also
// cut, and with trailing blanks removed) when the file, section or key is
// missing.
std::string GetString(std::string_view path, std::string_view section, std::string_view key,
                      std::string_view def, std::size_t limit = 254);

// Sets [section] key = value, creating the file, the section (appended at the
// end) or the key (appended after the section's last non-empty line) as
// needed. False when the file cannot be written.
bool WriteString(std::string_view path, std::string_view section, std::string_view key,
                 std::string_view value);

// Removes the line of [section] key. True when the file is as wanted
// afterwards (also when there was nothing to delete).
bool DeleteKey(std::string_view path, std::string_view section, std::string_view key);

// Removes the whole section, its header and every line up to the next
// section. True when the file is as wanted afterwards.
bool DeleteSection(std::string_view path, std::string_view section);

// Section names in file order, each once (first spelling wins).
std::vector<std::string> SectionNames(std::string_view path);

// Key names of the (first) section of that name, in file order, each once.
std::vector<std::string> KeyNames(std::string_view path, std::string_view section);

// Turns the validated read cache on or off (on by default); for benchmarks
// and tests that compare both paths.
void SetCacheEnabled(bool enabled);

// A parsed INI text, exposed for the fuzz target and for callers that read
// many keys of one text at once.
class Document {
 public:
  explicit Document(std::string_view text);

  // Same rules as GetString, without the default/limit handling: false when
  // the section or key is missing.
  bool Find(std::string_view section, std::string_view key, std::string* value) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  std::vector<Section> sections_;
};

}  // namespace korvex::profile

#endif  // KORVEX_PLATFORM_PROFILE_H_
