/*
 * Builds a link's plain query from the slot, an action part and the request's logon name, password
 * and folder, enciphers it with EncodeCredential, and turns one credential into its hidden-field
 * form.
 */
#include "pages/page_links.h"

#include "content/cipher.h"

namespace korvex {

// The name, password and folder are appended as they stand, with no escaping; only the enciphering
// hides them.
std::string PlainLinkQuery(int slot, std::string_view action_part, const RequestContext& request) {
  std::string query = "id=" + std::to_string(slot);
  query += action_part;
  query += "&PopUserName=";
  query += request.user_name;
  query += "&PopPassword=";
  query += request.password;
  query += "&Folder=";
  query += request.folder;
  return query;
}

std::string LinkQuery(int slot, std::string_view action_part, const RequestContext& request,
                      std::string_view key) {
  return EncodeCredential(PlainLinkQuery(slot, action_part, request), key);
}

std::string HiddenCredential(std::string_view text, std::string_view key) {
  std::string value = EncodeCredential(text, key);
  for (char& c : value) {
    if (c == '=')
      c = '$';
  }
  return value;
}

}  // namespace korvex
