// The request line of an HTTP/1.0 request taken apart: its blank-separated
// tokens, the method code and the request path in the server's internal form.
//
// The path keeps the form the router and the page code compare against: its
// first "/" is turned into "\" (later slashes stay), and the bare root "\"
// stands for the logon page "\!Logon.Kxp". No decoding is done here.
//
// Pure functions over caller-owned text; nothing is kept.
#ifndef KORVEX_HTTP_REQUEST_LINE_H_
#define KORVEX_HTTP_REQUEST_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Method codes; the table order is the codes' order.
inline constexpr int kMethodNone = 0;
inline constexpr int kMethodGet = 1;
inline constexpr int kMethodPost = 2;
inline constexpr int kMethodHead = 3;
inline constexpr int kMethodPut = 4;
inline constexpr int kMethodDelete = 5;
inline constexpr int kMethodLink = 6;
inline constexpr int kMethodUnlink = 7;

// The page every bare "/" request is answered with.
inline constexpr std::string_view kLogonPath = "\\!Logon.Kxp";

struct RequestLine {
  // The line split at blanks, empty tokens dropped.
  std::vector<std::string> tokens;
  // Code of the first token, looked up ignoring case; kMethodNone when it is
  // not in the table or missing.
  int method = kMethodNone;
  // The second token in internal form (see above); empty when missing.
  std::string path;
};

// The method code of `name` ignoring case; kMethodNone when unknown.
int MethodCode(std::string_view name);

RequestLine ParseRequestLine(std::string_view line);

}  // namespace korvex

#endif  // KORVEX_HTTP_REQUEST_LINE_H_
