// Routing: what a complete request is answered with, decided from its
// header lines alone. The decision is carried out by the session.
//
// Steps, in order: a request without header lines is not understood; a
// request line holding "?" has its query (up to the line's last blank)
// deciphered into the form text and is cut at the "?"; the request line is
// taken apart (request_line.h) and its path URL-decoded into the response
// file; then the method picks the route:
//   - GET: "\!Attach.Kxp/" downloads, paths not ending in ".Kxp" (static
//     resources from CgiBin), and action names ("/!<Name>.Kxp", compared
//     ignoring case; an unknown one is not available via GET);
//   - POST: action names only; any other path is not found;
//   - any other method is not supported.
//
// Static resources are confined to CgiBin: a path with a ".." component, a
// drive or device name, a leading separator or a control character is not
// found, and the file's real path (symbolic links resolved) must lie inside
// CgiBin's real path. Stateless.
#ifndef KORVEX_HTTP_ROUTER_H_
#define KORVEX_HTTP_ROUTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "http/request_line.h"

namespace korvex {

// The action pages, by the name in "/!<Name>.Kxp".
enum class Action {
  kNone,
  kLogon,
  kLogoff,
  kMessage,
  kCompose,
  kAddrBook,
  kCommResp,
  kFld,
  kAccount,
};

struct RouteDecision {
  enum class Kind {
    // Answer `error_text` with ReportError.
    kError,
    // Send the file at `file` (a native path inside CgiBin).
    kStaticFile,
    // Run the page for `action` with `method`.
    kAction,
    // An attachment download ("\!Attach.Kxp/<file>" by GET).
    kAttachment,
  };
  Kind kind = Kind::kError;
  std::string error_text;
  std::string file;
  Action action = Action::kNone;
  int method = kMethodNone;
};

// The request as routing leaves it for the pages.
struct RoutedRequest {
  RequestLine line;
  // CgiBin + the URL-decoded path.
  std::string response_file;
};

// Decides the route. `cgi_bin` ends in a separator; `cipher_key` deciphers
// a query. *form_data is replaced by a deciphered query when there is one.
RouteDecision Route(const std::vector<std::string>& header_lines, std::string_view cgi_bin,
                    std::string_view cipher_key, std::string* form_data, RoutedRequest* request);

// The action named by a request path: its last component after the first
// "!", ignoring case; kNone when it names none.
Action ActionOf(std::string_view path);

// The native real path of CgiBin + `relative` (URL-decoded, in the request's
// form with "\" or "/") when it names a regular file inside CgiBin; empty
// otherwise.
std::string ResolveStaticFile(std::string_view cgi_bin, std::string_view relative);

}  // namespace korvex

#endif  // KORVEX_HTTP_ROUTER_H_
