// The FFmpeg layer: argument lists and filter chains for one frame, image checks, corrupt-frame
// diagnostics, the duration probe, the Blu-ray protocol check and the text-number helpers.
#include <re2/re2.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "base/strings.h"
#include "imageevidence/decode.h"
#include "mediafacts/dudivedod.h"
#include "redaction/redaction.h"
#include "services/dvdmenu/probe.h"
#include "services/screenshots/internal.h"

namespace strev::screenshots {
namespace {

const char* const kFrameCorruptionMarkers[] = {
    "error while decoding",  "invalid data found when processing input", "non-existing pps",
    "incomplete frame",      "corrupt decoded frame",                    "corrupt input packet",
};

const RE2& DurationPattern() {
  static const RE2 re(R"((?m)Duration:\s*(\d{2,}:\d{2}:\d{2}(?:\.\d+)?)\s*,)");
  return re;
}
const RE2& DolbyVisionSideDataPattern() {
  static const RE2 re(R"((?m)^\[Parsed_showinfo_\d+ @ [^\]\r\n]+\]\s+side data - Dolby Vision Metadata:)");
  return re;
}
const RE2& FrameTypePattern() {
  static const RE2 re(R"(\btype:([A-Z])\b)");
  return re;
}
const RE2& DurationTokenPattern() {
  static const RE2 re(
      R"((?i)(\d+(?:\.\d+)?)\s*(milliseconds?|msecs?|ms|hours?|hrs?|h|minutes?|mins?|min|seconds?|secs?|sec|s)\b)");
  return re;
}

std::string Fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

double RoundToEven(double v) { return std::nearbyint(v); }

std::string DrawText(const std::string& text, int64_t size, int64_t x, int64_t y) {
  return fmt::format("drawtext=text='{}':fontcolor=white:fontsize={}:x={}:y={}:box=1:boxcolor=black@0.5", text, size,
                     x, y);
}

}  // namespace

// ---- Text numbers ----

double parseFloat(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != ',') s.push_back(c);
  }
  std::string_view t = TrimSpace(s);
  size_t end = t.find_first_of(" \t\r\n\v\f");
  std::string field(t.substr(0, end));
  if (field.empty()) return 0;
  char* stop = nullptr;
  errno = 0;
  double v = std::strtod(field.c_str(), &stop);
  if (stop != field.c_str() + field.size()) return 0;
  // strtod accepts hexadecimal and "inf"/"nan" spellings that a decimal reader would not.
  if (field.find_first_of("xXpP") != std::string::npos) return 0;
  return v;
}

int64_t digitsOnly(std::string_view text) {
  std::string digits;
  for (char c : TrimSpace(text)) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (digits.empty()) return 0;
  return static_cast<int64_t>(parseFloat(digits));
}

double parseDurationSeconds(std::string_view text) {
  std::string_view t = TrimSpace(text);
  if (t.empty()) return 0;
  std::vector<std::string_view> parts = Split(t, ":");
  if (parts.size() < 2) return parseFloat(t);
  double total = 0, weight = 1;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (TrimSpace(*it).empty()) continue;
    total += parseFloat(*it) * weight;
    weight *= 60;
  }
  return total;
}

double parseDurationTokens(std::string_view text) {
  re2::StringPiece input(text.data(), text.size());
  std::string number, unit;
  double total = 0;
  while (RE2::FindAndConsume(&input, DurationTokenPattern(), &number, &unit)) {
    double n = parseFloat(number);
    if (n <= 0) continue;
    std::string u = ToLower(unit);
    double w = 0;
    if (u == "h" || u == "hr" || u == "hrs" || u == "hour" || u == "hours") w = 3600;
    else if (u == "min" || u == "mins" || u == "minute" || u == "minutes") w = 60;
    else if (u == "s" || u == "sec" || u == "secs" || u == "second" || u == "seconds") w = 1;
    else w = 0.001;
    total += n * w;
  }
  return total;
}

// ---- Arguments and filters ----

std::string buildPARScaleFilter(const frameRequest& req) {
  double ws = req.WidthScale == 0 ? 1 : req.WidthScale;
  double hs = req.HeightScale == 0 ? 1 : req.HeightScale;
  if ((ws == 1 && hs == 1) || req.Width <= 0 || req.Height <= 0) return "";
  auto target = [](double v) {
    auto n = static_cast<int64_t>(RoundToEven(v));
    return n % 2 != 0 ? n + 1 : n;
  };
  int64_t w = target(static_cast<double>(req.Width) * ws);
  int64_t h = target(static_cast<double>(req.Height) * hs);
  if (w <= 0 || h <= 0) return "";
  return fmt::format("scale={}:{}", w, h);
}

std::string hdrOverlaySourceLabel(const api::HDRFacts& facts) {
  static const std::string kUnknown = "HDR type unknown";
  if (facts.Origin != "dudivedod" && facts.Origin != "disctally") return kUnknown;
  if (facts.Status == "missing") return kUnknown;
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"sdr", "SDR"},   {"dolby_vision", "Dolby Vision"}, {"hdr10", "HDR10"},         {"hdr10_plus", "HDR10+"},
      {"hlg", "HLG"},   {"pq10", "PQ10"},                 {"hdr_vivid", "HDR Vivid"}, {"wide_color_gamut", "Wide colour gamut"},
  };
  std::vector<std::string> parts;
  if (facts.Formats.empty() && !facts.FallbackFormats.empty()) parts.push_back(kUnknown);
  std::vector<std::string> all;
  for (const auto& f : facts.Formats) all.push_back(f.str());
  for (const auto& f : facts.FallbackFormats) all.push_back(f.str());
  bool has_plus = std::find(all.begin(), all.end(), "hdr10_plus") != all.end();
  std::vector<std::string> taken;
  for (const auto& f : all) {
    if (std::find(taken.begin(), taken.end(), f) != taken.end()) continue;
    if (f == "hdr10" && has_plus) continue;
    taken.push_back(f);
    auto it = kNames.find(f);
    std::string part = it == kNames.end() ? kUnknown : it->second;
    if (f == "dolby_vision") {
      std::string profile = mediafacts::DolbyVisionProfile("Profile " + facts.DolbyVisionProfile);
      if (!profile.empty() && profile == facts.DolbyVisionProfile) {
        part += " Profile " + facts.DolbyVisionProfile;
      } else {
        part += " (profile unknown)";
      }
    }
    bool fallback = std::any_of(facts.FallbackFormats.begin(), facts.FallbackFormats.end(),
                                [&](const api::HDRFormat& x) { return x == f; });
    if (fallback) part += " (compatible)";
    parts.push_back(part);
  }
  if (parts.empty()) return kUnknown;
  std::string label = Join(parts, " + ");
  if (facts.Status == "contradictory" || !facts.Contradictions.empty()) {
    label += " (conflicting evidence)";
  } else if (facts.Status != "complete") {
    label += " (incomplete evidence)";
  }
  return label;
}

std::vector<std::string> overlayFilters(const frameRequest& req) {
  int64_t s = req.OverlayTextSize > 0 ? req.OverlayTextSize : 18;
  int64_t r = digitsOnly(req.Resolution);
  if (r == 0) r = 1080;
  int64_t f = s * r / 1080;
  int64_t m = r * 10 / 1080;
  auto l = static_cast<int64_t>(1.1 * static_cast<double>(f));
  if (l <= 0) l = f;
  auto frame = static_cast<int64_t>((req.TimestampSeconds + req.SegmentStartSeconds) * req.FrameRate);
  std::vector<std::string> out;
  out.push_back(DrawText(fmt::format("Frame Number\\: {}", frame), f, m, m));
  out.push_back(DrawText(fmt::format("Frame Type\\: {}", TrimSpace(req.FrameType).empty() ? "Unknown" : req.FrameType),
                         f, m, m + l));
  if (req.Tonemap) {
    out.push_back(DrawText(fmt::format("Source\\: {} - Tonemapped", hdrOverlaySourceLabel(req.HDRFacts)), f, m,
                           m + 2 * l));
  }
  return out;
}

std::string buildFilterChain(bool libplacebo, const frameRequest& req) {
  std::vector<std::string> filters = {"trim=end_frame=1"};
  if (req.ShowInfo) filters.push_back("showinfo");
  if (auto scale = buildPARScaleFilter(req); !scale.empty()) filters.push_back(scale);
  if (req.Tonemap) {
    if (libplacebo) {
      filters.push_back(
          "libplacebo=apply_dolbyvision=1:tonemapping=hable:colorspace=bt709:color_primaries=bt709:color_trc=bt709:"
          "range=tv:format=rgb24");
    } else {
      std::string algorithm(TrimSpace(req.TonemapAlgorithm));
      if (algorithm.empty()) algorithm = "mobius";
      filters.push_back("zscale=transfer=linear");
      filters.push_back("format=gbrpf32le");
      filters.push_back(fmt::format("tonemap=tonemap={}:desat={}", algorithm, Fixed(req.Desat, 2)));
      filters.push_back("zscale=primaries=bt709:transfer=bt709:matrix=bt709:range=tv");
    }
  }
  filters.push_back("format=rgb24");
  if (req.FrameOverlay) {
    for (auto& f : overlayFilters(req)) filters.push_back(std::move(f));
  }
  return Join(filters, ",");
}

std::vector<std::string> buildFFmpegArgs(bool libplacebo, const frameRequest& req) {
  std::vector<std::string> args = {"-hide_banner", "-y", "-loglevel", req.ShowInfo ? "info" : "error"};
  if (libplacebo) {
    for (const char* a : {"-init_hw_device", "vulkan=strev", "-filter_hw_device", "strev"}) args.emplace_back(a);
  }
  args.push_back("-ss");
  args.push_back(Fixed(req.TimestampSeconds, 3));
  if (!req.Playlist.empty()) {
    for (std::string a : {std::string("-playlist"), req.Playlist, std::string("-i"), "bluray:" + req.InputPath,
                          std::string("-map"), std::string("0:v:0")}) {
      args.push_back(std::move(a));
    }
  } else {
    for (std::string a : {std::string("-i"), req.InputPath, std::string("-map"), std::string("0:V:0?")}) {
      args.push_back(std::move(a));
    }
  }
  for (const char* a : {"-an", "-sn", "-dn", "-frames:v", "1", "-vf"}) args.emplace_back(a);
  args.push_back(buildFilterChain(libplacebo, req));
  for (const char* a : {"-vcodec", "png", "-compression_level"}) args.emplace_back(a);
  args.push_back(std::to_string(req.CompressionLevel));
  for (const char* a : {"-pred", "mixed", "-f", "image2pipe"}) args.emplace_back(a);
  args.push_back(req.OutputPath.empty() ? "-" : req.OutputPath);
  return args;
}

// ---- Output checks ----

Result<bool> imagePayloadIsBlack(std::string_view bytes) {
  auto image = imageevidence::DecodeImage(bytes);
  if (!image) return Wrap(image.error(), "decode image payload");
  if (image->Width <= 0 || image->Height <= 0) return false;
  const auto& px = image->RGBA;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    uint32_t a = px[i + 3];
    if (a == 0) continue;
    // Alpha-premultiplied on the 16-bit scale: v*257 * a*257 / 65535 = v*a*257/255.
    for (int c = 0; c < 3; ++c) {
      uint32_t v16 = px[i + c] * a * 257 / 255;
      if (v16 > 1028) return false;
    }
  }
  return true;
}

Result<void> validateImagePayload(std::string_view bytes) {
  if (bytes.empty()) return errNoImage;
  auto black = imagePayloadIsBlack(bytes);
  if (!black) return Wrap(black.error(), "screenshots: decode ffmpeg image");
  if (*black) return errBlackImage;
  return Ok();
}

Result<void> validateCaptureOutput(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || st.st_size <= 0) return errNoImage;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Wrap(Error::New(std::strerror(errno)), "screenshots: read ffmpeg capture output");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Wrap(Error::New("read failed"), "screenshots: read ffmpeg capture output");
  if (auto r = validateImagePayload(data); !r) {
    std::remove(path.c_str());
    return r;
  }
  return Ok();
}

std::optional<Error> ffmpegFrameCorruptionError(std::string_view stderr_text) {
  std::string lower = ToLower(stderr_text);
  for (const char* marker : kFrameCorruptionMarkers) {
    if (lower.find(marker) != std::string::npos) {
      return Error::Wrapping(fmt::format("screenshots: {}: ffmpeg reported {}", errFrameCorruption.message(),
                                         Quote(marker)),
                             {errFrameCorruption});
    }
  }
  return std::nullopt;
}

std::string parseShowInfo(std::string_view text) {
  std::string type;
  if (RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), FrameTypePattern(), &type)) return type;
  return "";
}

bool hasDolbyVisionSideData(std::string_view stderr_text) {
  return RE2::PartialMatch(re2::StringPiece(stderr_text.data(), stderr_text.size()), DolbyVisionSideDataPattern());
}

bool isFatalFrameError(const Context& ctx, const Error& err) {
  return ctx.Done() || err.Is(ErrCanceled) || err.Is(ErrDeadlineExceeded) || err.Is(errFrameCorruption);
}

// ---- Duration probe and diagnostics ----

std::string ffmpegResultPreview(const CommandResult& result, const std::optional<Error>& err) {
  std::string text(TrimSpace(result.Stderr));
  if (text.empty() && err) text = err->message();
  if (text.empty()) text = fmt::format("exit_code={}", result.ExitCode);
  if (text.size() > 2048) text = text.substr(0, 2048) + "...[truncated]";
  return redaction::RedactValue(text);
}

Result<double> probeVideoDuration(Context& ctx, Runner& runner, const std::string& ffmpeg, const std::string& input) {
  if (TrimSpace(input).empty()) return Error::New("screenshots: duration probe input path required");
  CommandResult partial;
  auto run = runner.Run(ctx, ffmpeg,
                        {"-hide_banner", "-loglevel", "info", "-i", input, "-map", "0:v:0", "-t", "0", "-f", "null", "-"},
                        "", &partial);
  if (ctx.Done()) return Wrap(*ctx.Err(), "screenshots: ffmpeg duration probe canceled");
  CommandResult result = run ? *run : partial;
  if (auto corrupt = ffmpegFrameCorruptionError(result.Stderr)) return *corrupt;
  if (!run || result.ExitCode != 0) {
    std::optional<Error> err;
    if (!run) err = run.error();
    return Errorf("screenshots: ffmpeg duration probe failed: {}", ffmpegResultPreview(result, err));
  }
  std::string captured;
  if (!RE2::PartialMatch(result.Stderr, DurationPattern(), &captured)) {
    return Error::New("screenshots: ffmpeg duration unavailable");
  }
  double seconds = parseDurationSeconds(captured);
  if (!(seconds > 0)) return Error::New("screenshots: ffmpeg duration invalid");
  return seconds;
}

// ---- Blu-ray protocol ----

namespace {

// Lets the protocol probe run through the service's runner.
class protocolRunner final : public dvdmenu::Runner {
 public:
  explicit protocolRunner(screenshots::Runner& runner) : runner_(runner) {}
  Result<dvdmenu::Output> Run(Context& ctx, const std::string& program, const std::vector<std::string>& args,
                              size_t stdout_limit) override {
    CommandResult partial;
    auto run = runner_.Run(ctx, program, args, "", &partial);
    CommandResult result = run ? *run : partial;
    if (result.Stdout.size() > stdout_limit || result.Stderr.size() > 65536) {
      return Error::New("FFmpeg protocol output exceeded diagnostic limit");
    }
    if (!run) return run.error();
    if (result.ExitCode != 0) return Errorf("FFmpeg protocol probe exited with status {}", result.ExitCode);
    return dvdmenu::Output{result.Stdout, result.Stderr};
  }

 private:
  screenshots::Runner& runner_;
};

}  // namespace

Result<void> requireBlurayProtocol(Context& ctx, Runner& runner, const std::string& ffmpeg, const videoInfo& video) {
  if (video.Playlist.empty()) return Ok();
  protocolRunner probe_runner(runner);
  auto available = dvdmenu::ProbeBluray(ctx, &probe_runner, ffmpeg);
  if (!available) return Wrap(available.error(), "screenshots: cannot verify FFmpeg libbluray input support");
  if (!*available) {
    return Error::New(
        "screenshots: FFmpeg lacks libbluray input support; install an FFmpeg build with the bluray protocol to "
        "capture this ISO");
  }
  return Ok();
}

}  // namespace strev::screenshots
