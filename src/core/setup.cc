/*
 * Reads and writes the settings file through the profile layer: every getter passes its section,
 * key, default and read limit to profile::GetString. Set first reads the old value with the same
 * default and limit, so a setter returns the default when the key was absent. The constructor runs
 * the start-up order: version stamps, write-back of port, binding and service keys, the resource
 * directory and its fill, MaxNodes, conversion DLL and logon type, then the data files and the
 * MIME additions. GetCgiBin migrates RootCgiBin and creates the directory, so any call to it may
 * change the disk and the file.
 */
#include "core/setup.h"

#include <limits>

#include "content/cipher.h"
#include "core/default_files.h"
#include "core/program.h"
#include "platform/ascii.h"
#include "platform/file_system.h"
#include "platform/profile.h"

namespace korvex {

namespace {

// Longest values read: most keys are read into a 255-character buffer; the
// [IP] keys, yes/no keys and HalvendApp into the 1000-character one.
constexpr std::size_t kShortLimit = 255;
// The [IP] keys, HalvendApp, the cipher key and every yes/no key read through GetYesNo use this
// longer limit.
constexpr std::size_t kLongLimit = 1000;

constexpr std::string_view kDefaultWwwPort = "8082";
constexpr std::string_view kDefaultMaxNodes = "100";
constexpr std::string_view kDefaultIdleTimeout = "120";
constexpr std::string_view kDefaultMaxRequestSize = "52428800";
constexpr std::string_view kDefaultServiceName = "Korvex";
constexpr std::string_view kDefaultLogFileName = "Korvex.Log";
constexpr std::string_view kDefaultMaxSize = "600000";
constexpr std::string_view kDefaultPamService = "korvex";
// Marks "no such entry" for the numbered dependency keys; a real service
// name never contains "/".
constexpr std::string_view kNoDependancy = "/";

const char* YesNoText(bool value) {
  return value ? "Yes" : "No";
}

// Removes at most one separator, so "data.dat/" becomes "data.dat" but "a//" becomes "a/".
std::string WithoutTrailingSeparator(std::string value) {
  if (!value.empty() && (value.back() == '\\' || value.back() == '/'))
    value.pop_back();
  return value;
}

}  // namespace

// Any text starting with "Y" or "y" counts, so "y" and "Yesterday" are yes; empty text and "No"
// are no.
bool IsYes(std::string_view value) {
  return EqualsIgnoringCase(value, "Yes") ||
         (!value.empty() && (value[0] == 'Y' || value[0] == 'y'));
}

// Accumulates in 64 bits so the overflow check runs before the 32-bit cast. For example, "8082abc"
// gives 8082, "-5" and " 80" give 0, and "99999999999" saturates at the tenth digit.
std::int32_t LeadingNumber(std::string_view text) {
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    number = number * 10 + (c - '0');
    if (number > std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
  }
  return static_cast<std::int32_t>(number);
}

std::string WithTrailingSeparator(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() == '\\' || result.back() == '/')
    return result;
  // For example, "C:\Data" becomes "C:\Data\", while "dir" and the mixed "a\b/c" both get "/".
  bool backslashes_only =
      result.find('\\') != std::string::npos && result.find('/') == std::string::npos;
  result += backslashes_only ? '\\' : '/';
  return result;
}

Setup::Setup(std::string ini_path, std::string program_directory, const EventSink& add_event,
             std::string_view resource_defaults)
    : ini_path_(std::move(ini_path)), program_directory_(std::move(program_directory)) {
  // The version keys are rewritten at every start, before any other key.
  WriteVersionStamps();

  // Each Set(Get()) pair stores the effective value, the default when absent, so after start-up
  // the key is present in the file.
  SetWwwPort(GetWwwPort());
  SetBindToIp(GetBindToIp());
  SetRunAsService(GetRunAsService());

  // This runs GetCgiBin's migration and directory creation before FillEmptyResourceDirectory
  // checks whether the directory is empty.
  SetCgiBin(GetCgiBin());
  FillEmptyResourceDirectory(resource_defaults);

  SetMaxNodes(GetMaxNodes());
  SetConversionDll(GetConversionDll());
  SetLogonType(GetLogonType());

  CreateDataFile("AddressBook", "AddrBook.dat",
                 "[INIT] Creating Default Address Book Database: ", DefaultAddressBookText(),
                 add_event);
  CreateDataFile("CommonResponse", "CommResp.dat",
                 "[INIT] Creating Default Common Response Database: ", DefaultCommonResponseText(),
                 add_event);
  // Existence is tested before CreateDataFile because afterwards the file exists either way. Only
  // a list created now forces ALLOW; an existing list keeps the stored mode.
  bool had_ip_screen = fs::Exists(DataFilePath(GetIpScreenFile()));
  CreateDataFile("IpScreen", "ipscreen.dat",
                 "[INIT] Creating Default IP Screen File: ", DefaultIpScreenText(), add_event);
  // A fresh list admits everyone only together with ALLOW mode.
  if (!had_ip_screen)
    SetAllowMode(true);
  CreateDataFile("MimeTypes", "mimetype.dat",
                 "[INIT] Creating MIME Type Database: ", DefaultMimeTypesText(), add_event);

  // Older tables lack these two types; add them without touching the rest.
  const std::string mime_path = DataFilePath(GetMimeTypesFile());
  // The sentinel tells a missing key from one present with an empty value, which is left as it is.
  constexpr std::string_view kMissing = "_NONE_";
  if (profile::GetString(mime_path, "MimeTypes", "doc", kMissing) == kMissing) {
    profile::WriteString(mime_path, "MimeTypes", "doc", "application/msword");
  }
  if (profile::GetString(mime_path, "MimeTypes", "xls", kMissing) == kMissing) {
    profile::WriteString(mime_path, "MimeTypes", "xls", "application/vnd.ms-excel");
  }
}

std::string Setup::Get(std::string_view section, std::string_view key, std::string_view def,
                       std::size_t limit) const {
  return profile::GetString(ini_path_, section, key, def, limit);
}

std::string Setup::Set(std::string_view section, std::string_view key, std::string_view def,
                       std::size_t limit, std::string_view value) {
  // Read with the same default and limit as the getter, so "previous" is what a getter would have
  // returned.
  std::string previous = Get(section, key, def, limit);
  profile::WriteString(ini_path_, section, key, value);
  return previous;
}

void Setup::FillEmptyResourceDirectory(std::string_view defaults) {
  if (defaults.empty())
    return;
  const std::string cgi_bin = GetCgiBin();
  // Fills only an existing directory with no entries; a single subdirectory or file prevents the
  // copy.
  if (!fs::IsDirectory(cgi_bin) || !fs::ListDirectory(cgi_bin).empty())
    return;
  // Copies only top-level files. `defaults` must end in "/" because names are appended directly.
  for (const fs::DirEntry& entry : fs::ListDirectory(defaults)) {
    if (entry.is_directory)
      continue;
    // A resource that cannot be copied shows later as a missing template or
    // image, like any other.
    fs::CopyFile(std::string(defaults) + entry.name, cgi_bin + entry.name);
  }
}

void Setup::CreateDataFile(std::string_view key, std::string_view def, std::string_view event,
                           std::string_view contents, const EventSink& add_event) {
  // The [Files] name is written back even when the file already exists, so the key is always
  // explicit after start-up.
  std::string name = GetFileName(key, def);
  profile::WriteString(ini_path_, "Files", key, name);
  std::string path = DataFilePath(name);
  if (fs::Exists(path))
    return;
  add_event(std::string(event) + path);
  // A file that cannot be created is skipped; the event still tells where
  // it was expected.
  fs::ReplaceFile(path, contents);
}

std::string Setup::DataFilePath(std::string_view file_name) const {
  return program_directory_ + std::string(file_name);
}

std::string Setup::GetWwwPort() const {
  return Get("Ports", "WWW", kDefaultWwwPort, kShortLimit);
}
std::int32_t Setup::GetWwwPortValue() const {
  return LeadingNumber(GetWwwPort());
}
std::string Setup::SetWwwPort(std::string_view value) {
  return Set("Ports", "WWW", kDefaultWwwPort, kShortLimit, value);
}

std::string Setup::GetMaxNodes() const {
  return Get("Special", "MaxNodes", kDefaultMaxNodes, kShortLimit);
}
std::int32_t Setup::GetMaxNodesValue() const {
  return LeadingNumber(GetMaxNodes());
}
std::string Setup::SetMaxNodes(std::string_view value) {
  return Set("Special", "MaxNodes", kDefaultMaxNodes, kShortLimit, value);
}

bool Setup::GetStartMaximized() const {
  return EqualsIgnoringCase(Get("Special", "StartMaximized", "No", 9), "Yes");
}

std::string Setup::GetIdleTimeout() const {
  return Get("Special", "IdleTimeout", kDefaultIdleTimeout, kShortLimit);
}
std::int32_t Setup::GetIdleTimeoutValue() const {
  return LeadingNumber(GetIdleTimeout());
}
std::string Setup::SetIdleTimeout(std::string_view value) {
  return Set("Special", "IdleTimeout", kDefaultIdleTimeout, kShortLimit, value);
}

std::string Setup::GetMaxRequestSize() const {
  return Get("Special", "MaxRequestSize", kDefaultMaxRequestSize, kShortLimit);
}
std::int32_t Setup::GetMaxRequestSizeValue() const {
  return LeadingNumber(GetMaxRequestSize());
}
std::string Setup::SetMaxRequestSize(std::string_view value) {
  return Set("Special", "MaxRequestSize", kDefaultMaxRequestSize, kShortLimit, value);
}

bool Setup::GetBindToIp() const {
  return GetYesNo("IP", "BindToIp", false);
}
bool Setup::SetBindToIp(bool value) {
  return SetYesNo("IP", "BindToIp", value);
}
std::string Setup::GetBindIp() const {
  return Get("IP", "IP", "", kLongLimit);
}
std::string Setup::SetBindIp(std::string_view value) {
  return Set("IP", "IP", "", kLongLimit, value);
}

std::string Setup::GetServiceName() const {
  return Get("Service", "ServiceName", kDefaultServiceName, kShortLimit);
}
std::string Setup::SetServiceName(std::string_view value) {
  return Set("Service", "ServiceName", kDefaultServiceName, kShortLimit, value);
}
bool Setup::GetRunAsService() const {
  return GetYesNo("Service", "RunAsService", false);
}
bool Setup::SetRunAsService(bool value) {
  return SetYesNo("Service", "RunAsService", value);
}

std::optional<std::string> Setup::GetDependancy(int n) const {
  // An absent Dependancy<n> returns the "/" default and so reads as nullopt; a stored "/" also
  // reads as absent.
  std::string value = Get("Service", "Dependancy" + std::to_string(n), kNoDependancy, kShortLimit);
  if (value == kNoDependancy)
    return std::nullopt;
  return value;
}
std::string Setup::SetDependancy(std::string_view value, int n) {
  return Set("Service", "Dependancy" + std::to_string(n), kNoDependancy, kShortLimit, value);
}
void Setup::ClearServiceSection() {
  profile::DeleteSection(ini_path_, "Service");
}

std::string Setup::GetLogFileName() const {
  return Get("Logs", "LogFileName", kDefaultLogFileName, kShortLimit);
}
std::string Setup::SetLogFileName(std::string_view value) {
  return Set("Logs", "LogFileName", kDefaultLogFileName, kShortLimit, value);
}
std::string Setup::GetMaxSize() const {
  return Get("Logs", "MaxSize", kDefaultMaxSize, kShortLimit);
}
std::int32_t Setup::GetMaxSizeValue() const {
  return LeadingNumber(GetMaxSize());
}
std::string Setup::SetMaxSize(std::string_view value) {
  return Set("Logs", "MaxSize", kDefaultMaxSize, kShortLimit, value);
}
bool Setup::GetDetailedLogs() const {
  return GetYesNo("Logs", "DetailedLogs", false);
}

std::string Setup::GetHalvendApp() const {
  // The separator is added after reading, and only in the returned text; the stored value is left
  // as entered, and empty stays empty.
  return WithTrailingSeparator(Get("Directories", "HalvendApp", "", kLongLimit));
}
std::string Setup::SetHalvendApp(std::string_view value) {
  return WithTrailingSeparator(Set("Directories", "HalvendApp", "", kLongLimit, value));
}

std::string Setup::GetCgiBin() const {
  // Migration example: RootCgiBin "c:\srv" becomes "C:\SRV\" after the separator and upper-casing,
  // then "C:\SRV\CgiBin\". The old key is deleted first, so the migration runs once.
  std::string root = Get("Directories", "RootCgiBin", "", kShortLimit);
  if (!root.empty()) {
    profile::DeleteKey(ini_path_, "Directories", "RootCgiBin");
    std::string migrated = UpperCaseAscii(WithTrailingSeparator(root));
    // `migrated` is non-empty here because `root` was, so back() is valid.
    bool backslashes = migrated.back() == '\\';
    migrated += backslashes ? "CgiBin\\" : "CgiBin/";
    profile::WriteString(ini_path_, "Directories", "CgiBin", migrated);
  }
  // Falls back to the program directory plus "CgiBin/".
  std::string cgi_bin = WithTrailingSeparator(
      Get("Directories", "CgiBin", program_directory_ + "CgiBin/", kShortLimit));
  // A directory that cannot be created shows later as missing templates.
  if (!fs::IsDirectory(cgi_bin))
    fs::CreateDirectories(cgi_bin);
  return cgi_bin;
}
std::string Setup::SetCgiBin(std::string_view value) {
  // Reading the previous value goes through GetCgiBin, so it may migrate and create the old
  // directory before the new value is written.
  std::string previous = GetCgiBin();
  profile::WriteString(ini_path_, "Directories", "CgiBin", value);
  return previous;
}

std::string Setup::GetFileName(std::string_view key, std::string_view def) const {
  // The trailing separator is dropped from the stored name, for example "ipscreen.dat\" becomes
  // "ipscreen.dat".
  return WithoutTrailingSeparator(Get("Files", key, def, kShortLimit));
}

std::string Setup::GetAddressBookFile() const {
  return GetFileName("AddressBook", "AddrBook.dat");
}
std::string Setup::SetAddressBookFile(std::string_view value) {
  return WithoutTrailingSeparator(Set("Files", "AddressBook", "AddrBook.dat", kShortLimit, value));
}
std::string Setup::GetCommonResponseFile() const {
  return GetFileName("CommonResponse", "CommResp.dat");
}
std::string Setup::SetCommonResponseFile(std::string_view value) {
  return WithoutTrailingSeparator(
      Set("Files", "CommonResponse", "CommResp.dat", kShortLimit, value));
}
std::string Setup::GetIpScreenFile() const {
  return GetFileName("IpScreen", "ipscreen.dat");
}
std::string Setup::SetIpScreenFile(std::string_view value) {
  return WithoutTrailingSeparator(Set("Files", "IpScreen", "ipscreen.dat", kShortLimit, value));
}
std::string Setup::GetMimeTypesFile() const {
  return GetFileName("MimeTypes", "mimetype.dat");
}
std::string Setup::SetMimeTypesFile(std::string_view value) {
  return WithoutTrailingSeparator(Set("Files", "MimeTypes", "mimetype.dat", kShortLimit, value));
}
std::string Setup::GetAccessRightsFile() const {
  return GetFileName("AccessRights", "arights.ini");
}
std::string Setup::SetAccessRightsFile(std::string_view value) {
  return WithoutTrailingSeparator(Set("Files", "AccessRights", "arights.ini", kShortLimit, value));
}
std::string Setup::GetAccountRightsFile() const {
  return GetFileName("AccountRights", "mrights.ini");
}
std::string Setup::SetAccountRightsFile(std::string_view value) {
  return WithoutTrailingSeparator(Set("Files", "AccountRights", "mrights.ini", kShortLimit, value));
}

bool Setup::GetAllowMode() const {
  std::string mode = Get("IpScreen", "AllowOrPrevent", "ALLOW", kShortLimit);
  // Any value starting with "A" or "a" means ALLOW; anything else, empty included, means PREVENT.
  return !mode.empty() && (mode[0] == 'A' || mode[0] == 'a');
}
bool Setup::SetAllowMode(bool allow) {
  bool previous = GetAllowMode();
  profile::WriteString(ini_path_, "IpScreen", "AllowOrPrevent", allow ? "ALLOW" : "PREVENT");
  return previous;
}

std::string Setup::GetConversionDll() const {
  return Get("ConversionDLL", "DLL", "", kShortLimit);
}
std::string Setup::SetConversionDll(std::string_view value) {
  return Set("ConversionDLL", "DLL", "", kShortLimit, value);
}

int Setup::GetLogonType() const {
  // Only "Interactive", ignoring case, gives 2; any other stored text, such as "Network" or a
  // typo, gives 3.
  return EqualsIgnoringCase(Get("Advanced", "LogonType", "Interactive", kShortLimit), "Interactive")
             ? 2
             : 3;
}
int Setup::SetLogonType(int type) {
  int previous = GetLogonType();
  // Any type other than 3 is stored as "Interactive".
  profile::WriteString(ini_path_, "Advanced", "LogonType", type == 3 ? "Network" : "Interactive");
  return previous;
}
std::string Setup::GetPamService() const {
  return Get("Advanced", "PamService", kDefaultPamService, kShortLimit);
}
std::string Setup::SetPamService(std::string_view value) {
  return Set("Advanced", "PamService", kDefaultPamService, kShortLimit, value);
}

std::string Setup::GetCipherKey() const {
  // The built-in key is only a read default; the constructor never writes this key.
  return Get("Cipher", "Key", kBuiltInCipherKey, kLongLimit);
}
std::string Setup::SetCipherKey(std::string_view value) {
  return Set("Cipher", "Key", kBuiltInCipherKey, kLongLimit, value);
}

bool Setup::GetYesNo(std::string_view section, std::string_view key, bool def) const {
  // The bool default is turned into "Yes" or "No" text, so an absent key yields `def`.
  return IsYes(Get(section, key, YesNoText(def), kLongLimit));
}
bool Setup::SetYesNo(std::string_view section, std::string_view key, bool value) {
  // The previous value is read with a false default, whatever default the key's own getter uses.
  bool previous = GetYesNo(section, key, false);
  profile::WriteString(ini_path_, section, key, YesNoText(value));
  return previous;
}

void Setup::WriteVersionStamps() {
  profile::WriteString(ini_path_, "Version", "Name", kProductName);
  profile::WriteString(ini_path_, "Version", "Version", kProductVersion);
  profile::WriteString(ini_path_, "Version", "ServicePack", kProductServicePack);
}

}  // namespace korvex
