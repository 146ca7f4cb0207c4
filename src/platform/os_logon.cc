/*
 * Asks PAM whether an account's password is valid, without keeping any PAM session. OsLogon
 * refuses empty names and NUL bytes itself. It then opens a PAM transaction for the account name
 * OsAccountName builds, passing Converse a pointer to a string_view of the password. It switches
 * off the failure delay, puts the logon type into the PAM environment, and runs authentication and
 * then account management. The transaction is always ended with the last status.
 */
#include "platform/os_logon.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace korvex {

namespace {

bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Copies `text` into memory that PAM will free().
char* PamCopy(std::string_view text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  return copy;
}

void FreeResponses(pam_response* responses, int count) {
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) {
      // The response buffers hold the password, so they are zeroed before free.
      std::memset(responses[i].resp, 0, std::strlen(responses[i].resp));
      std::free(responses[i].resp);
    }
  }
  std::free(responses);
}

// Answers every hidden prompt with the password and every message with
// nothing. A visible prompt asks for something this logon cannot supply,
// so the conversation fails rather than guess.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  // The answer array and every string in it are allocated with malloc/calloc, because the PAM
  // library frees them.
  if (count <= 0 || messages == nullptr || responses == nullptr)
    return PAM_CONV_ERR;
  // `data` is the appdata pointer from OsLogon's pam_conv, a string_view that lives on OsLogon's
  // stack for the whole transaction.
  const std::string_view password = *static_cast<const std::string_view*>(data);
  // calloc leaves every resp null, so FreeResponses can clean up a partly filled array, freeing
  // only the answers set so far.
  auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
  if (answers == nullptr)
    return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answers[i].resp = PamCopy(password);
        if (answers[i].resp == nullptr) {
          FreeResponses(answers, count);
          return PAM_BUF_ERR;
        }
        break;
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO:
        break;
      default:
        FreeResponses(answers, count);
        return PAM_CONV_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// Replaces the library's sleep with nothing; the status and delay are ignored.
void NoFailDelay(int /*status*/, unsigned /*microseconds*/, void* /*data*/) {}

}  // namespace

std::string OsAccountName(std::string_view user, const std::optional<std::string>& domain) {
  // Example: domain "." gives "alice"; domain "CORP" gives "CORP\alice".
  if (!domain || domain->empty() || *domain == ".")
    return std::string(user);
  return *domain + "\\" + std::string(user);
}

bool OsLogon(std::string_view service, std::string_view user,
             const std::optional<std::string>& domain, std::string_view password, int logon_type) {
  if (service.empty() || user.empty() || HasNul(service) || HasNul(user) || HasNul(password) ||
      (domain && HasNul(*domain))) {
    return false;
  }
  const std::string service_name(service);
  const std::string account = OsAccountName(user, domain);
  std::string_view conversation_password = password;
  const pam_conv conversation{&Converse, &conversation_password};

  pam_handle_t* handle = nullptr;
  int status = pam_start(service_name.c_str(), account.c_str(), &conversation, &handle);
  if (status != PAM_SUCCESS) {
    // pam_start can leave a handle allocated even when it fails, so it is still ended.
    if (handle != nullptr)
      pam_end(handle, status);
    return false;
  }
  // The library's default would sleep on failure; this server cannot.
  status = pam_set_item(handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(&NoFailDelay));
  if (status == PAM_SUCCESS) {
    // With logon_type 3 the entry reads KORVEX_LOGON_TYPE=3.
    const std::string variable = std::string(kLogonTypeVariable) + "=" + std::to_string(logon_type);
    status = pam_putenv(handle, variable.c_str());
  }
  if (status == PAM_SUCCESS)
    status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (status == PAM_SUCCESS)
    status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // pam_end receives the final status so the modules see the outcome before the handle is
  // released.
  pam_end(handle, status);
  return status == PAM_SUCCESS;
}

}  // namespace korvex
