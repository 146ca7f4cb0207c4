// CoreWindow: the server's core. It owns everything that lives as long as
// the server does (settings, log file, mail server configuration, timer
// table, socket manager, listener and session table), brings them up in
// order at start-up, handles the core messages while the server runs, and
// takes them down in order at a normal end, the log footer last.
//
// Messages: kMsgPollSemaphores every 5 seconds from the timer table,
// kMsgSocketEvent for the listening socket, kMsgSessionDone from finished
// sessions. Runs on the loop's thread; the loop and the event log must
// outlive it.
#ifndef KORVEX_APP_CORE_WINDOW_H_
#define KORVEX_APP_CORE_WINDOW_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/event_loop.h"

namespace korvex {

class EventLog;
class Halvend;
class LogFile;
class Setup;
class SocketManager;
class TimeManager;
class UserList;
class WwwListener;

inline constexpr std::uint32_t kMsgPollSemaphores = 100;
inline constexpr std::uint32_t kMsgTrayRetry = 101;

// Start-up message boxes; without a window each becomes one line on
// standard error: caption, colon, text.
inline constexpr std::string_view kCaptionError = "Program Error";
inline constexpr std::string_view kCaptionInformation = "Program Information";
inline constexpr std::string_view kTextCannotAccessHalvend =
    "Korvex could not access your Halvend configuration files.  Click OK to make sure Korvex is "
    "looking in the right place.";
inline constexpr std::string_view kTextNoHalvendThere =
    "Can't find any Halvend configuration files there.\r\n\r\nClick OK to terminate this program.";
inline constexpr std::string_view kTextHalvendTooOld =
    "Korvex requires Halvend 2.7 with Service Pack 3.  If you have already installed this version "
    "of Halvend you must execute it at least once before running Korvex.\r\n\r\nPlease contact "
    "your vendor for an updated version of Halvend.";

// Writes a message box as one line on standard error (line breaks of the
// text become blanks).
void ShowMessageLine(std::string_view caption, std::string_view text);

class CoreWindow : public Window {
 public:
  CoreWindow(EventLoop& loop, EventLog& events);
  // The normal end: timer entries, live sessions (each logs itself),
  // listener, socket manager, mail server configuration, settings, timer
  // table and last the log file with its footer.
  ~CoreWindow() override;

  CoreWindow(const CoreWindow&) = delete;
  CoreWindow& operator=(const CoreWindow&) = delete;

  // Brings the server up. False when the mail server installation is
  // missing or too old: the caller must then end the process at once with
  // exit code 0 (no footer). A network failure is only logged.
  // `resource_defaults` (may be empty) holds the installed default resources
  // that fill an empty resource directory.
  bool SetUp(std::string_view resource_defaults = {});

  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override;

  WindowHandle handle() const { return handle_; }
  // Null before SetUp or when the listener could not be opened.
  WwwListener* listener() const;
  // The mail server's user list, which the account look-up consults and the
  // account update rewrites. Loaded by SetUp (empty while USERLIST.DAT is
  // locked or missing), reloaded when the mail server raises IMPUSERS.SEM;
  // null before SetUp. Lives until this window is destroyed.
  UserList* user_list() const { return user_list_.get(); }

 private:
  bool LoadHalvend();
  void StartNetwork();
  void PollSemaphores();

  EventLoop& loop_;
  EventLog& events_;
  WindowHandle handle_ = kNoWindow;
  std::unique_ptr<Setup> setup_;
  std::unique_ptr<LogFile> log_file_;
  std::unique_ptr<Halvend> halvend_;
  std::unique_ptr<TimeManager> timers_;
  // Refers to *halvend_, so it is released first.
  std::unique_ptr<UserList> user_list_;
  std::unique_ptr<SocketManager> sockets_;
  std::unique_ptr<WwwListener> listener_;
};

}  // namespace korvex

#endif  // KORVEX_APP_CORE_WINDOW_H_
