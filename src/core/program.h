// Process-wide values fixed by the program entry before anything else runs:
// where the program's files live and how the product names itself.
#ifndef KORVEX_CORE_PROGRAM_H_
#define KORVEX_CORE_PROGRAM_H_

#include <string>
#include <string_view>

namespace korvex {

// Product name and version as the log header and the pages show them.
inline constexpr std::string_view kProductName = "Korvex";
inline constexpr std::string_view kProductVersion = "2.0";
inline constexpr std::string_view kProductServicePack = "1";

// "Korvex v2.0 Service Pack 1".
std::string ProductId();

// The program directory, always ending in "/": the --home directory when one
// was given, else the directory of the executable. Set once at start.
const std::string& ProgramDirectory();
void SetProgramDirectory(std::string_view directory);

// ProgramDirectory() + "Korvex.ini".
std::string IniPath();

}  // namespace korvex

#endif  // KORVEX_CORE_PROGRAM_H_
