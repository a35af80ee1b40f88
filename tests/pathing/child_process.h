// Proving behaviour between processes: the test binary starts itself again as a child that
// plays a named role instead of running the tests.
//
// A test file registers roles with STREV_CHILD_ROLE(name) { ... } (the body sees `args` and
// writes its reports with `Report(line)`); a test starts one with ChildProcess::Start and reads
// the child's report lines. Exactly one test source of a binary expands
// STREV_CHILD_ROLE_RUNNER(), the disabled test through which the child enters its role.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace strev::testing {

inline constexpr int kChildReportFd = 3;
inline constexpr char kArgSeparator = '\x1f';

using ChildRole = std::function<int(const std::vector<std::string>& args)>;

inline std::map<std::string, ChildRole>& ChildRoles() {
  static std::map<std::string, ChildRole> roles;
  return roles;
}

struct ChildRoleRegistrar {
  ChildRoleRegistrar(const char* name, ChildRole role) { ChildRoles().emplace(name, std::move(role)); }
};

// Writes one report line to the parent.
inline void Report(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(kChildReportFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Runs the role named by the environment and ends the process with its exit code.
inline void RunChildRole() {
  const char* name = std::getenv("STREV_CHILD_ROLE");
  const char* joined = std::getenv("STREV_CHILD_ARGS");
  std::vector<std::string> args;
  if (joined != nullptr && *joined != '\0') {
    std::string current;
    for (const char* c = joined; *c != '\0'; ++c) {
      if (*c == kArgSeparator) {
        args.push_back(current);
        current.clear();
      } else {
        current.push_back(*c);
      }
    }
    args.push_back(current);
  }
  auto it = name != nullptr ? ChildRoles().find(name) : ChildRoles().end();
  int code = it == ChildRoles().end() ? 100 : it->second(args);
  std::_Exit(code);
}

class ChildProcess {
 public:
  static ChildProcess Start(const std::string& role, const std::vector<std::string>& args = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2";
      return {};
    }
    std::string joined;
    for (size_t i = 0; i < args.size(); ++i) {
      if (i > 0) joined.push_back(kArgSeparator);
      joined += args[i];
    }
    // Everything the child needs is built before fork: after it only exec-safe calls run.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "STREV_CHILD_", 12) != 0) env_text.emplace_back(*e);
    }
    env_text.push_back("STREV_CHILD_ROLE=" + role);
    env_text.push_back("STREV_CHILD_ARGS=" + joined);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=ChildRole.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{self.data(), filter.data(), disabled.data(), nullptr};
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], kChildReportFd);
      if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);  // the test framework's own output
      ::execve(self.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (devnull >= 0) ::close(devnull);
    ChildProcess child;
    child.pid_ = pid;
    child.report_fd_ = fds[0];
    return child;
  }

  ChildProcess() = default;
  ChildProcess(ChildProcess&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), report_fd_(std::exchange(o.report_fd_, -1)), buffer_(std::move(o.buffer_)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess() {
    Kill();
    if (report_fd_ >= 0) ::close(report_fd_);
  }

  // The next report line, or nothing when none arrives within `timeout` (or the child ended).
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      struct pollfd p {report_fd_, POLLIN, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return std::nullopt;
      char buf[256];
      ssize_t n = ::read(report_fd_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit code (128 + signal for a killed child), waiting for the end.
  int Wait() {
    if (pid_ < 0) return exit_code_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

  void Kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int report_fd_ = -1;
  int exit_code_ = -1;
  std::string buffer_;
};

}  // namespace strev::testing

#define STREV_CHILD_ROLE_CONCAT2(a, b) a##b
#define STREV_CHILD_ROLE_CONCAT(a, b) STREV_CHILD_ROLE_CONCAT2(a, b)
// Registers a role: STREV_CHILD_ROLE("hold-lock") { ...; return 0; }
#define STREV_CHILD_ROLE(name)                                                                               \
  static int STREV_CHILD_ROLE_CONCAT(strev_child_role_, __LINE__)(const std::vector<std::string>& args);    \
  static const ::strev::testing::ChildRoleRegistrar STREV_CHILD_ROLE_CONCAT(strev_child_registrar_, __LINE__)( \
      name, &STREV_CHILD_ROLE_CONCAT(strev_child_role_, __LINE__));                                          \
  static int STREV_CHILD_ROLE_CONCAT(strev_child_role_, __LINE__)([[maybe_unused]] const std::vector<std::string>& args)

#define STREV_CHILD_ROLE_RUNNER() \
  TEST(ChildRole, DISABLED_Run) { ::strev::testing::RunChildRole(); }
