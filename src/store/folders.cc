/*
 * Turns request values into paths inside an account's mail directory, and moves, deletes and lists
 * the message files there. ChooseFolder, FolderDirectory and MessagePath build paths from request
 * text and refuse anything that is not a single plain entry. MoveMessage is the one place files
 * change hands; DeleteMessage and MoveToFolder resolve their paths before calling it. The listings
 * read a directory once and filter by upper-cased name, finding lock files with LockFileName in
 * that same listing.
 */
#include "store/folders.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "store/halvend.h"

namespace korvex {

namespace {

// Longest folder value a request may carry.
constexpr std::size_t kMaxFolderValue = 254;

constexpr std::string_view kInbox = "INBOX";
constexpr std::string_view kLockExtension = ".LCK";

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

// Any "..", even inside a name such as "a..b", refuses the name; the colon check keeps out drive
// prefixes like "C:".
bool IsPlainName(std::string_view name) {
  if (name.empty() || Contains(name, ".."))
    return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return IsSeparator(c) || c == ':' || c == '\0'; });
}

// An empty directory stays empty, so callers can still test for a missing mail directory after
// joining.
std::string AsDirectory(std::string_view directory) {
  std::string out(directory);
  if (!out.empty() && !IsSeparator(out.back()))
    out += '/';
  return out;
}

std::string LockFileName(std::string_view path) {
  std::size_t name_start = path.find_last_of("/\\");
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  // The dot must lie in the last component. For "MAIL/A.B/NOTE" the only dot comes before
  // name_start, so the result is "MAIL/A.B/NOTE.LCK", while "MAIL/KX000001.MSG" gives
  // "MAIL/KX000001.LCK".
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start)
    dot = path.size();
  return std::string(path.substr(0, dot)) + std::string(kLockExtension);
}

bool EnsureFolderDirectories(std::string_view mail_directory) {
  const std::string base = AsDirectory(mail_directory);
  if (base.empty())
    return false;
  bool all = true;
  for (std::string_view folder : {kAttachFolder, kSentFolder, kTrashFolder}) {
    // A directory that cannot be made is not fatal here: the page that needs
    // it fails later, and the other two are still worth creating.
    if (!fs::CreateDirectories(base + std::string(folder) + "/"))
      all = false;
  }
  return all;
}

FolderChoice ChooseFolder(std::string_view mail_directory, std::string_view folder_value) {
  FolderChoice choice;
  choice.directory = AsDirectory(mail_directory);

  // Trace: "Work.KX&sort=1" is cut to "Work.KX", then to "Work" at its last dot. It gives the name
  // "Work.KX/" and the directory mail_directory + "Work.KX/". "Work" has no dot, is kept whole,
  // and gives the same result.
  std::string_view value = folder_value.substr(0, kMaxFolderValue);
  value = value.substr(0, value.find('&'));
  // A refused value returns the mail directory with an empty name, which is the Inbox.
  if (Contains(value, "..") || Contains(value, std::string_view("\0", 1)))
    return choice;
  std::string_view rest = value.substr(0, value.rfind('.'));
  if (rest.find_first_of("/\\:") != std::string_view::npos)
    return choice;

  choice.name = std::string(rest);
  if (rest.empty() || EqualsIgnoringCase(rest, kInbox))
    return choice;
  choice.name += std::string(kFolderExtension) + "/";
  // With no mail directory the directory stays empty, which the listing functions treat as nothing
  // to read.
  if (!choice.directory.empty())
    choice.directory += choice.name;
  return choice;
}

std::optional<std::string> FolderDirectory(std::string_view mail_directory,
                                           std::string_view folder_name) {
  const std::string base = AsDirectory(mail_directory);
  if (base.empty())
    return std::nullopt;
  // Only one trailing separator is removed, so "WORK.KX//" keeps a slash and fails IsPlainName.
  if (!folder_name.empty() && IsSeparator(folder_name.back()))
    folder_name.remove_suffix(1);
  if (folder_name.empty() || EqualsIgnoringCase(folder_name, kInbox) ||
      EqualsIgnoringCase(folder_name, std::string(kInbox) + std::string(kFolderExtension))) {
    return base;
  }
  if (!IsPlainName(folder_name))
    return std::nullopt;
  return base + std::string(folder_name) + "/";
}

std::optional<std::string> MessagePath(std::string_view folder_directory,
                                       std::string_view file_name) {
  if (folder_directory.empty() || !IsPlainName(file_name))
    return std::nullopt;
  return AsDirectory(folder_directory) + std::string(file_name);
}

bool MoveMessage(const Halvend& halvend, std::string_view source_path,
                 std::string_view target_directory) {
  if (target_directory.empty() || source_path.empty())
    return false;
  // An empty target is refused above because UniqueFileName with no directory would name a .RAW
  // file in the raw queue.
  const std::string target = halvend.UniqueFileName(AsDirectory(target_directory));
  if (target.empty() || !fs::CopyFile(source_path, target))
    return false;
  // The copy matched the source when it was taken; should the source have
  // changed since (the mail server rewrites files), the copy is not the
  // message any more and the source stays where it is.
  const std::optional<std::uint64_t> source_size = fs::FileSize(source_path);
  const std::optional<std::uint64_t> copy_size = fs::FileSize(target);
  if (!source_size || !copy_size || *source_size != *copy_size) {
    fs::DeleteFile(target);
    return false;
  }
  // The removal's result is not checked: once the verified copy exists, the move counts as done.
  fs::DeleteFile(source_path);
  return true;
}

bool DeleteMessage(const Halvend& halvend, std::string_view current_folder,
                   std::string_view folder_directory, std::string_view trash_directory,
                   std::string_view file_name) {
  const std::optional<std::string> path = MessagePath(folder_directory, file_name);
  if (!path)
    return false;
  // Inside the trash, a delete removes the file outright rather than moving it into the trash
  // again.
  if (StartsWithIgnoringCase(current_folder, kTrashFolder))
    return fs::DeleteFile(*path);
  return MoveMessage(halvend, *path, trash_directory);
}

bool MoveToFolder(const Halvend& halvend, std::string_view mail_directory,
                  std::string_view source_folder, std::string_view target,
                  std::string_view file_name) {
  // Without this check an empty target would become ".KX", which passes IsPlainName and would name
  // the directory mail_directory + ".KX/". A target of "Inbox" becomes "Inbox.KX", which
  // FolderDirectory maps to the mail directory itself.
  if (target.empty())
    return false;
  const std::optional<std::string> source_directory =
      FolderDirectory(mail_directory, source_folder);
  const std::optional<std::string> target_directory =
      FolderDirectory(mail_directory, std::string(target) + std::string(kFolderExtension));
  if (!source_directory || !target_directory)
    return false;
  const std::optional<std::string> source = MessagePath(*source_directory, file_name);
  if (!source)
    return false;
  return MoveMessage(halvend, *source, *target_directory);
}

std::optional<std::string> MessageNeighbour(std::string_view folder_directory,
                                            std::string_view file_name, Neighbour direction) {
  if (folder_directory.empty())
    return std::nullopt;
  std::vector<std::string> names;
  for (const fs::DirEntry& entry : fs::ListDirectory(folder_directory)) {
    std::string name = UpperCaseAscii(entry.name);
    if (Contains(name, ".MSG"))
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  // lower_bound finds the position where the name would sit; an entry that merely sorts after it
  // is rejected by the equality test.
  auto it = std::lower_bound(names.begin(), names.end(), UpperCaseAscii(file_name));
  if (it == names.end() || *it != UpperCaseAscii(file_name))
    return std::nullopt;
  if (direction == Neighbour::kPrevious) {
    if (it == names.begin())
      return std::nullopt;
    return *(it - 1);
  }
  if (it + 1 == names.end())
    return std::nullopt;
  return *(it + 1);
}

std::vector<std::string> ListFolders(std::string_view mail_directory) {
  std::vector<std::string> folders;
  if (mail_directory.empty())
    return folders;
  for (const fs::DirEntry& entry : fs::ListDirectory(mail_directory)) {
    std::string name = UpperCaseAscii(entry.name);
    // Any name containing ".KX" counts, kept in the order the file layer lists them; nothing is
    // sorted.
    if (Contains(name, kFolderExtension))
      folders.push_back(std::move(name));
  }
  return folders;
}

std::vector<MessageEntry> ListMessages(std::string_view folder_directory,
                                       const std::function<void()>& after_each_entry) {
  struct Keyed {
    std::string key;
    MessageEntry entry;
  };
  if (folder_directory.empty())
    return {};
  // Resolved once: a folder spelt otherwise than on disk (the selector's
  // "Trash" for TRASH.KX) would else be looked up again, reading its parent
  // directory, for every entry.
  const std::string base = AsDirectory(fs::NativePath(AsDirectory(folder_directory)));
  const std::vector<fs::DirEntry> entries = fs::ListDirectory(base);
  // Lock files are looked up in this one listing, upper-cased, rather than
  // on disk: a lookup of a missing name in another spelling would scan the
  // directory once per message.
  std::set<std::string> upper_names;
  for (const fs::DirEntry& entry : entries)
    upper_names.insert(UpperCaseAscii(entry.name));

  std::vector<Keyed> listed;
  for (const fs::DirEntry& entry : entries) {
    std::string name = UpperCaseAscii(entry.name);
    if (!Contains(name, kLockExtension) && !Contains(name, ".MRK") &&
        upper_names.count(LockFileName(name)) == 0) {
      // A size that cannot be read counts as 0, so unreadable files are left out along with empty
      // ones.
      const std::uint64_t size = fs::FileSize(base + entry.name).value_or(0);
      if (size > 0) {
        char size_text[24];
        // The key is the name, a space and the size in decimal, e.g. "KX000001.MSG 1200". The 24
        // bytes hold the space, the 20 digits of the largest 64-bit value and the NUL.
        std::snprintf(size_text, sizeof size_text, " %llu", static_cast<unsigned long long>(size));
        listed.push_back({name + size_text, MessageEntry{name, size, base + entry.name}});
      }
    }
    // The callback runs for skipped entries too, so it is called once for each directory entry.
    if (after_each_entry)
      after_each_entry();
  }
  // Keys compare as byte strings. Sizes matter only between names that are equal once upper-cased,
  // and then they compare as text, so " 900" sorts after " 1200".
  std::sort(listed.begin(), listed.end(),
            [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<MessageEntry> messages;
  messages.reserve(listed.size());
  for (Keyed& k : listed)
    messages.push_back(std::move(k.entry));
  return messages;
}

}  // namespace korvex
