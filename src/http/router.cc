/*
 * Decides how a request is answered from its header lines. Route cuts any query off the request
 * line and deciphers it into the form text, parses the line, builds the response file from the
 * URL-decoded path, then picks a decision by method. Actions are found by ActionOf's table lookup;
 * other GET paths go to ResolveStaticFile, which checks the path lexically with IsConfinedPath
 * before comparing realpath results against CgiBin's. Nothing is kept between calls.
 */
#include "http/router.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <memory>

#include "content/cipher.h"
#include "http/form_data.h"
#include "http/response_writer.h"
#include "platform/ascii.h"
#include "platform/file_system.h"

namespace korvex {

namespace {

constexpr std::string_view kActionSuffix = ".Kxp";
constexpr std::string_view kAttachPath = "\\!Attach.Kxp/";

struct ActionName {
  std::string_view name;
  Action action;
};
constexpr std::array<ActionName, 8> kActionNames = {{
    {"Logon.Kxp", Action::kLogon},
    {"Logoff.Kxp", Action::kLogoff},
    {"Message.Kxp", Action::kMessage},
    {"Compose.Kxp", Action::kCompose},
    {"AddrBook.Kxp", Action::kAddrBook},
    {"CommResp.Kxp", Action::kCommResp},
    {"Fld.Kxp", Action::kFld},
    {"Account.Kxp", Action::kAccount},
}};

// Names that address a device rather than a file on the systems whose
// paths the settings may use.
constexpr std::array<std::string_view, 22> kDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool IsDeviceName(std::string_view component) {
  // Only the part before the first dot is compared, so "con.html" and "LPT1.x.y" count as devices,
  // as does "NUL".
  std::string_view base = component.substr(0, component.find('.'));
  for (std::string_view device : kDeviceNames) {
    if (EqualsIgnoringCase(base, device))
      return true;
  }
  return false;
}

// True when `relative` may only name something below CgiBin.
bool IsConfinedPath(std::string_view relative) {
  // An empty path, naming CgiBin itself, is refused here; a leading separator would make the
  // joined path start from the root.
  if (relative.empty() || relative.front() == '\\' || relative.front() == '/')
    return false;
  for (char c : relative) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == ':')
      return false;
  }
  // Components are split on either separator; "." and the empty ones from "a//b" pass, leaving the
  // real-path test to settle them.
  while (!relative.empty()) {
    std::size_t separator = relative.find_first_of("\\/");
    std::string_view component = relative.substr(0, separator);
    if (component == ".." || IsDeviceName(component))
      return false;
    if (separator == std::string_view::npos)
      break;
    relative.remove_prefix(separator + 1);
  }
  return true;
}

std::string RealPath(const std::string& native) {
  // With a null buffer realpath allocates the result, which free releases; a missing file or any
  // other failure gives an empty string.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(native.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

RouteDecision Error(std::string_view text) {
  RouteDecision decision;
  decision.kind = RouteDecision::Kind::kError;
  decision.error_text = text;
  return decision;
}

}  // namespace

Action ActionOf(std::string_view path) {
  std::size_t bang = path.find('!');
  if (bang == std::string_view::npos)
    return Action::kNone;
  // Only the first "!" counts, and then only the last component after it, so "/x!y/Logon.Kxp"
  // gives kLogon.
  std::string_view name = path.substr(bang + 1);
  std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string_view::npos)
    name.remove_prefix(separator + 1);
  for (const ActionName& entry : kActionNames) {
    if (EqualsIgnoringCase(name, entry.name))
      return entry.action;
  }
  return Action::kNone;
}

std::string ResolveStaticFile(std::string_view cgi_bin, std::string_view relative) {
  // The request path's own first separator joins it to CgiBin.
  if (!relative.empty() && relative.front() == '\\')
    relative.remove_prefix(1);
  if (!IsConfinedPath(relative))
    return std::string();
  const std::string root = RealPath(fs::NativePath(cgi_bin));
  if (root.empty())
    return std::string();
  const std::string file = RealPath(fs::NativePath(std::string(cgi_bin) + std::string(relative)));
  // The file must lie strictly below the root: with root "/srv/cgi", both "/srv/cgi" and
  // "/srv/cgi2/x" fail, the second because the character after the root is "2", while "/srv/cgi/x"
  // passes.
  if (file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 ||
      (root.back() != '/' && file[root.size()] != '/')) {
    return std::string();
  }
  struct stat st;
  // Resolution followed links, so this tests their target; directories and devices are not found.
  if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::string();
  return file;
}

RouteDecision Route(const std::vector<std::string>& header_lines, std::string_view cgi_bin,
                    std::string_view cipher_key, std::string* form_data, RoutedRequest* request) {
  if (header_lines.empty())
    return Error(kTextBadRequest);

  std::string line = header_lines.front();
  std::size_t question = line.find('?');
  if (question != std::string::npos) {
    // The query ends at the last blank only when that blank follows the "?": in "GET /a?xy
    // HTTP/1.0", question is 6 and last_blank 9, so the two characters "xy" are deciphered.
    std::size_t last_blank = line.rfind(' ');
    std::size_t end =
        (last_blank == std::string::npos || last_blank < question) ? line.size() : last_blank;
    *form_data = DecodeCredential(std::string_view(line).substr(question + 1, end - question - 1),
                                  cipher_key);
    line.resize(question);
  }

  request->line = ParseRequestLine(line);
  std::string decoded = request->line.path;
  UrlDecode(decoded, true);
  std::string_view relative(decoded);
  if (!relative.empty() && relative.front() == '\\')
    relative.remove_prefix(1);
  // Built for every request, even one that ends in an error; it only joins strings and gets none
  // of the checks applied to decision.file.
  request->response_file = std::string(cgi_bin) + std::string(relative);

  const std::string& path = request->line.path;
  RouteDecision decision;
  decision.method = request->line.method;
  switch (request->line.method) {
    case kMethodGet:
      // Tested on the undecoded path and before the suffix test, so an attachment path need not
      // end in ".Kxp".
      if (ContainsIgnoringCase(path, kAttachPath)) {
        decision.kind = RouteDecision::Kind::kAttachment;
        return decision;
      }
      if (!EndsWithIgnoringCase(path, kActionSuffix)) {
        // The static file uses the decoded path, while the suffix and action tests use the raw
        // one.
        decision.file = ResolveStaticFile(cgi_bin, decoded);
        if (decision.file.empty())
          return Error(kTextNotFound);
        decision.kind = RouteDecision::Kind::kStaticFile;
        return decision;
      }
      decision.action = ActionOf(path);
      if (decision.action == Action::kNone)
        return Error(kTextNotViaGet);
      decision.kind = RouteDecision::Kind::kAction;
      return decision;
    case kMethodPost:
      if (!EndsWithIgnoringCase(path, kActionSuffix))
        return Error(kTextNotFound);
      decision.action = ActionOf(path);
      if (decision.action == Action::kNone)
        return Error(kTextNotFound);
      decision.kind = RouteDecision::Kind::kAction;
      return decision;
    default:
      return Error(kTextMethodNotSupported);
  }
}

}  // namespace korvex
