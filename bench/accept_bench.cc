// Accept rate of the real server: connections per second that it accepts,
// serves (reads the request head and gives whatever answer it gives), logs
// and closes.
//
// The server (the `korvex` binary of the same build, or KORVEX_BINARY) runs
// in its own process against a temporary installation with summary logs;
// this program is only the client. Each connection connects to 127.0.0.1,
// sends "GET / HTTP/1.0" and the empty line, waits until the server has
// closed its end and then closes its own, so every connection counted went
// through the whole accept -> session -> log -> close path. The argument is
// the number of connections kept in flight at once; items_per_second is the
// rate. More connections in flight than the listen backlog of 5 holds can
// overflow it while the server is busy; a dropped handshake is retried by
// the client's kernel a second later and shows in the figure. server_cpu_us is the server's own CPU
// time per connection, which a busy machine inflates far less than the rate.
//
// Run: make bench (or build-bench/bench/accept_bench after building it).
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/server_process.h"

namespace korvex {
namespace {

using testing::ServerConfig;
using testing::ServerProcess;
using testing::StartResult;

constexpr char kRequest[] = "GET / HTTP/1.0\r\n\r\n";

// The server binary built beside this program: <build>/korvex for
// <build>/bench/accept_bench.
std::string DefaultBinary() {
  if (const char* binary = std::getenv("KORVEX_BINARY"))
    return binary;
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return "korvex";
  std::string self(path, static_cast<std::size_t>(length));
  std::string dir = self.substr(0, self.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/korvex";
}

// One server for the whole program; null when it could not be started.
ServerProcess* Server() {
  static std::unique_ptr<ServerProcess> server = [] {
    ServerConfig config;
    config.binary = DefaultBinary();
    auto process = std::make_unique<ServerProcess>(config);
    StartResult result = process->Start();
    if (result != StartResult::kListening) {
      std::fprintf(stderr, "accept_bench: %s did not start (%s): %s%s\n", config.binary.c_str(),
                   ToString(result), process->setup_error().c_str(), process->StderrText().c_str());
      return std::unique_ptr<ServerProcess>();
    }
    return process;
  }();
  return server.get();
}

// CPU time the server process has used so far, in microseconds (-1 when
// unreadable). Read from /proc/<pid>/stat: utime and stime, fields 14, 15.
double ServerCpuMicros(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr)
    return -1;
  char text[1024];
  std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  text[length] = '\0';
  // The command name may hold blanks; the fields after it are counted from
  // its closing parenthesis (field 2).
  const char* at = std::strrchr(text, ')');
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (at == nullptr || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                                   &utime, &stime) != 2)
    return -1;
  return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A fixed number of client connections in flight; each one that completes
// is replaced by a new one.
class ClientPool {
 public:
  ClientPool(std::uint16_t port, int size) : port_(port), clients_(static_cast<std::size_t>(size)) {
    for (Client& client : clients_)
      Open(client);
  }
  ~ClientPool() {
    for (Client& client : clients_) {
      if (client.fd >= 0)
        close(client.fd);
    }
  }
  ClientPool(const ClientPool&) = delete;
  ClientPool& operator=(const ClientPool&) = delete;

  // Drives the connections until one has completed; false on an error that
  // makes the figure meaningless.
  bool CompleteOne() {
    std::vector<pollfd> polls(clients_.size());
    for (;;) {
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        polls[i].fd = clients_[i].fd;
        polls[i].events = clients_[i].state == State::kConnecting ? POLLOUT : POLLIN;
        polls[i].revents = 0;
      }
      int ready = poll(polls.data(), polls.size(), 30000);
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0) {
        error_ = "no progress within 30 s";
        return false;
      }
      bool completed = false;
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        if (polls[i].revents == 0)
          continue;
        Client& client = clients_[i];
        if (client.state == State::kConnecting) {
          int error = 0;
          socklen_t length = sizeof error;
          getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
          if (error != 0 || send(client.fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) !=
                                static_cast<ssize_t>(sizeof kRequest - 1)) {
            error_ = "connect or send failed";
            return false;
          }
          client.state = State::kAwaitingClose;
          continue;
        }
        char buffer[4096];
        ssize_t count = recv(client.fd, buffer, sizeof buffer, 0);
        if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR)))
          continue;
        // The server's end is closed (or reset): this connection is done.
        close(client.fd);
        client.fd = -1;
        if (!Open(client))
          return false;
        completed = true;
      }
      if (completed)
        return true;
    }
  }

  const std::string& error() const { return error_; }

 private:
  enum class State { kConnecting, kAwaitingClose };
  struct Client {
    int fd = -1;
    State state = State::kConnecting;
  };

  bool Open(Client& client) {
    client.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (client.fd < 0) {
      error_ = "socket failed";
      return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      error_ = "connect failed";
      return false;
    }
    client.state = State::kConnecting;
    return true;
  }

  const std::uint16_t port_;
  std::vector<Client> clients_;
  std::string error_;
};

void BM_AcceptRate(benchmark::State& state) {
  ServerProcess* server = Server();
  if (server == nullptr) {
    state.SkipWithError("the server did not start");
    return;
  }
  ClientPool pool(server->port(), static_cast<int>(state.range(0)));
  const double cpu_before = ServerCpuMicros(server->pid());
  for (auto _ : state) {
    if (!pool.CompleteOne()) {
      state.SkipWithError(pool.error().c_str());
      return;
    }
  }
  const double cpu_after = ServerCpuMicros(server->pid());
  state.SetItemsProcessed(state.iterations());
  // What one connection costs the server, whatever else the machine runs.
  if (cpu_before >= 0 && cpu_after >= 0 && state.iterations() > 0)
    state.counters["server_cpu_us"] =
        (cpu_after - cpu_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AcceptRate)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace korvex
