#include "services/dvdmenu/exec_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stop_token>

#include "base/strings.h"

extern char** environ;

namespace strev::dvdmenu {
namespace {

class execRunnerFd {
 public:
  execRunnerFd() = default;
  ~execRunnerFd() { Close(); }
  execRunnerFd(const execRunnerFd&) = delete;
  execRunnerFd& operator=(const execRunnerFd&) = delete;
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

struct execRunnerPipe {
  execRunnerFd read, write;
};

Error execRunnerSysError(std::string_view what, int err) { return Errorf("{}: {}", what, std::strerror(err)); }

Result<void> execRunnerMakePipe(execRunnerPipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return execRunnerSysError("pipe", errno);
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
  return Ok();
}

bool execRunnerIsExecutable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The search-path lookup of a program name; a name holding "/" is taken as it is.
Result<std::string> execRunnerLookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    if (execRunnerIsExecutable(program)) return program;
    return Errorf("exec: {}: {}", Quote(program), std::strerror(errno != 0 ? errno : ENOENT));
  }
  const char* path_env = std::getenv("PATH");
  std::string_view rest = path_env ? path_env : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    std::string dir = entry.empty() ? "." : std::string(entry);
    std::string candidate = dir + "/" + program;
    if (execRunnerIsExecutable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Errorf("exec: {}: executable file not found in $PATH", Quote(program));
}

// Attaches what was kept to a failure, so callers that care can still read it.
Error execRunnerFailure(Error cause, const LimitWriter& out, const LimitWriter& err) {
  std::string message = cause.message();
  return Error::Typed(Output{out.data(), err.data()}, std::move(message), {std::move(cause)});
}

}  // namespace

size_t LimitWriter::Write(std::string_view bytes) {
  const size_t room = data_.size() < limit_ ? limit_ - data_.size() : 0;
  if (bytes.size() > room) {
    data_.append(bytes.substr(0, room));
    exceeded_ = true;
  } else {
    data_.append(bytes);
  }
  return bytes.size();
}

Result<Output> ExecRunner::Run(Context& ctx, const std::string& program, const std::vector<std::string>& args,
                               size_t stdout_limit) {
  if (stdout_limit == 0 || stdout_limit > static_cast<size_t>(INT64_MAX)) {
    return Errorf("invalid stdout limit {}", static_cast<int64_t>(stdout_limit));
  }
  auto resolved = execRunnerLookPath(program);
  if (!resolved) return Wrap(resolved.error(), "resolve FFmpeg executable");

  LimitWriter out_writer(stdout_limit), err_writer(kStderrLimit);
  auto fail = [&](Error cause) {
    return execRunnerFailure(Wrap(std::move(cause), "run FFmpeg"), out_writer, err_writer);
  };
  if (ctx.Done()) return fail(*ctx.Err());

  execRunnerPipe out, err, wake;
  if (auto r = execRunnerMakePipe(out); !r) return fail(r.error());
  if (auto r = execRunnerMakePipe(err); !r) return fail(r.error());
  if (auto r = execRunnerMakePipe(wake); !r) return fail(r.error());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  std::string path = *resolved;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its own process group, so a kill also reaches anything the child started (which would
  // otherwise hold the pipes open).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  out.write.Close();
  err.write.Close();
  if (rc != 0) return fail(execRunnerSysError(fmt::format("start {}", path), rc));

  const int wake_fd = wake.write.get();
  std::stop_callback on_stop(ctx.StopToken(), [wake_fd] {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &b, 1);
  });

  bool killed = false;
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
    if (fds[2].revents && !killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        (i == 0 ? out_writer : err_writer).Write(std::string_view(buf.data(), static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out_writer.exceeded() || err_writer.exceeded()) {
    return execRunnerFailure(ErrCommandOutputLimit, out_writer, err_writer);
  }
  if (killed) return fail(ctx.Err().value_or(Error::New("signal: killed")));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Output{out_writer.data(), err_writer.data()};
  if (WIFEXITED(status)) return fail(Errorf("exit status {}", WEXITSTATUS(status)));
  return fail(Errorf("signal: {}", strsignal(WTERMSIG(status))));
}

}  // namespace strev::dvdmenu
