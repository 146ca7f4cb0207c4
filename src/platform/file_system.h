// The file layer: every file-system call of the program goes through here.
//
// Path texts come from two kinds of places. Paths the program builds itself
// use "/". Paths taken from settings and from the mail server's files may use
// "\" or "/" and may start with a drive prefix such as "C:". NativePath turns
// either kind into a Linux path:
//  - a drive prefix "X:" maps through section [Drives] of the program's INI
//    file (key = the drive letter, value = a native directory, e.g.
//    C=/srv/halvend/c); an unmapped drive names nothing (the result is empty
//    and every operation on it fails);
//  - every "\" becomes "/";
//  - each component that does not exist as spelled is looked up in its
//    parent directory ignoring ASCII letter case, so upper-cased names in
//    links and names written by the mail server find the stored file. A
//    component found in no spelling is kept as spelled (so new files can be
//    created under it).
// Every function below accepts a path text and applies NativePath itself.
//
// All functions are for the one server thread; none throws.
#ifndef KORVEX_PLATFORM_FILE_SYSTEM_H_
#define KORVEX_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::fs {

// Names the INI file whose [Drives] section maps drive letters. Until it is
// called, every drive prefix is unmapped.
void SetDriveTable(std::string ini_path);

// The native form of a path text (see above); empty for an unmapped drive.
std::string NativePath(std::string_view text);

bool Exists(std::string_view path);
bool IsDirectory(std::string_view path);
// Size in bytes of a regular file; nullopt when it cannot be read.
std::optional<std::uint64_t> FileSize(std::string_view path);
// Last modification time; nullopt when the file is missing.
std::optional<std::timespec> ModifiedTime(std::string_view path);

// Creates the directory and every missing parent. True when it exists
// afterwards.
bool CreateDirectories(std::string_view path);

// Copies `from` over `to` (replacing an older `to`). The copy is written to a
// temporary file beside `to`, flushed, checked to have the source's size and
// only then renamed into place, so a failed copy leaves no partial file.
bool CopyFile(std::string_view from, std::string_view to);

// Renames within one file system, replacing `to`.
bool RenameFile(std::string_view from, std::string_view to);

bool DeleteFile(std::string_view path);
// Removes an empty directory.
bool RemoveDirectory(std::string_view path);

struct DirEntry {
  std::string name;
  bool is_directory = false;
};
// The entries of a directory ("." and ".." left out), sorted by name; empty
// when it cannot be read.
std::vector<DirEntry> ListDirectory(std::string_view path);

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(std::string_view path, std::string* contents);

// Writes `contents` as the file's whole new contents: a temporary file in the
// same directory is written, flushed and renamed over the old one, so the
// file is never missing or half written. Keeps the old file's permission
// bits.
bool ReplaceFile(std::string_view path, std::string_view contents);

// Appends to a file, creating it when missing.
bool AppendToFile(std::string_view path, std::string_view data);

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen through NativePath; null on failure.
File OpenFile(std::string_view path, const char* mode);

// The work directory: ProgramDirectory + "work/", mode 0700. Prepare creates
// it, removes every file an earlier run left there, and makes it the current
// directory. False when it cannot be created or entered.
bool PrepareWorkDirectory(std::string_view program_directory);
// The prepared work directory (ending in "/"); empty before Prepare.
const std::string& WorkDirectory();

// Creates a new empty file in the work directory named `prefix` followed by
// upper-case hexadecimal digits and ".TMP" (prefix "KXP" for spools, pages
// and compose state, "ATT" for uploads), opened with O_EXCL so no two callers
// ever get the same name. Returns its full path; empty on failure.
std::string CreateTempFile(std::string_view prefix);

}  // namespace korvex::fs

#endif  // KORVEX_PLATFORM_FILE_SYSTEM_H_
