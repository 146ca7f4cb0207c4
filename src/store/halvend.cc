/*
 * Reads the mail server's HALVEND.INI for file paths and settings, and chooses free names for new
 * message and queue files. Load fixes the paths once. The getters and UniqueFileName read the INI
 * again on every call, and UniqueFileName probes the disk for a name not in use.
 */
#include "store/halvend.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/setup.h"
#include "platform/file_system.h"
#include "platform/profile.h"

namespace korvex {

namespace {

constexpr long kLastFileNumber = 999999;

}  // namespace

bool Halvend::Load(std::string_view app_directory) {
  std::string config = std::string(app_directory) + "HALVEND.INI";
  // Nothing is stored when the INI is missing. Once it exists, the directory and INI path are kept
  // even if the raw-directory check below fails.
  if (!fs::Exists(config))
    return false;
  app_directory_ = app_directory;
  config_file_ = config;
  raw_directory_ = profile::GetString(config_file_, "Directories", "RawFiles", "", 254);
  if (raw_directory_.empty())
    return false;
  forward_file_ =
      app_directory_ + profile::GetString(config_file_, "Files", "ForwardDB", "FORWARD.DAT", 253);
  alias_file_ =
      app_directory_ + profile::GetString(config_file_, "Files", "Alias", "ALIAS.DAT", 253);
  user_list_file_ = app_directory_ + "USERLIST.DAT";
  return true;
}

std::string Halvend::GetDomainName() const {
  return profile::GetString(config_file_, "Domain", "DomainName", "", 254);
}

std::string Halvend::GetArchiveRecipient() const {
  std::string keep = profile::GetString(config_file_, "Special", "KeepArchiveCopy", "", 9);
  // Only the first character counts: "Yes" and "y" enable archiving; anything else, or an empty
  // value, does not.
  if (keep.empty() || (keep[0] != 'Y' && keep[0] != 'y'))
    return "";
  return profile::GetString(config_file_, "Special", "ArchiveRecipient", "", 253);
}

double Halvend::GetVersion() const {
  std::string text = profile::GetString(config_file_, "Version", "Version", "0", 9);
  return std::strtod(text.c_str(), nullptr);
}

std::int32_t Halvend::GetServicePack() const {
  return LeadingNumber(profile::GetString(config_file_, "Version", "ServicePack", "0", 9));
}

bool Halvend::IsSupportedRelease() const {
  // The cast matters: the double 2.7 is just below 2.7f, so comparing without it would reject
  // exactly version 2.7.
  if (static_cast<float>(GetVersion()) < kMinimumVersion)
    return false;
  return GetServicePack() >= kMinimumServicePack;
}

std::string Halvend::UniqueFileName(std::string_view directory) const {
  std::string raw = profile::GetString(config_file_, "Directories", "RawFiles", "", 254);
  if (raw.empty())
    return "";
  const bool in_folder = !directory.empty();
  const std::string base = in_folder ? std::string(directory) : raw;
  char name[32];
  // Numbers are tried from 0 upward. With KX000000.MSG and KX000001.LCK present, KX000002.MSG is
  // returned; a full folder costs up to a million numbers of probing.
  for (long n = 0; n <= kLastFileNumber; ++n) {
    std::snprintf(name, sizeof name, in_folder ? "KX%06ld.MSG" : "KX%06ld.RAW", n);
    std::string candidate = base + name;
    std::string lock = candidate.substr(0, candidate.rfind('.')) + ".LCK";
    if (!fs::Exists(candidate) && !fs::Exists(lock))
      return candidate;
  }
  return "";
}

void Halvend::SignalUserListChanged() const {
  fs::ReplaceFile(app_directory_ + "USERLIST.SEM", "1\r\n");
}

}  // namespace korvex
