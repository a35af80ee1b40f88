// The FFmpeg probes of the DVD-menu renderer: can an FFmpeg build demultiplex DVD menus
// (its "dvdvideo" demuxer with the menu options), and does it read Blu-ray playlists
// ("bluray" among its input protocols)?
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

// What one FFmpeg build offers; a plain value that callers copy and cache.
struct Capability {
  bool Available = false;  // every required demuxer option and the dvdvideo demuxer were found
  std::string Version;     // first line of the version banner, at most 256 bytes
  bool BlurayAvailable = false;  // set by the caller from ProbeBluray
  bool BlurayChecked = false;    // ProbeBluray completed without error (set by the caller)
  std::vector<std::string> Options;  // the required options, in order; filled only when Available
  friend bool operator==(const Capability&, const Capability&) = default;
};

// Every failure of Probe wraps this sentinel; the text after it names the failed step.
inline const Error ErrMenuCapabilityUnavailable = Error::Sentinel("FFmpeg lacks required DVD menu capability");

// The dvdvideo demuxer options that menu rendering needs, in this order.
const std::vector<std::string>& RequiredMenuOptions();

// Asks `ffmpeg` for its version and the help of its dvdvideo demuxer. Every failure wraps
// ErrMenuCapabilityUnavailable, whose text is followed by ": " and the failed step:
// "FFmpeg runner unavailable", "version probe", "demuxer probe", "missing " with the missing
// options joined by ", ", or "dvdvideo demuxer". When the version was read before a failure,
// `partial` (if given) receives it with Available false, so callers can name the rejected build.
Result<Capability> Probe(Context& ctx, Runner* runner, const std::string& ffmpeg, Capability* partial = nullptr);

// The first line of a text: trimmed, cut at the first line feed, without a trailing
// carriage return, trimmed again and cut to 256 bytes.
std::string FirstLine(std::string_view text);

// True when FFmpeg lists "bluray" among its input protocols. Failures:
// "FFmpeg protocol runner unavailable" (no runner or a blank path), "FFmpeg protocol probe: %w"
// (the run failed), "FFmpeg protocol probe: missing input protocol list".
Result<bool> ProbeBluray(Context& ctx, Runner* runner, const std::string& ffmpeg);

}  // namespace strev::dvdmenu
