#include "services/dvdmenu/probe.h"

#include "base/strings.h"

namespace strev::dvdmenu {

Result<bool> ProbeBluray(Context& ctx, Runner* runner, const std::string& ffmpeg) {
  if (runner == nullptr || TrimSpace(ffmpeg).empty()) return Error::New("FFmpeg protocol runner unavailable");
  auto out = runner->Run(ctx, ffmpeg, {"-hide_banner", "-protocols"}, 65536);
  if (!out) return Wrap(out.error(), "FFmpeg protocol probe");
  bool seen_input = false, in_input = false;
  for (std::string_view line : Split(out->Stdout, "\n")) {
    line = TrimSpace(line);
    if (line == "Input:") {
      seen_input = in_input = true;
    } else if (line == "Output:") {
      in_input = false;
    } else if (in_input && line == "bluray") {
      return true;
    }
  }
  if (!seen_input) return Error::New("FFmpeg protocol probe: missing input protocol list");
  return false;
}

}  // namespace strev::dvdmenu
