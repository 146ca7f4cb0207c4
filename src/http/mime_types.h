// The content type of a response file, decided by the text after the last
// "." of its path: "TMP" (any case) is always a generated page and so
// text/html; any other extension is looked up in section [MimeTypes] of the
// MIME type table file (an INI file, keys matched ignoring case, read
// through the profile layer's validated cache, so an unchanged table is not
// parsed again and an edited one is seen at once). A path without a dot, an
// extension without an entry, or an entry with an empty value gives no
// type. Stateless.
#ifndef KORVEX_HTTP_MIME_TYPES_H_
#define KORVEX_HTTP_MIME_TYPES_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

std::optional<std::string> ContentTypeFor(std::string_view path, std::string_view mime_table);

}  // namespace korvex

#endif  // KORVEX_HTTP_MIME_TYPES_H_
