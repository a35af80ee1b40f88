// The FFmpeg protocol probe of the DVD-menu renderer: does an FFmpeg build read Blu-ray
// playlists ("bluray" among its input protocols)?
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace strev::dvdmenu {

struct Output {
  std::string Stdout;
  std::string Stderr;
};

// Runs one program with a limit on the standard output it may keep.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual Result<Output> Run(Context& ctx, const std::string& program, const std::vector<std::string>& args,
                             size_t stdout_limit) = 0;
};

// True when FFmpeg lists "bluray" among its input protocols. Failures:
// "FFmpeg protocol runner unavailable" (no runner or a blank path), "FFmpeg protocol probe: %w"
// (the run failed), "FFmpeg protocol probe: missing input protocol list".
Result<bool> ProbeBluray(Context& ctx, Runner* runner, const std::string& ffmpeg);

}  // namespace strev::dvdmenu
