/*
 * Holds the program directory in a function-local static and builds the product identity and the
 * settings-file path from it and the product constants. SetProgramDirectory must run before
 * IniPath or ProgramDirectory are used; an empty directory becomes "/".
 */
#include "core/program.h"

namespace korvex {

namespace {
std::string& MutableProgramDirectory() {
  static std::string directory;
  return directory;
}
}  // namespace

std::string ProductId() {
  return std::string(kProductName) + " v" + std::string(kProductVersion) + " Service Pack " +
         std::string(kProductServicePack);
}

const std::string& ProgramDirectory() {
  return MutableProgramDirectory();
}

void SetProgramDirectory(std::string_view directory) {
  std::string& dir = MutableProgramDirectory();
  dir.assign(directory);
  if (dir.empty() || dir.back() != '/')
    dir += '/';
}

std::string IniPath() {
  return ProgramDirectory() + "Korvex.ini";
}

}  // namespace korvex
