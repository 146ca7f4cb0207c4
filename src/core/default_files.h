// The contents of the four data files that a fresh installation starts with.
// Each text ends every line, the last included, with CR LF.
#ifndef KORVEX_CORE_DEFAULT_FILES_H_
#define KORVEX_CORE_DEFAULT_FILES_H_

#include <string>

namespace korvex {

std::string DefaultAddressBookText();
std::string DefaultCommonResponseText();
// The IP screening comments followed by the entry "*.*.*.*", which admits
// every client while the mode is ALLOW.
std::string DefaultIpScreenText();
std::string DefaultMimeTypesText();

}  // namespace korvex

#endif  // KORVEX_CORE_DEFAULT_FILES_H_
