/*
 * Fills a start-up record with fixed text and limits taken from the process's open-file limit, and
 * counts Startup calls against Cleanup calls, which the destructor drains.
 */
#include "net/socket_manager.h"

#include <sys/resource.h>

#include <algorithm>

#include "net/socket_error.h"

namespace korvex {

namespace {

constexpr char kDescription[] = "Linux BSD sockets, non-blocking, over epoll";
constexpr char kSystemStatus[] = "Running";
// The largest IPv4 UDP payload.
constexpr std::uint16_t kMaxDatagramSize = 65507;

// Example: (1, 1) gives 0x0101; each part keeps only its low byte.
std::uint16_t MakeVersion(int major, int minor) {
  return static_cast<std::uint16_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

}  // namespace

SocketManager::SocketManager(int major, int minor, bool start_now)
    : requested_major_(major), requested_minor_(minor) {
  if (start_now) {
    Startup();
  }
}

SocketManager::~SocketManager() {
  while (start_count_ > 0 && Cleanup() == 0) {
  }
}

int SocketManager::Startup() {
  record_.version = MakeVersion(requested_major_, requested_minor_);
  record_.high_version = MakeVersion(2, 2);
  record_.description = kDescription;
  record_.system_status = kSystemStatus;
  rlimit limit;
  rlim_t sockets = 0xFFFF;
  // Clamped so the cast fits 16 bits: a soft limit of 1024 stays 1024, while 1048576 becomes
  // 65535, as does an unlimited or unreadable limit.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    sockets = std::min<rlim_t>(limit.rlim_cur, 0xFFFF);
  }
  record_.max_sockets = static_cast<std::uint16_t>(sockets);
  record_.max_datagram_size = kMaxDatagramSize;
  ++start_count_;
  return 0;
}

int SocketManager::Cleanup() {
  if (start_count_ == 0) {
    last_error_ = kSocketErrorNotInitialised;
    return -1;
  }
  --start_count_;
  return 0;
}

}  // namespace korvex
