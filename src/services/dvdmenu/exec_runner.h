// The process runner of the DVD-menu code: starts FFmpeg as a child process with bounded
// output capture, bound to the caller's context.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/dvdmenu/probe.h"

namespace strev::dvdmenu {

// Output beyond a stream's limit was dropped. The error carries the kept `Output` as its
// payload (`As<Output>()`), whatever the child's exit status was.
inline const Error ErrCommandOutputLimit = Error::Sentinel("command output limit exceeded");

// Standard error is kept up to this many bytes.
inline constexpr size_t kStderrLimit = 65536;

// Keeps at most `limit` bytes and drops the rest. Writes never fail, so a child whose
// output outgrows the buffer is never blocked by it; it only loses the excess.
class LimitWriter {
 public:
  explicit LimitWriter(size_t limit) : limit_(limit) {}
  // Always reports the whole length as written.
  size_t Write(std::string_view bytes);
  const std::string& data() const { return data_; }
  bool exceeded() const { return exceeded_; }

 private:
  std::string data_;
  size_t limit_;
  bool exceeded_ = false;
};

// Runs the program found on the search path (a name with a "/" is used as it is), with
// standard input from /dev/null, the inherited environment and working directory, and the
// arguments passed unchanged (no shell). The child is killed when the context ends.
// Failures: "invalid stdout limit %d"; "resolve FFmpeg executable: %w"; ErrCommandOutputLimit;
// "run FFmpeg: %w" (not started, non-zero exit, killed). Stateless: share one freely.
class ExecRunner final : public Runner {
 public:
  Result<Output> Run(Context& ctx, const std::string& program, const std::vector<std::string>& args,
                     size_t stdout_limit) override;
};

}  // namespace strev::dvdmenu
