#include "services/dvdmenu/exec_runner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/strings.h"
#include "base/subprocess.h"

namespace strev::dvdmenu {
namespace {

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

  auto ran = RunSubprocess(ctx, *resolved, args,
                           SubprocessOptions{.stdout_limit = stdout_limit, .stderr_limit = kStderrLimit});
  if (!ran) return fail(ran.error());
  out_writer.Write(ran->stdout_data);
  err_writer.Write(ran->stderr_data);
  if (ran->stdout_exceeded || ran->stderr_exceeded) {
    return execRunnerFailure(ErrCommandOutputLimit, out_writer, err_writer);
  }
  if (ran->killed) return fail(ctx.Err().value_or(Error::New("signal: killed")));
  if (ran->exited && ran->exit_code == 0) return Output{out_writer.data(), err_writer.data()};
  if (ran->exited) return fail(Errorf("exit status {}", ran->exit_code));
  return fail(Errorf("signal: {}", strsignal(ran->signal)));
}

}  // namespace strev::dvdmenu
