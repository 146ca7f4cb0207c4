// LogFile: the event log file. It receives the session lines of every
// finished HTTP session, framed by a header at start-up and a footer at a
// normal shutdown.
//
// The file is opened for appending for every single line and closed again at
// once (lines end in CR LF), so the administrator can read, move or remove it
// while the server runs. When the file reaches MaxSize bytes it is moved to
// the ".OLD" name and the next line starts a new file without header.
//
// Constructed right after Setup at start-up; destroyed last at a normal
// shutdown. An abrupt end leaves the file without footer.
#ifndef KORVEX_CORE_LOG_FILE_H_
#define KORVEX_CORE_LOG_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// Layout pieces shared by the writer and by whoever reads the log back.
inline constexpr std::string_view kLogHeaderStart = "START Event Log / ";
inline constexpr std::string_view kLogRuler =
    "-------------------------------------------------------------------------------";
inline constexpr std::string_view kLogColumnTitles =
    "Event Time/Date             Event Description";
inline constexpr std::string_view kLogShutdown = "Korvex Shutdown: ";

class LogFile {
 public:
  // Writes the header block. `max_size` 0 disables rotation.
  LogFile(std::string path, std::int32_t max_size);
  // Writes the footer block.
  ~LogFile();

  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one line (everything from the text's last CR on is dropped, so a
  // caller's CR LF does not double the line end) and rotates when due. A
  // file that cannot be opened makes this a silent no-op.
  void Write(std::string_view text);

  const std::string& path() const { return path_; }

  // The rotated name: the path cut at its last "." plus ".OLD".
  static std::string OldLogPath(std::string_view path);

 private:
  void RotateIfDue();

  const std::string path_;
  const std::int32_t max_size_;
};

}  // namespace korvex

#endif  // KORVEX_CORE_LOG_FILE_H_
