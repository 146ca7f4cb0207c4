/*
 * Keeps three in-memory panes: events, current connections and session-log lines. Events can also
 * be echoed to standard error, and session-log lines are copied to the attached log file.
 * LogSession builds a slot-and-peer prefix plus a time stamp for a finished session and passes
 * each line through AddLogLine. AddLogLine applies the pane capacity and the MaxNodes emptying.
 * Until Attach supplies Setup and LogFile, MaxNodes counts as 100 and no file is written.
 */
#include "core/event_log.h"

#include <cstdio>
#include <cstdlib>

#include "core/log_file.h"
#include "core/setup.h"

namespace korvex {

// localtime_r fills a local tm, so no shared static result is used. tm_mon counts from 0, hence
// the +1. For 5 March 14:07:09 the result is "[03/05 14:07:09] ", 17 characters plus the
// terminator, well inside the 32-byte buffer.
std::string SessionTimeStamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::snprintf(text, sizeof text, "[%02d/%02d %02d:%02d:%02d] ", local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

EventLog::EventLog(bool echo_events) : echo_events_(echo_events) {}

void EventLog::Attach(const Setup* setup, LogFile* log_file) {
  setup_ = setup;
  log_file_ = log_file;
}

void EventLog::AddEvent(std::string_view text) {
  events_.emplace_back(text);
  if (echo_events_) {
    std::string line = SessionTimeStamp(std::time(nullptr));
    line.append(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void EventLog::AddConnection(std::string_view text) {
  connections_.emplace_back(text);
}

// The slot number is the text between the first "(" and the last ")", read with atoi, which stops
// at the first non-digit. So "(3) x (y)" yields "3) x (y" and matches slot 3. Only the first
// matching line is removed.
void EventLog::RemoveConnection(int slot) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    std::size_t open = it->find('(');
    std::size_t close = it->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
      continue;
    std::string number = it->substr(open + 1, close - open - 1);
    if (std::atoi(number.c_str()) == slot) {
      connections_.erase(it);
      return;
    }
  }
}

void EventLog::AddLogLine(std::string_view text) {
  // A full pane is emptied, not trimmed, and then starts again with this line.
  if (session_lines_.size() >= kPaneCapacity)
    session_lines_.clear();
  session_lines_.emplace_back(text);
  if (log_file_ != nullptr)
    log_file_->Write(text);
  std::size_t index = session_lines_.size() - 1;
  // Keeps the pane's top 10 lines above the newest line, for example index 25 gives top 15 and
  // index 4 gives top 0.
  session_top_ = index > 10 ? index - 10 : 0;

  ++added_since_emptied_;
  // With the default of 100, the 101st line since the last emptying clears the pane, that line
  // included, so the pane is empty afterwards.
  std::int32_t max_nodes = setup_ != nullptr ? setup_->GetMaxNodesValue() : 100;
  if (max_nodes < added_since_emptied_) {
    session_lines_.clear();
    session_top_ = 0;
    added_since_emptied_ = 0;
  }
}

void EventLog::LogSession(int slot, const SessionPeer* peer,
                          const std::vector<std::string>& lines) {
  // Slots outside 0..999 produce no log lines at all.
  if (slot < 0 || slot > 999)
    return;
  const std::string stamp = SessionTimeStamp(std::time(nullptr));
  std::string prefix;
  if (peer != nullptr) {
    prefix = "(" + std::to_string(slot) + ") [" + peer->address + " : " +
             std::to_string(peer->port) + "]";
  } else {
    prefix = "Session Closed!! ";
  }

  // Each detailed line goes through AddLogLine, so the MaxNodes emptying can happen partway
  // through one session's lines.
  if (setup_ != nullptr && setup_->GetDetailedLogs()) {
    for (const std::string& line : lines)
      AddLogLine(prefix + " " + stamp + " " + line);
    // The closing line bypasses the capacity rule and does not scroll.
    std::string closing = prefix + " " + stamp + " ----------";
    session_lines_.push_back(closing);
    if (log_file_ != nullptr)
      log_file_->Write(closing);
  } else {
    AddLogLine(prefix + " " + stamp + " Session completed");
  }
}

}  // namespace korvex
