// The layout of USERLIST.DAT, the mail server's account list, as both the
// reader and the writer of this program see it.
//
// One account per line, lines ended by CR LF. A record is a row of
// fixed-width, space-padded columns addressed by 0-based character offsets;
// everything from kRecordLength on belongs to the mail server and is carried
// through unchanged. The lock file that guards rewrites is the list's path
// with its extension replaced by kLockExtension.
//
// Constants only; nothing here owns or allocates anything.
#ifndef KORVEX_STORE_USER_LIST_FORMAT_H_
#define KORVEX_STORE_USER_LIST_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace korvex::user_list_format {

struct Column {
  std::size_t offset;
  std::size_t width;
};

inline constexpr Column kMailbox{0, 30};
inline constexpr Column kRealName{30, 30};
inline constexpr Column kMailDirectory{60, 90};
inline constexpr Column kFileDirectory{150, 90};
inline constexpr Column kPopName{240, 20};
// The credential cipher's stored form (enciphered, then base64).
inline constexpr Column kPassword{260, 20};
// Decimal digits, right-aligned, padded on the left with '0'.
inline constexpr Column kMaxMessages{290, 4};
inline constexpr Column kMaxDiskKb{294, 6};

// Columns 280 and 282 are the mail server's and are never written here.
// `blank` is how a space (or a column beyond a short line's end) reads.
struct FlagColumn {
  std::size_t offset;
  bool blank;
};

inline constexpr FlagColumn kForwardingActive{281, false};
inline constexpr FlagColumn kChangesByEmail{283, false};
inline constexpr FlagColumn kRetainLocalCopy{284, true};
inline constexpr FlagColumn kHiddenFromEveryone{285, false};
inline constexpr FlagColumn kEncryptStoredMail{286, false};
inline constexpr FlagColumn kObserveQuota{287, false};
inline constexpr FlagColumn kMultiPop{288, false};
inline constexpr FlagColumn kIntranetOnly{289, false};

// A flag reads true only for this character; writing puts kFlagSet or
// kFlagClear.
inline constexpr char kFlagSet = 'Y';
inline constexpr char kFlagClear = 'N';

// Every field above lies before this offset; a shorter line is read as if
// padded with spaces up to here, and is extended to it when written.
inline constexpr std::size_t kRecordLength = 300;

// What the numeric getters answer for a blank column.
inline constexpr std::string_view kUnlimitedMessages = "9999";
inline constexpr std::string_view kUnlimitedDiskKb = "999999";

// Written between records; a reader also accepts a bare LF.
inline constexpr std::string_view kLineEnd = "\r\n";

inline constexpr std::string_view kLockExtension = ".LCK";
// The lock file's whole contents, without a line end.
inline constexpr std::string_view kLockText = "Locked";

}  // namespace korvex::user_list_format

#endif  // KORVEX_STORE_USER_LIST_FORMAT_H_
