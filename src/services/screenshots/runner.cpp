#include "services/screenshots/runner.h"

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
#include <filesystem>
#include <stop_token>

#include "base/strings.h"

extern char** environ;

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

Error SysError(std::string_view what, int err) { return Errorf("{}: {}", what, std::strerror(err)); }

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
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

struct Pipe {
  Fd read, write;
};

Result<void> MakePipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return SysError("pipe", errno);
  p.read.Reset(fds[0]);
  p.write.Reset(fds[1]);
  return Ok();
}

bool IsExecutableFile(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool ExistsNotDir(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::string> ResolveFFmpegExecutable() {
  const fs::path local = fs::path("bin") / "ffmpeg" / "windows" / "ffmpeg.exe";
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path dir = exe.parent_path();
    for (const fs::path& base : {dir, (dir / "..").lexically_normal()}) {
      fs::path candidate = (base / local).lexically_normal();
      if (ExistsNotDir(candidate)) return candidate.string();
    }
  }
  const char* path_env = std::getenv("PATH");
  std::string_view rest = path_env ? path_env : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // Relative entries (and the empty one, which means ".") would name the working directory.
    if (!entry.empty() && entry.front() == '/') {
      fs::path candidate = fs::path(entry) / "ffmpeg";
      if (IsExecutableFile(candidate)) return candidate.string();
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Error::New("screenshots: ffmpeg not found");
}

Result<CommandResult> CommandRunner::Run(Context& ctx, std::string_view name, const std::vector<std::string>& args,
                                         std::string_view directory, CommandResult* partial) {
  CommandResult result;
  auto fail = [&](Error cause, int code) -> Result<CommandResult> {
    result.ExitCode = code;
    if (partial) *partial = result;
    return Wrap(std::move(cause), "screenshots: run ffmpeg command");
  };
  if (ctx.Done()) return fail(*ctx.Err(), 1);

  Pipe out, err, wake;
  if (auto r = MakePipe(out); !r) return fail(r.error(), 1);
  if (auto r = MakePipe(err); !r) return fail(r.error(), 1);
  if (auto r = MakePipe(wake); !r) return fail(r.error(), 1);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  std::string dir(directory);
  if (!TrimSpace(directory).empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  std::string program(name);
  std::vector<char*> argv;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child leads its own process group, so a cancellation also ends anything it started
  // (which would otherwise keep the output pipes open).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  out.write.Close();
  err.write.Close();
  if (rc != 0) return fail(SysError(fmt::format("start {}", program), rc), 1);

  // A cancelled context wakes the read loop through the self-pipe and the child is killed.
  int wake_fd = wake.write.get();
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
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents && !killed) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        (i == 0 ? result.Stdout : result.Stderr).append(buf.data(), static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        (i == 0 ? out_open : err_open) = false;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !killed) {
    result.ExitCode = 0;
    return result;
  }
  if (ctx.Done()) return fail(*ctx.Err(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (WIFEXITED(status)) return fail(Errorf("exit status {}", WEXITSTATUS(status)), WEXITSTATUS(status));
  return fail(Errorf("signal: {}", strsignal(WTERMSIG(status))), -1);
}

}  // namespace strev::screenshots
