/*
 * Creates a uniquely named directory under the system temporary directory with mkdtemp, writes and
 * reads files below it, and deletes the whole tree on destruction. A failed mkdtemp is recorded as
 * a GoogleTest failure instead of throwing, so the object still exists and its path still ends in
 * "/".
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvex::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvex-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps removal from throwing in a destructor, and any failure is
  // ignored.
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(std::string_view name, std::string_view contents) const {
  std::filesystem::path full = path_ + std::string(name);
  // Parent directories are created first, so a name such as "a/b/c.txt" works in a fresh
  // directory.
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::Read(std::string_view name) const {
  return ReadWholeFile(File(name));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace korvex::testing
