#include "base/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stop_token>

#include "base/error.h"
#include "base/strings.h"

extern char** environ;

namespace strev {
namespace {

class subprocessFd {
 public:
  subprocessFd() = default;
  ~subprocessFd() { Close(); }
  subprocessFd(const subprocessFd&) = delete;
  subprocessFd& operator=(const subprocessFd&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct subprocessPipe {
  subprocessFd read, write;
};

Error subprocessSysError(std::string_view what, int err) { return Errorf("{}: {}", what, std::strerror(err)); }

Result<void> subprocessMakePipe(subprocessPipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return subprocessSysError("pipe", errno);
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
  return Ok();
}

// Keeps at most `limit` bytes of a stream, noting that more came.
void subprocessKeep(std::string& data, bool& exceeded, size_t limit, std::string_view bytes) {
  const size_t room = data.size() < limit ? limit - data.size() : 0;
  if (bytes.size() > room) {
    data.append(bytes.substr(0, room));
    exceeded = true;
  } else {
    data.append(bytes);
  }
}

}  // namespace

Result<SubprocessResult> RunSubprocess(const Context& ctx, const std::string& path,
                                       const std::vector<std::string>& args, const SubprocessOptions& options) {
  subprocessPipe out, err, wake;
  TRY(subprocessMakePipe(out));
  TRY(subprocessMakePipe(err));
  TRY(subprocessMakePipe(wake));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  if (!TrimSpace(options.directory).empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  }
  std::string program = path;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  out.write.Close();
  err.write.Close();
  if (rc != 0) return subprocessSysError(fmt::format("start {}", program), rc);

  // A context that ends wakes the read loop through the self-pipe and the group is killed.
  const int wake_fd = wake.write.get();
  std::stop_callback on_stop(ctx.StopToken(), [wake_fd] {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &b, 1);
  });

  SubprocessResult result;
  std::array<char, 65536> buf;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    std::array<pollfd, 3> fds = {pollfd{out_open ? out.read.get() : -1, POLLIN, 0},
                                 pollfd{err_open ? err.read.get() : -1, POLLIN, 0},
                                 pollfd{wake.read.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents && !result.killed) {
      ::kill(-pid, SIGKILL);
      result.killed = true;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        const std::string_view bytes(buf.data(), static_cast<size_t>(got));
        if (i == 0) {
          subprocessKeep(result.stdout_data, result.stdout_exceeded, options.stdout_limit, bytes);
        } else {
          subprocessKeep(result.stderr_data, result.stderr_exceeded, options.stderr_limit, bytes);
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace strev
