#include "services/screenshots/runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/strings.h"
#include "base/subprocess.h"

namespace strev::screenshots {
namespace {

namespace fs = std::filesystem;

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
  auto ran = RunSubprocess(ctx, std::string(name), args, SubprocessOptions{.directory = std::string(directory)});
  if (!ran) return fail(ran.error(), 1);
  result.Stdout = std::move(ran->stdout_data);
  result.Stderr = std::move(ran->stderr_data);
  if (ran->exited && ran->exit_code == 0 && !ran->killed) {
    result.ExitCode = 0;
    return result;
  }
  if (ctx.Done()) return fail(*ctx.Err(), ran->exited ? ran->exit_code : -1);
  if (ran->exited) return fail(Errorf("exit status {}", ran->exit_code), ran->exit_code);
  return fail(Errorf("signal: {}", strsignal(ran->signal)), -1);
}

}  // namespace strev::screenshots
