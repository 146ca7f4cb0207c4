#include "store/read_confirmation.h"

#include "content/cipher.h"

namespace korvex {

bool SendReadConfirmation(const Halvend&, std::string_view, std::string_view, const MimeSettings&) {
  // Not written yet: no confirmation is sent.
  return false;
}

bool SendReadConfirmation(const Halvend& halvend, std::string_view folder_directory,
                          std::string_view message_name) {
  return SendReadConfirmation(halvend, folder_directory, message_name,
                              MimeSettings{kBuiltInCipherKey, PluginLocation{}});
}

}  // namespace korvex
