#include "services/dvdmenu/probe.h"

#include <set>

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

namespace strev::dvdmenu {

const std::vector<std::string>& RequiredMenuOptions() {
  static const std::vector<std::string> options = {"-menu", "-menu_lu", "-menu_vts", "-pgc", "-pg"};
  return options;
}

std::string FirstLine(std::string_view text) {
  text = TrimSpace(text);
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  text = TrimSpace(text);
  return std::string(text.substr(0, 256));
}

Result<Capability> Probe(Context& ctx, Runner* runner, const std::string& ffmpeg, Capability* partial) {
  if (partial != nullptr) *partial = Capability{};
  auto fail = [](std::string_view step) {
    return Error::Wrapping(fmt::format("{}: {}", ErrMenuCapabilityUnavailable.message(), step),
                           {ErrMenuCapabilityUnavailable});
  };
  if (runner == nullptr || TrimSpace(ffmpeg).empty()) return fail("FFmpeg runner unavailable");
  auto version = runner->Run(ctx, ffmpeg, {"-hide_banner", "-version"}, 65536);
  if (!version) return fail("version probe");
  Capability found;
  found.Version = FirstLine(version->Stdout);
  if (found.Version.empty()) found.Version = FirstLine(version->Stderr);
  if (partial != nullptr) *partial = found;

  auto help = runner->Run(ctx, ffmpeg, {"-hide_banner", "-h", "demuxer=dvdvideo"}, 65536);
  if (!help) return fail("demuxer probe");
  const std::string text = help->Stdout + help->Stderr;
  std::set<std::string, std::less<>> names;
  for (std::string_view field : Fields(text)) {
    if (!field.starts_with('-')) continue;
    while (!field.empty() && (field.back() == ',' || field.back() == ':')) field.remove_suffix(1);
    names.emplace(field);
  }
  std::vector<std::string> options, missing;
  for (const std::string& option : RequiredMenuOptions()) {
    (names.contains(option) ? options : missing).push_back(option);
  }
  if (!missing.empty()) return fail("missing " + Join(missing, ", "));
  if (ToLower(text).find("dvdvideo") == std::string::npos) return fail("dvdvideo demuxer");
  found.Available = true;
  found.Options = std::move(options);
  return found;
}

}  // namespace strev::dvdmenu
