// Mail folders and message files: the account's directory tree as the mail
// server fills it, and the few operations the pages perform on it.
//
// An account's mail directory (from its user-list record, ending in a
// separator) holds the Inbox messages directly, one file per message, and one
// subdirectory per folder named "<name>.KX": the fixed ATTACH.KX, SENT.KX and
// TRASH.KX and the folders the account created. A message that has a lock file
// beside it (same name up to its last ".", then ".LCK") is being written by
// the mail server or by this program and is not touched by the listings.
//
// Every name that arrives with a request (a folder, a message file) must stay
// a single entry inside the account's mail directory: the functions that take
// such names refuse separators, colons, NUL bytes and "..", and report the
// refusal the same way as a missing file. Paths formed here use "/"; the
// directories passed in may be path texts as the mail server writes them
// (drive prefix, backslashes), and every lookup goes through the file layer,
// which finds names whatever their letter case on disk.
//
// A move never loses a message: the copy is written to a temporary file,
// flushed and size-checked before it takes its name (fs::CopyFile), and the
// source is removed only after that. A failed copy leaves no partial file;
// a failed removal leaves the message twice rather than not at all.
//
// Functions keep no state and run on the server thread. The Halvend object
// passed in is borrowed for the duration of the call only.
#ifndef KORVEX_STORE_FOLDERS_H_
#define KORVEX_STORE_FOLDERS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class Halvend;

// Directory names of the fixed folders under the mail directory, created by
// EnsureFolderDirectories in this order.
inline constexpr std::string_view kAttachFolder = "ATTACH.KX";
inline constexpr std::string_view kSentFolder = "SENT.KX";
inline constexpr std::string_view kTrashFolder = "TRASH.KX";
// What a folder's directory name ends in.
inline constexpr std::string_view kFolderExtension = ".KX";

// Whether `name` can only ever name one entry directly inside a directory:
// not empty, and free of "\", "/", ":", NUL bytes and "..".
bool IsPlainName(std::string_view name);

// `directory` followed by a separator unless it already ends in one; empty
// stays empty (an empty mail directory names no account's tree).
std::string AsDirectory(std::string_view directory);

// The lock file of a message: `path` with everything from the last "." of its
// final component removed, plus ".LCK" (a name without a "." gets ".LCK"
// appended).
std::string LockFileName(std::string_view path);

// Creates ATTACH.KX, SENT.KX and TRASH.KX under `mail_directory`, with any
// missing parents, in that order. True when all three exist afterwards;
// false for an empty mail directory.
bool EnsureFolderDirectories(std::string_view mail_directory);

// The folder a request works on, from the text that follows "Folder=" in it.
struct FolderChoice {
  // As the request context holds it: empty for no folder, the text as given
  // when it names the Inbox ("Inbox", "inbox"), else the folder's directory
  // name with ".KX/" appended ("Work" and "Work.KX" both give "Work.KX/").
  std::string name;
  // The directory whose messages the request works on: `mail_directory`
  // itself for the Inbox, else `mail_directory` + `name`.
  std::string directory;
};
// The value is cut at 254 characters and at its first "&", then at its last
// "."; the Inbox is chosen when the rest is empty or "INBOX" in any case. A
// value holding ".." or a NUL byte, or whose rest holds a separator or a
// colon, names no folder: the Inbox is chosen with an empty name.
FolderChoice ChooseFolder(std::string_view mail_directory, std::string_view folder_value);

// The directory of a folder named by its directory name as the pages carry
// it: "WORK.KX", "WORK.KX/" or "WORK.KX\" (one trailing separator allowed).
// Empty, "Inbox" and "Inbox.KX" (any case) give `mail_directory` itself.
// nullopt when the name is not a plain name or the mail directory is empty.
std::optional<std::string> FolderDirectory(std::string_view mail_directory,
                                           std::string_view folder_name);

// `folder_directory` + `file_name`; nullopt when the name is not plain.
std::optional<std::string> MessagePath(std::string_view folder_directory,
                                       std::string_view file_name);

// Files the message at `source_path` under the next free "KX%06ld.MSG" name
// (Halvend::UniqueFileName) in `target_directory` and removes the source once
// the copy is complete. True when the copy succeeded (even if the source
// could not then be removed). False, with the source untouched and no new
// file left behind, when no name is free, the target cannot be written, the
// source cannot be read or the copy's size differs from the source's. An
// empty target directory is refused (the name chooser would pick the raw
// queue, which the mail server delivers from).
bool MoveMessage(const Halvend& halvend, std::string_view source_path,
                 std::string_view target_directory);

// Deletes message `file_name` of the folder at `folder_directory`: for good
// when the current folder name begins with "TRASH.KX" (any case), else by
// moving it into `trash_directory` (MoveMessage). False for a name that is
// not plain and whenever the message was not removed from its folder.
bool DeleteMessage(const Halvend& halvend, std::string_view current_folder,
                   std::string_view folder_directory, std::string_view trash_directory,
                   std::string_view file_name);

// The "Move to folder" action of the message list: moves `file_name` from the
// source folder (the list's current folder name: "Inbox", empty or
// "WORK.KX/") into the folder chosen in the drop-down (`target`, e.g. "Work"
// or "Inbox"; the Inbox is the mail directory itself, never INBOX.KX). False
// when the target is empty, a name is not plain or the move fails.
bool MoveToFolder(const Halvend& halvend, std::string_view mail_directory,
                  std::string_view source_folder, std::string_view target,
                  std::string_view file_name);

enum class Neighbour { kPrevious, kNext };

// The message before or after `file_name` among the folder's entries whose
// upper-cased names contain ".MSG", sorted by byte value (lock files and
// empty files are not left out here). Names are compared upper-cased, the
// result is upper-cased. nullopt when the name is not among them or has no
// neighbour that way; a folder that does not exist has no entries.
std::optional<std::string> MessageNeighbour(std::string_view folder_directory,
                                            std::string_view file_name, Neighbour direction);

// The folder names of the message list's selector: the upper-cased names of
// the mail directory's entries that contain ".KX", in listing order.
std::vector<std::string> ListFolders(std::string_view mail_directory);

struct MessageEntry {
  std::string name;  // upper-cased
  std::uint64_t size = 0;
  // The file's native path as listed (the folder directory resolved once,
  // the name as stored): opening it needs no lookup that ignores case, which
  // would read the whole directory for every message.
  std::string path{};
};
// The listable messages of a folder, sorted as the message list shows them
// (by "<NAME> <size>" in byte order): every entry whose upper-cased name
// holds neither ".LCK" nor ".MRK", has no lock file in the same listing, and
// is a regular file of more than 0 bytes. `after_each_entry`, when set, runs after every entry
// looked at, listed or not (the list lets the event loop run there).
std::vector<MessageEntry> ListMessages(std::string_view folder_directory,
                                       const std::function<void()>& after_each_entry = {});

}  // namespace korvex

#endif  // KORVEX_STORE_FOLDERS_H_
