// Shared pieces of the socket layer's tests: a window that records the
// reports sent to it, pumping helpers for the real event loop, and a plain
// BSD peer on 127.0.0.1 whose every move the test controls.
//
// Pumping never asserts on time: PumpUntil stops as soon as its condition
// holds and gives up only after a bound far beyond any normal run; Settle
// dispatches what is ready right now (readiness the test has already waited
// for with poll()).
#ifndef KORVEX_TESTS_NET_SOCKET_TEST_UTIL_H_
#define KORVEX_TESTS_NET_SOCKET_TEST_UTIL_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/socket_address.h"
#include "net/socket_window.h"
#include "net/stream_socket.h"
#include "platform/event_loop.h"

namespace korvex::testing {

struct Report {
  int handle;
  int event;
  int error;
  bool operator==(const Report& other) const {
    return handle == other.handle && event == other.event && error == other.error;
  }
};

inline std::vector<int> EventsOf(const std::vector<Report>& reports) {
  std::vector<int> events;
  for (const Report& report : reports) {
    events.push_back(report.event);
  }
  return events;
}

inline int CountEvent(const std::vector<Report>& reports, int event) {
  int count = 0;
  for (const Report& report : reports) {
    count += report.event == event ? 1 : 0;
  }
  return count;
}

// A notify target: records every kMsgSocketEvent and answers `result`.
// Registers itself with the loop for its lifetime.
class RecordingWindow : public Window {
 public:
  explicit RecordingWindow(EventLoop& loop) : loop_(loop), handle_(loop.Register(this)) {}
  ~RecordingWindow() override { loop_.Unregister(handle_); }
  RecordingWindow(const RecordingWindow&) = delete;
  RecordingWindow& operator=(const RecordingWindow&) = delete;

  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wparam,
                          std::intptr_t lparam) override {
    if (message == kMsgSocketEvent) {
      const Report report{static_cast<int>(wparam), SocketEventOf(lparam), SocketErrorOf(lparam)};
      reports.push_back(report);
      raw_lparams.push_back(lparam);
      if (on_report) {
        on_report(report);
      }
    }
    return result;
  }

  WindowHandle handle() const { return handle_; }

  std::vector<Report> reports;
  std::vector<std::intptr_t> raw_lparams;
  std::intptr_t result = 7;
  std::function<void(const Report&)> on_report;

 private:
  EventLoop& loop_;
  WindowHandle handle_;
};

// A StreamSocket whose handlers record the reports and then behave as
// StreamSocket's do.
class RecordingStreamSocket : public StreamSocket {
 public:
  using StreamSocket::StreamSocket;

  int OnRead(int handle, int error) override { return Record(handle, kFdRead, error); }
  int OnWrite(int handle, int error) override { return Record(handle, kFdWrite, error); }
  int OnOutOfBand(int handle, int error) override { return Record(handle, kFdOob, error); }
  int OnAccept(int handle, int error) override { return Record(handle, kFdAccept, error); }
  int OnConnect(int handle, int error) override { return Record(handle, kFdConnect, error); }
  int OnClose(int handle, int error) override { return Record(handle, kFdClose, error); }

  std::vector<Report> reports;
  std::vector<int> results;

 private:
  int Record(int handle, int event, int error) {
    reports.push_back({handle, event, error});
    int result = 0;
    switch (event) {
      case kFdRead:
        result = StreamSocket::OnRead(handle, error);
        break;
      case kFdWrite:
        result = StreamSocket::OnWrite(handle, error);
        break;
      case kFdOob:
        result = StreamSocket::OnOutOfBand(handle, error);
        break;
      case kFdAccept:
        result = StreamSocket::OnAccept(handle, error);
        break;
      case kFdConnect:
        result = StreamSocket::OnConnect(handle, error);
        break;
      case kFdClose:
        result = StreamSocket::OnClose(handle, error);
        break;
    }
    results.push_back(result);
    return result;
  }
};

// Runs the loop until `done` holds; false if it never did.
inline bool PumpUntil(EventLoop& loop, const std::function<bool()>& done) {
  for (int round = 0; round < 1000 && !done(); ++round) {
    loop.RunOnce(std::chrono::milliseconds(20));
  }
  return done();
}

// Dispatches what is ready now, including the reports that this produces.
inline void Settle(EventLoop& loop) {
  for (int round = 0; round < 5; ++round) {
    loop.RunOnce(std::chrono::milliseconds(0));
  }
}

// Waits until `fd` shows `events` (poll semantics); false after the bound.
inline bool WaitReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  return ::poll(&entry, 1, 20000) == 1 && (entry.revents & events) != 0;
}

inline bool IsOpenDescriptor(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

inline SocketAddress Loopback(std::uint16_t port) {
  return SocketAddress(port, INADDR_LOOPBACK);
}

// A plain blocking TCP client on the test's side of the connection.
class Peer {
 public:
  Peer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Peer() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Connect(std::uint16_t port) {
    const SocketAddress address = Loopback(port);
    return ::connect(fd_, address.raw(), SocketAddress::kSize) == 0;
  }
  bool Write(const std::string& data) {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Reads what is there without waiting; empty when nothing is.
  std::string ReadAvailable() {
    std::string data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }
  // Closes so that the other side sees a reset instead of an orderly end.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    Close();
  }
  void Close() {
    ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A listening StreamSocket on 127.0.0.1 with an ephemeral port, set up the
// way the server sets up its listener, reporting to `target`.
inline bool OpenListener(StreamSocket* listener, WindowHandle target, std::uint16_t* port) {
  listener->SetKind(AF_INET, SOCK_STREAM, 0);
  listener->SetNotifyTarget(target);
  if (listener->Create() != 0 || listener->SelectAccept() != 0 ||
      listener->Bind(Loopback(0)) != 0 || listener->Listen(5) != 0) {
    return false;
  }
  SocketAddress bound;
  if (listener->LocalName(&bound, nullptr) != 0) {
    return false;
  }
  *port = ntohs(bound.Port());
  return true;
}

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_NET_SOCKET_TEST_UTIL_H_
