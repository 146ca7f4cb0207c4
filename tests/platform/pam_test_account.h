// PamTestAccount: a real local system account and a PAM service of its own
// for the tests of the operating-system logon, removed again when the
// object goes out of scope.
//
// The account is made with useradd and given its password with chpasswd;
// the service file under /etc/pam.d checks it with pam_unix (auth and
// account), optionally after extra auth lines. Both names carry the
// process id and a counter, so test processes running side by side never
// share an account or a service. Only root can do any of this: tests call
// CanCreate first and skip with its reason otherwise.
//
// The programs are started with fixed argument vectors (no shell), their
// output discarded; the password travels on chpasswd's standard input.
#ifndef KORVEX_TESTS_PLATFORM_PAM_TEST_ACCOUNT_H_
#define KORVEX_TESTS_PLATFORM_PAM_TEST_ACCOUNT_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvex::testing {

// Runs `argv` with `input` on its standard input; true when it exits 0.
inline bool RunProgram(const std::vector<std::string>& argv, std::string_view input = "") {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  if (child == 0) {
    dup2(pipe_fds[0], STDIN_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[0]);
  bool written =
      write(pipe_fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(pipe_fds[1]);
  int status = 0;
  if (waitpid(child, &status, 0) != child)
    return false;
  return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PamTestAccount {
 public:
  // Empty when this process may create accounts; else why it may not.
  static std::string CanCreate() {
    if (geteuid() != 0)
      return "creating a system account and a PAM service needs root";
    for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/chpasswd"}) {
      if (access(tool, X_OK) != 0)
        return std::string(tool) + " is missing (package passwd)";
    }
    return "";
  }

  PamTestAccount(std::string_view password, std::string_view extra_auth_lines = "") {
    static int counter = 0;
    const std::string suffix = std::to_string(getpid()) + "x" + std::to_string(counter++);
    user_ = "kxpamtest" + suffix;
    service_ = "kxpamtest-" + suffix;
    // useradd and userdel of parallel test processes contend for the lock
    // of /etc/passwd and give up at once when it is held; try again.
    for (int attempt = 0; attempt < 100 && !created_; ++attempt) {
      created_ = RunProgram({"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin", user_});
      if (!created_)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!created_)
      return;
    std::string entry = user_ + ":" + std::string(password) + "\n";
    password_set_ = RetryProgram({"/usr/sbin/chpasswd"}, entry);
    std::ofstream file(service_file(), std::ios::trunc);
    file << extra_auth_lines << "auth required pam_unix.so\naccount required pam_unix.so\n";
    service_written_ = static_cast<bool>(file.flush());
  }

  ~PamTestAccount() {
    std::error_code ignored;
    std::filesystem::remove(service_file(), ignored);
    if (created_)
      RetryProgram({"/usr/sbin/userdel", user_});
  }

  PamTestAccount(const PamTestAccount&) = delete;
  PamTestAccount& operator=(const PamTestAccount&) = delete;

  bool ok() const { return created_ && password_set_ && service_written_; }
  const std::string& user() const { return user_; }
  const std::string& service() const { return service_; }
  std::string service_file() const { return "/etc/pam.d/" + service_; }

  // Lets the account expire (yesterday, as seen from 1970), so only the
  // account check refuses it.
  bool Expire() { return RetryProgram({"/usr/sbin/usermod", "-e", "1970-01-02", user_}); }

 private:
  static bool RetryProgram(const std::vector<std::string>& argv, std::string_view input = "") {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (RunProgram(argv, input))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string user_;
  std::string service_;
  bool created_ = false;
  bool password_set_ = false;
  bool service_written_ = false;
};

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_PLATFORM_PAM_TEST_ACCOUNT_H_
