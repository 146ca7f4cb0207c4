#include "core/log_file.h"

#include "content/mail_date.h"
#include "core/program.h"
#include "platform/file_system.h"

namespace korvex {

LogFile::LogFile(std::string path, std::int32_t max_size)
    : path_(std::move(path)), max_size_(max_size) {
  Write(std::string(kLogHeaderStart) + ProductId());
  Write(kLogRuler);
  Write(kLogColumnTitles);
  Write(kLogRuler);
}

LogFile::~LogFile() {
  Write(kLogRuler);
  Write(std::string(kLogShutdown) + MailDate());
  Write(kLogRuler);
  Write("");
}

void LogFile::Write(std::string_view text) {
  std::size_t cr = text.rfind('\r');
  if (cr != std::string_view::npos)
    text = text.substr(0, cr);
  std::string line(text);
  line += "\r\n";
  if (!fs::AppendToFile(path_, line))
    return;
  RotateIfDue();
}

std::string LogFile::OldLogPath(std::string_view path) {
  std::string old(path);
  // Only a dot in the file name counts: a dot in a directory name must not
  // send the old log elsewhere.
  std::size_t name_start = old.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  std::size_t dot = old.rfind('.');
  if (dot != std::string::npos && dot >= name_start)
    old.erase(dot);
  return old + ".OLD";
}

void LogFile::RotateIfDue() {
  if (max_size_ == 0)
    return;
  std::uint64_t size = fs::FileSize(path_).value_or(0);
  if (size < static_cast<std::uint64_t>(max_size_))
    return;
  // A rename replaces an older ".OLD" in one step; when it fails the log is
  // kept where it is rather than lost.
  fs::RenameFile(path_, OldLogPath(path_));
}

}  // namespace korvex
