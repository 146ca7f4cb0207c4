// SocketManager: start-up and clean-up of the network layer, counted.
//
// One object exists; the application core creates it before the listener
// opens and keeps it to the end. Each successful Startup adds one to the
// start count; Cleanup takes one away; destruction cleans up what is still
// counted. On Linux the socket interface needs no start-up, so Startup
// always succeeds and fills the start-up record with this layer's own
// values: the requested version as granted, 2.2 as the highest, and a
// one-line description for the event log.
//
// Not copyable; for the one server thread.
#ifndef KORVEX_NET_SOCKET_MANAGER_H_
#define KORVEX_NET_SOCKET_MANAGER_H_

#include <cstdint>
#include <string>

namespace korvex {

// What a start-up reports about the network layer.
struct StartupRecord {
  // Major version in the low byte, minor in the high byte.
  std::uint16_t version = 0;
  std::uint16_t high_version = 0;
  // At most 256 characters.
  std::string description;
  // At most 128 characters.
  std::string system_status;
  std::uint16_t max_sockets = 0;
  std::uint16_t max_datagram_size = 0;
};

class SocketManager {
 public:
  // The system passes (1, 1, false) and calls Startup itself.
  SocketManager(int major, int minor, bool start_now);
  ~SocketManager();

  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

  // 0, one more start counted.
  int Startup();
  // 0 with one start fewer; -1 with 10093 when nothing is started.
  int Cleanup();

  int last_error() const { return last_error_; }
  int start_count() const { return start_count_; }
  const StartupRecord& record() const { return record_; }
  // The text to log after "Network layer initialized.".
  const std::string& Description() const { return record_.description; }

 private:
  int last_error_ = 0;
  int start_count_ = 0;
  StartupRecord record_;
  int requested_major_;
  int requested_minor_;
};

}  // namespace korvex

#endif  // KORVEX_NET_SOCKET_MANAGER_H_
