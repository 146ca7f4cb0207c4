// Links and hidden fields that carry a logged-on account from one page to
// the next. The server keeps no logon state, so every link a page writes
// holds the slot number, the logon name, the password and the current
// folder in one enciphered query, and every form (the logon form aside)
// holds the enciphered logon name and password in two hidden fields.
//
// A link query reads, before it is enciphered,
//   "id=<slot>" <action part> "&PopUserName=<name>&PopPassword=<password>&Folder=<folder>"
// where the action part is a page's own text such as
// "&Action=List&Message=". The enciphered form is EncodeCredential's
// (base64 with CR LF after every 60 characters; browsers drop the line
// breaks from a link target, and routing deciphers the query it receives).
//
// Stateless free functions; the views are borrowed for the call only.
#ifndef KORVEX_PAGES_PAGE_LINKS_H_
#define KORVEX_PAGES_PAGE_LINKS_H_

#include <string>
#include <string_view>

#include "http/credentials.h"

namespace korvex {

// The plain query of a link for `request` from slot `slot`, with
// `action_part` between the slot number and the credentials.
std::string PlainLinkQuery(int slot, std::string_view action_part, const RequestContext& request);

// PlainLinkQuery enciphered with `key`: what a link writes after its "?".
std::string LinkQuery(int slot, std::string_view action_part, const RequestContext& request,
                      std::string_view key);

// A credential as the hidden fields EncUserName and EncPassword carry it:
// enciphered with `key`, every "=" written as "$" (base64 never holds "$",
// so the credentials step can turn each back).
std::string HiddenCredential(std::string_view text, std::string_view key);

}  // namespace korvex

#endif  // KORVEX_PAGES_PAGE_LINKS_H_
