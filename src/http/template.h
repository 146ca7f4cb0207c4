// Page templates: a generated page is an HTML template from the CgiBin
// directory copied line by line into a new "KXP" temporary file, with every
// line that holds only the marker "$KORVEX$" (ignoring case, nothing else on
// the line, not even blanks) replaced by what the page generator writes.
//
// Lines are read in pieces of at most 253 characters (a longer line is
// taken as several lines) and written with CR LF. A last line without a
// line end is copied; a template that ends with a line end gives one empty
// line at the end of the output. Templates are read afresh for every page,
// so an edit takes effect at the next request. Stateless.
#ifndef KORVEX_HTTP_TEMPLATE_H_
#define KORVEX_HTTP_TEMPLATE_H_

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace korvex {

inline constexpr std::string_view kTemplateMarker = "$KORVEX$";

// Writes the page's own HTML at a marker line; called once per marker.
using MarkerWriter = std::function<void(std::FILE* out)>;

enum class TemplateResult {
  kRendered,
  // No template file of that name in CgiBin.
  kMissing,
  // The output file could not be created or written.
  kFailed,
};

// Fills a new temporary file from `cgi_bin` + `name`; on kRendered
// *output_path is its path (the caller deletes it after sending).
TemplateResult RenderTemplate(std::string_view cgi_bin, std::string_view name,
                              const MarkerWriter& writer, std::string* output_path);

// The error text for a missing template: its name in upper case followed by
// " resource not found".
std::string MissingTemplateText(std::string_view name);

}  // namespace korvex

#endif  // KORVEX_HTTP_TEMPLATE_H_
