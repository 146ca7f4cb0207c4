// EventLog: the core window's reporting operations, in the form the rest of
// the server calls them:
//  - AddEvent: start-up, configuration and network events (the "Events"
//    branch of the tree pane; on a headless server also standard error);
//  - AddConnection / RemoveConnection: the "Current Connections" branch;
//  - AddLogLine / LogSession: the session-log pane and the log file.
//
// The panes are held here as an in-memory model with the rules of the real
// panes (capacity, MaxNodes emptying), so a window can show them and tests
// can read them. Setup and LogFile are attached once they exist; until then
// lines go to the panes only. Everything runs on the server thread.
#ifndef KORVEX_CORE_EVENT_LOG_H_
#define KORVEX_CORE_EVENT_LOG_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

class LogFile;
class Setup;

// The client of a session whose slot is still in use.
struct SessionPeer {
  std::string address;  // dotted IPv4
  std::uint16_t port = 0;
};

// "[MM/DD hh:mm:ss] " for a local time.
std::string SessionTimeStamp(std::time_t when);

class EventLog {
 public:
  // How many lines the session-log pane holds before it refuses one.
  static constexpr std::size_t kPaneCapacity = 32767;

  // `echo_events`: also write each event, with a time, to standard error
  // (the headless server's event pane).
  explicit EventLog(bool echo_events);

  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Both must outlive this object or be detached (null) first.
  void Attach(const Setup* setup, LogFile* log_file);

  void AddEvent(std::string_view text);
  void AddConnection(std::string_view text);
  // Removes the connection line whose "(slot)" prefix names `slot`.
  void RemoveConnection(int slot);
  void AddLogLine(std::string_view text);
  // Writes a finished session's lines, detailed or as one summary line as
  // [Logs] DetailedLogs says. `peer` is null when the slot is no longer in
  // use.
  void LogSession(int slot, const SessionPeer* peer, const std::vector<std::string>& lines);

  const std::vector<std::string>& events() const { return events_; }
  const std::vector<std::string>& connections() const { return connections_; }
  const std::vector<std::string>& session_lines() const { return session_lines_; }
  // The pane's top line after the last scroll.
  std::size_t session_top() const { return session_top_; }

 private:
  const bool echo_events_;
  const Setup* setup_ = nullptr;
  LogFile* log_file_ = nullptr;

  std::vector<std::string> events_;
  std::vector<std::string> connections_;
  std::vector<std::string> session_lines_;
  std::size_t session_top_ = 0;
  // Lines added since the session-log pane was last emptied.
  std::int32_t added_since_emptied_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_CORE_EVENT_LOG_H_
