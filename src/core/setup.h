// Setup: the only gateway to the program's settings file, "Korvex.ini".
//
// One getter (and, where the program changes the value, one setter) per key,
// each with the key's default built in. Every getter reads the file again
// (through the validated profile cache), so a value changed by hand or by the
// settings sheet takes effect at the next read. Setters write the new value
// and return the previous one.
//
// Constructing the one process-wide Setup also does the start-up work: it
// writes the essential keys back, migrates the old RootCgiBin key, creates
// the resource directory when missing and creates the four small data files
// (address book, common responses, IP screen list, MIME types) with their
// default contents when they do not exist. An existing data file is never
// rewritten.
//
// Lives on the server thread from the core's set-up to its shutdown.
#ifndef KORVEX_CORE_SETUP_H_
#define KORVEX_CORE_SETUP_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvex {

class Setup {
 public:
  // Receives the "[INIT] ..." lines of the start-up work (the event pane).
  using EventSink = std::function<void(std::string_view)>;

  // `ini_path` is the settings file; `program_directory` (ending in "/") is
  // where the data files named in [Files] live and where the default resource
  // directory goes. `resource_defaults` (ending in "/", may be empty) holds
  // the installed default resources that fill an empty resource directory.
  Setup(std::string ini_path, std::string program_directory, const EventSink& add_event,
        std::string_view resource_defaults = {});

  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  const std::string& ini_path() const { return ini_path_; }
  const std::string& program_directory() const { return program_directory_; }

  // [Ports] WWW
  std::string GetWwwPort() const;
  std::int32_t GetWwwPortValue() const;
  std::string SetWwwPort(std::string_view value);

  // [Special] MaxNodes: capacity of the session-log pane.
  std::string GetMaxNodes() const;
  std::int32_t GetMaxNodesValue() const;
  std::string SetMaxNodes(std::string_view value);

  // [Special] StartMaximized: yes only when it equals "Yes" ignoring case.
  bool GetStartMaximized() const;

  // [Special] IdleTimeout: seconds a session may go without receiving a byte
  // of its request or having a byte of its response taken; 0 means never.
  std::string GetIdleTimeout() const;
  std::int32_t GetIdleTimeoutValue() const;
  std::string SetIdleTimeout(std::string_view value);

  // [Special] MaxRequestSize: the largest request, in bytes, that a session
  // accepts (declared Content-Length or bytes received).
  std::string GetMaxRequestSize() const;
  std::int32_t GetMaxRequestSizeValue() const;
  std::string SetMaxRequestSize(std::string_view value);

  // [IP] BindToIp and IP
  bool GetBindToIp() const;
  bool SetBindToIp(bool value);
  std::string GetBindIp() const;
  std::string SetBindIp(std::string_view value);

  // [Service]
  std::string GetServiceName() const;
  std::string SetServiceName(std::string_view value);
  bool GetRunAsService() const;
  bool SetRunAsService(bool value);
  // Dependancy<n>, numbered from 1; nullopt when entry n does not exist.
  std::optional<std::string> GetDependancy(int n) const;
  std::string SetDependancy(std::string_view value, int n);
  void ClearServiceSection();

  // [Logs]
  std::string GetLogFileName() const;
  std::string SetLogFileName(std::string_view value);
  std::string GetMaxSize() const;
  std::int32_t GetMaxSizeValue() const;
  std::string SetMaxSize(std::string_view value);
  bool GetDetailedLogs() const;

  // [Directories]; returned with a trailing separator (empty stays empty).
  std::string GetHalvendApp() const;
  std::string SetHalvendApp(std::string_view value);
  // Migrates RootCgiBin, writes nothing else, and creates the directory when
  // it does not exist.
  std::string GetCgiBin() const;
  std::string SetCgiBin(std::string_view value);

  // [Files]: file names relative to the program directory, returned without
  // a trailing separator.
  std::string GetAddressBookFile() const;
  std::string SetAddressBookFile(std::string_view value);
  std::string GetCommonResponseFile() const;
  std::string SetCommonResponseFile(std::string_view value);
  std::string GetIpScreenFile() const;
  std::string SetIpScreenFile(std::string_view value);
  std::string GetMimeTypesFile() const;
  std::string SetMimeTypesFile(std::string_view value);
  std::string GetAccessRightsFile() const;
  std::string SetAccessRightsFile(std::string_view value);
  std::string GetAccountRightsFile() const;
  std::string SetAccountRightsFile(std::string_view value);
  // program_directory() + a [Files] name.
  std::string DataFilePath(std::string_view file_name) const;

  // [IpScreen] AllowOrPrevent: true = ALLOW.
  bool GetAllowMode() const;
  bool SetAllowMode(bool allow);

  // [ConversionDLL] DLL
  std::string GetConversionDll() const;
  std::string SetConversionDll(std::string_view value);

  // [Advanced] LogonType: 2 (interactive) or 3 (network).
  int GetLogonType() const;
  int SetLogonType(int type);
  // [Advanced] PamService: the PAM service that checks system accounts.
  std::string GetPamService() const;
  std::string SetPamService(std::string_view value);

  // [Cipher] Key: the key shared with the mail server for passwords, link
  // queries and stored messages. Never written back at start, so an
  // installation that keeps the built-in key has no key in its files.
  std::string GetCipherKey() const;
  std::string SetCipherKey(std::string_view value);

  // Any yes/no key (used for [Logs] DetailedLogs and [DefaultRights]).
  bool GetYesNo(std::string_view section, std::string_view key, bool def) const;
  bool SetYesNo(std::string_view section, std::string_view key, bool value);

  void WriteVersionStamps();

 private:
  std::string Get(std::string_view section, std::string_view key, std::string_view def,
                  std::size_t limit) const;
  // Writes the value and returns what was there before (or the default).
  std::string Set(std::string_view section, std::string_view key, std::string_view def,
                  std::size_t limit, std::string_view value);
  std::string GetFileName(std::string_view key, std::string_view def) const;
  // Copies the files of `defaults` into the resource directory when it has
  // no entries at all.
  void FillEmptyResourceDirectory(std::string_view defaults);
  void CreateDataFile(std::string_view key, std::string_view def, std::string_view event,
                      std::string_view contents, const EventSink& add_event);

  const std::string ini_path_;
  const std::string program_directory_;
};

// "Yes" or "No" from a stored text: yes when it equals "Yes" ignoring case or
// begins with "Y" or "y".
bool IsYes(std::string_view value);

// The number that a text's leading decimal digits spell; 0 when it does not
// start with a digit. Saturates at the largest 32-bit value.
std::int32_t LeadingNumber(std::string_view text);

// `path` with a trailing directory separator: unchanged when it already ends
// in "\" or "/" (or is empty); else "\" is added to a text that uses only
// backslashes and "/" to any other.
std::string WithTrailingSeparator(std::string_view path);

}  // namespace korvex

#endif  // KORVEX_CORE_SETUP_H_
