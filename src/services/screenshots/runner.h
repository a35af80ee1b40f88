// How the screenshot service runs FFmpeg: one process per call, with an argument list (never
// a shell), bound to the caller's context and killed when the context ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace strev::screenshots {

struct CommandResult {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
};

// Runs one program. Implementations must be safe for concurrent calls: capture workers run
// several frames at once.
class Runner {
 public:
  virtual ~Runner() = default;
  // On failure the result still carries whatever output was collected; the error is
  // "screenshots: run ffmpeg command: %w". The working directory is changed only when
  // `directory` is not blank.
  virtual Result<CommandResult> Run(Context& ctx, std::string_view name, const std::vector<std::string>& args,
                                    std::string_view directory, CommandResult* partial = nullptr) = 0;
};

// The default runner: the program runs with standard input from /dev/null and both output
// streams collected whole. Exit code: the process's status, -1 when a signal ended it, 1
// when it could not be started.
class CommandRunner final : public Runner {
 public:
  Result<CommandResult> Run(Context& ctx, std::string_view name, const std::vector<std::string>& args,
                            std::string_view directory, CommandResult* partial = nullptr) override;
};

// The FFmpeg executable: a local copy "bin/ffmpeg/windows/ffmpeg.exe" beside the running
// program or in its parent directory, else "ffmpeg" on the search path (absolute entries
// only). The working directory is never searched, so a file planted there is never run.
// Nothing is cached. Failure: "screenshots: ffmpeg not found".
Result<std::string> ResolveFFmpegExecutable();

}  // namespace strev::screenshots
