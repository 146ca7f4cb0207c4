#include "http/credentials.h"

#include "content/cipher.h"
#include "core/setup.h"
#include "http/form_data.h"
#include "store/authenticate.h"
#include "store/folders.h"
#include "store/user_list.h"

namespace korvex {

namespace {

// Clear-text values are cut at 255 characters, folder values at 254. An
// enciphered value is as long as the page made it.
constexpr std::size_t kClearValueLimit = 255;
constexpr std::size_t kFolderValueLimit = 254;
constexpr std::size_t kEncipheredValueLimit = 4096;

// The value of one credential, from its enciphered field when present,
// else from its clear-text field. False when neither is present.
bool ReadCredential(std::string_view form_data, std::string_view enciphered_name,
                    std::string_view clear_name, std::string_view key, std::string* value) {
  if (form_data.find(enciphered_name) != std::string_view::npos) {
    std::string text = GetField(form_data, enciphered_name, kEncipheredValueLimit, false);
    UrlDecode(text, /*plus_to_space=*/false);
    std::string cipher_text;
    for (char c : text) {
      // Base64 never holds "$": it stands for the "=" a form value cannot
      // carry. The line breaks the encoder puts into long texts are dropped
      // so that the whole text is deciphered, not its first line only.
      if (c == '$') {
        cipher_text += '=';
      } else if (c != '\r' && c != '\n') {
        cipher_text += c;
      }
    }
    *value = DecodeCredential(cipher_text, key);
    return true;
  }
  if (form_data.find(clear_name) != std::string_view::npos) {
    *value = GetField(form_data, clear_name, kClearValueLimit, false);
    UrlDecode(*value, /*plus_to_space=*/true);
    return true;
  }
  return false;
}

}  // namespace

bool CheckCredentials(std::string_view form_data, const Setup& setup, const UserList& users,
                      RequestContext* context) {
  *context = RequestContext();
  const std::string key = setup.GetCipherKey();
  if (!ReadCredential(form_data, "EncUserName=", "PopUserName=", key, &context->user_name)) {
    return false;
  }
  if (!ReadCredential(form_data, "EncPassword=", "PopPassword=", key, &context->password)) {
    return false;
  }
  if (!LoadRights(setup, context->user_name, context->password, &context->rights))
    return false;
  if (!Authenticate(users, setup, &context->user_name, context->password, &context->account)) {
    return false;
  }

  context->mail_dir = context->account.mail_directory;
  // A directory that cannot be created shows later, on the page that needs
  // it.
  EnsureFolderDirectories(context->mail_dir);
  context->aux_dir = context->mail_dir + std::string(kSentFolder) + "/";
  context->trash_dir = context->mail_dir + std::string(kTrashFolder) + "/";

  if (form_data.find("Folder=") != std::string_view::npos) {
    FolderChoice choice =
        ChooseFolder(context->mail_dir, GetField(form_data, "Folder=", kFolderValueLimit, false));
    context->folder = choice.name;
    context->mail_dir = choice.directory;
  }
  return true;
}

}  // namespace korvex
