/*
 * Maps a path's extension to a content type: the generated-page extension is answered without the
 * table, and any other extension goes to the profile lookup.
 */
#include "http/mime_types.h"

#include "platform/ascii.h"
#include "platform/profile.h"

namespace korvex {

namespace {

constexpr std::string_view kGeneratedExtension = "TMP";
constexpr std::string_view kGeneratedType = "text/html";
constexpr std::string_view kTableSection = "MimeTypes";
constexpr std::size_t kTypeLimit = 254;

}  // namespace

std::optional<std::string> ContentTypeFor(std::string_view path, std::string_view mime_table) {
  // rfind takes the last dot, so "page.tar.gz" is looked up as "gz".
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos)
    return std::nullopt;
  std::string_view extension = path.substr(dot + 1);
  if (EqualsIgnoringCase(extension, kGeneratedExtension))
    return std::string(kGeneratedType);
  if (extension.empty())
    return std::nullopt;
  std::string type = profile::GetString(mime_table, kTableSection, extension, "", kTypeLimit);
  // The empty default makes a missing key and an empty value both give nullopt.
  if (type.empty())
    return std::nullopt;
  return type;
}

}  // namespace korvex
