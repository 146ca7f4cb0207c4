// TempDir: a fresh directory under the system temporary directory, removed
// with everything in it when the object goes out of scope. Tests use it as a
// throw-away program directory or Halvend installation.
#ifndef KORVEX_TESTS_SUPPORT_TEMP_DIR_H_
#define KORVEX_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace korvex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path, always ending in "/".
  const std::string& path() const { return path_; }

  // path() followed by `name`.
  std::string File(std::string_view name) const { return path_ + std::string(name); }

  // Writes `contents` to path() + name, creating parent directories.
  void Write(std::string_view name, std::string_view contents) const;

  // Whole contents of path() + name; empty when it cannot be read.
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
};

// Whole contents of a file given by its full path; empty when unreadable.
std::string ReadWholeFile(const std::string& path);

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_SUPPORT_TEMP_DIR_H_
