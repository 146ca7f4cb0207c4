// Halvend: this program's view of the Halvend mail server installation that
// it works beside. It reads HALVEND.INI, keeps the paths of the server files
// that other parts read and write (user list, forwarding database, alias
// file, raw queue directory), answers a few questions from the
// configuration, hands out unique names for new queue and message files and
// raises the semaphore that makes the server reload its user list.
//
// Paths are path texts as the mail server writes them ("C:\HALVEND\RAW\" or
// native); the file layer resolves them. The paths are fixed by Load; the
// other questions read HALVEND.INI afresh each time, so they follow the
// server's changes. One object exists, loaded at start-up, used on the
// server thread until shutdown.
#ifndef KORVEX_STORE_HALVEND_H_
#define KORVEX_STORE_HALVEND_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

class Halvend {
 public:
  // The oldest release this program works with.
  static constexpr float kMinimumVersion = 2.7f;
  static constexpr std::int32_t kMinimumServicePack = 3;

  Halvend() = default;
  Halvend(const Halvend&) = delete;
  Halvend& operator=(const Halvend&) = delete;

  // Reads the installation in `app_directory` (ending in a separator). True
  // when HALVEND.INI exists and names a raw directory; on false the fields
  // may be left from an earlier load.
  bool Load(std::string_view app_directory);

  // [Domain] DomainName; empty when missing.
  std::string GetDomainName() const;
  // The archive recipient when [Special] KeepArchiveCopy begins with "Y" and
  // ArchiveRecipient is set; empty otherwise.
  std::string GetArchiveRecipient() const;
  // [Version] Version as a decimal number (0 when not a number).
  double GetVersion() const;
  // [Version] ServicePack's leading digits (0 when none).
  std::int32_t GetServicePack() const;
  // Whether the release is recent enough: the version rounded to single
  // precision at least 2.7, and the service pack at least 3 whatever the
  // version.
  bool IsSupportedRelease() const;

  // A name for a new file: `directory` + "KX%06ld.MSG" when a directory is
  // given, else the raw directory + "KX%06ld.RAW", with the first number for
  // which neither the file nor its ".LCK" lock file exists. Empty when
  // [Directories] RawFiles is empty or every number is taken. Only chosen,
  // not reserved: the caller creates the file at once.
  std::string UniqueFileName(std::string_view directory) const;

  // Writes "1" to USERLIST.SEM in the application directory, telling the
  // server to reload its user list. Failure goes unnoticed.
  void SignalUserListChanged() const;

  const std::string& config_file() const { return config_file_; }
  const std::string& user_list_file() const { return user_list_file_; }
  const std::string& forward_file() const { return forward_file_; }
  const std::string& alias_file() const { return alias_file_; }
  const std::string& raw_directory() const { return raw_directory_; }
  const std::string& app_directory() const { return app_directory_; }

 private:
  std::string app_directory_;
  std::string config_file_;
  std::string user_list_file_;
  std::string forward_file_;
  std::string alias_file_;
  std::string raw_directory_;
};

}  // namespace korvex

#endif  // KORVEX_STORE_HALVEND_H_
