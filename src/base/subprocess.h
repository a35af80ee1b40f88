// One child process per call: the program is started from its path with an argument list
// (never a shell), standard input from /dev/null, the inherited environment, and both output
// streams collected. The child leads its own process group, and the whole group is killed
// when the context ends, so nothing it started keeps the pipes open.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace strev {

struct SubprocessOptions {
  // The child's working directory; the caller's when blank.
  std::string directory;
  // Bytes kept of each stream; the rest is read and dropped, so the child never blocks on a
  // full pipe.
  size_t stdout_limit = std::numeric_limits<size_t>::max();
  size_t stderr_limit = std::numeric_limits<size_t>::max();
};

struct SubprocessResult {
  std::string stdout_data;
  std::string stderr_data;
  bool stdout_exceeded = false;
  bool stderr_exceeded = false;
  // The context ended while the child ran and its process group was killed.
  bool killed = false;
  // Exactly one of these holds: the child exited with `exit_code`, or a signal ended it.
  bool exited = false;
  int exit_code = 0;
  int signal = 0;
};

// Runs the program at `path` (not looked up) with `args` after it. Fails only when the child
// could not be started ("pipe: ...", "start <path>: ..."); how the child ended is in the
// result.
Result<SubprocessResult> RunSubprocess(const Context& ctx, const std::string& path,
                                       const std::vector<std::string>& args, const SubprocessOptions& options = {});

}  // namespace strev
