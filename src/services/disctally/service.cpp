#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/files.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "metadata/discparse/discparse.h"
#include "services/disctally/disctally.h"

namespace strev::disctallysvc {
namespace {

namespace fsys = std::filesystem;

// The context value behind WithHDRCapture.
struct hdrCaptureRequest {
  HDRCapture capture;
  std::vector<std::string> playlists;
};

const ContextKey<hdrCaptureRequest> hdrCaptureKey("disctally.hdr_capture");

const Error errCannotAssociate = Error::Sentinel("disctally: cannot associate ISO scan errors with selected content");

Error osError(const std::string& what, int err) { return Error::New(fmt::format("{}: {}", what, std::strerror(err))); }

bool hasISOExtension(const std::string& path) {
  const std::string base = fsys::path(path).filename().string();
  const size_t dot = base.rfind('.');
  return dot != std::string::npos && ToUpper(base.substr(dot)) == ".ISO";
}

// The last element of a "/"-separated path: trailing slashes ignored, "/" for slashes only,
// "." for an empty path.
std::string lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withCLPIExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return name + ".CLPI";
  return name.substr(0, dot) + ".CLPI";
}


}  // namespace

void NativeDiscOutcome::Release() {
  if (release) release();
  release = nullptr;
  Outcome.Report.reset();
  Formats.clear();
  DolbyVision.reset();
  OmittedDVPlaylists = false;
}

Context WithHDRCapture(const Context& ctx, HDRCapture capture, const std::vector<std::string>& playlists) {
  return ctx.WithValue(hdrCaptureKey, std::make_shared<const hdrCaptureRequest>(
                                          hdrCaptureRequest{std::move(capture), playlists}));
}

std::string normalizePlaylistSelector(std::string_view selector) {
  std::string s(TrimSpace(selector));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  const size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  s = ToUpper(TrimSpace(s));
  if (!s.ends_with(".MPLS")) s += ".MPLS";
  return s;
}

scan::Settings serviceSettings(const RunnerRequest& request) {
  scan::Settings s = scan::DefaultSettings(fsys::path(request.outputPath).parent_path().string());
  s.GenerateStreamDiagnostics = false;
  s.ExtendedStreamDiagnostics = true;
  s.GenerateTextSummary = true;
  s.PlaylistOnly = request.playlistName;
  s.SummaryOnly = request.summaryOnly;
  if (!request.playlistName.empty()) {
    // A playlist the caller named is reported whatever its length or loops: the validity
    // filters would otherwise leave its report empty and its image scan unassociated.
    s.FilterShortPlaylists = false;
    s.FilterLoopingPlaylists = false;
  }
  return s;
}

Result<scan::Result> RunInProcess(const Context& ctx, const RunnerRequest& request) {
  scan::Options o;
  o.IncludeTimeline = request.image;
  o.Path = request.discPath;
  o.ReportPath = request.outputPath;
  o.Settings = serviceSettings(request);
  o.OnProgress = request.progress;
  return scan::Run(ctx, std::move(o));
}

Result<void> validateISOScan(const std::vector<std::string>& requested, const scan::Result& result) {
  if (!result.Scan.ScanError.empty()) {
    return Errorf("disctally: incomplete ISO scan; use a readable decrypted 3D Blu-ray image");
  }
  if (result.Scan.FileErrors.empty()) return Ok();
  std::set<std::string> wanted;
  for (const std::string& name : requested) wanted.insert(normalizePlaylistSelector(name));
  if (result.Timelines.empty()) return std::unexpected(errCannotAssociate);
  std::set<std::string> selected;
  for (const scan::PlaylistTimeline& t : result.Timelines) {
    if (!requested.empty()) {
      auto it = wanted.find(normalizePlaylistSelector(t.Name));
      if (it == wanted.end()) continue;
      wanted.erase(it);
    }
    selected.insert(ToUpper(t.Name));
    if (t.Items.empty()) return std::unexpected(errCannotAssociate);
    for (const scan::PlayItem& item : t.Items) {
      if (item.Angles.empty() || item.Angles.front().Source.LogicalClip.empty()) {
        return std::unexpected(errCannotAssociate);
      }
      const scan::Angle& angle = item.Angles.front();
      const std::string clip = ToUpper(angle.Source.LogicalClip);
      selected.insert(clip);
      selected.insert(withCLPIExtension(clip));
      selected.insert(ToUpper(lastElement(angle.Source.Path)));
    }
  }
  if (!wanted.empty()) return std::unexpected(errCannotAssociate);
  for (const auto& [name, err] : result.Scan.FileErrors) {
    if (selected.contains(ToUpper(name))) {
      return Errorf("disctally: selected ISO content could not be read; use a readable decrypted 3D Blu-ray image");
    }
  }
  return Ok();
}

Service::Service(std::shared_ptr<api::Logger> logger)
    : logger_(logger ? std::move(logger) : std::make_shared<api::NopLogger>()), runner_(RunInProcess) {}

Result<std::string> Service::ExecuteForPlaylist(const Context& ctx, const std::string& disc_path,
                                                const std::string& selector, const std::string& output_path,
                                                bool summary_only) {
  const std::string name = normalizePlaylistSelector(selector);
  auto done = TRY(execute(ctx, disc_path, name, output_path, summary_only, {}));
  return done.outputPath;
}

Result<FullScan> Service::ExecuteFullScan(const Context& ctx, const std::string& disc_path,
                                          const std::string& output_dir, const std::vector<std::string>& playlists) {
  return execute(ctx, disc_path, "", (fsys::path(output_dir) / "BD_FULL.txt").string(), false, playlists);
}

Result<scan::Result> Service::combinedScan(const Context& ctx, const RunnerRequest& request,
                                           const std::vector<std::string>& playlists, const HDRCapture& capture,
                                           api::Logger& logger) {
  scan::Options o;
  o.IncludeTimeline = true;
  o.Path = request.discPath;
  o.ReportPath = request.outputPath;
  o.Settings = serviceSettings(request);
  o.OnProgress = request.progress;
  std::vector<std::string> wanted(playlists.begin(), playlists.begin() + std::min<size_t>(playlists.size(), 16));
  std::optional<scan::Result> result;
  auto session = hdr_->WithSession(ctx, [&](HDRSession& s) -> Result<void> {
    NativeDiscScan got = s.ScanNativeDisc(ctx, "both", 0, wanted, o);
    struct releaser {
      std::shared_ptr<NativeDiscOutcome>& outcome;
      ~releaser() {
        if (outcome) outcome->Release();
      }
    } release_on_exit{got.outcome};
    if (got.err) return std::unexpected(Wrap(*got.err, "combined HDR report scan"));
    if (!got.outcome || !got.outcome->Outcome.Report) {
      return Errorf("disctally: combined scan returned no report");
    }
    result = *got.outcome->Outcome.Report;
    if (capture) {
      if (auto captured = capture(*got.outcome); !captured) logger.Warnf("disctally: HDR capture state=unavailable");
    }
    return Ok();
  });
  if (!session) return std::unexpected(session.error());
  if (!result) return Errorf("disctally: combined scan returned no report");
  return *std::move(result);
}

Result<FullScan> Service::execute(const Context& ctx, const std::string& disc_path, const std::string& playlist_name,
                                  const std::string& output_path, bool summary_only,
                                  const std::vector<std::string>& playlists) {
  std::shared_ptr<api::Logger> logger = logging::FromContext(ctx, logger_);
  if (auto err = ctx.Err()) return std::unexpected(Wrap(*err, "disctally: scan canceled"));
  ProgressReporter reporter = progressReporterFromContext(ctx);
  auto progress = std::make_shared<scanProgress>(logger, disc_path, playlist_name);

  const std::string output_dir = fsys::path(output_path).parent_path().string();
  if (!output_dir.empty()) {
    std::error_code ec;
    const bool created = fsys::create_directories(output_dir, ec);
    if (!ec && created) {
      // A new output directory is 0755 whatever the umask; an existing one keeps its mode.
      std::error_code ignored;
      fsys::permissions(output_dir, fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec |
                                        fsys::perms::others_read | fsys::perms::others_exec,
                        ignored);
    }
    if (ec) return std::unexpected(Wrap(Error::New(ec.message()), "disctally: create output dir"));
  }
  logger->Debugf("disctally: bdmvPath={}, playlistFile={}, outputDir={}", disc_path, playlist_name, output_dir);
  if (!playlist_name.empty()) {
    logger->Debugf("disctally: normalized playlist name: {}", playlist_name);
    logger->Debugf("disctally: running in-process for playlist {}", playlist_name);
  } else {
    logger->Debugf("disctally: running in-process full-disc scan");
  }

  bool image = false;
  if (hasISOExtension(disc_path)) {
    struct stat st {};
    if (::stat(disc_path.c_str(), &st) != 0) {
      return std::unexpected(Wrap(osError("stat " + disc_path, errno), "disctally: inspect ISO source"));
    }
    image = S_ISREG(st.st_mode);
  }

  RunnerRequest request{.discPath = disc_path,
                        .playlistName = playlist_name,
                        .outputPath = output_path,
                        .progress =
                            [progress, reporter](const scan::ProgressEvent& e) {
                              progress->emit(e);
                              if (!reporter) return;
                              if (auto message = progressMessage(e)) reporter(*message);
                            },
                        .summaryOnly = summary_only,
                        .image = image};

  auto capture_request = ctx.Value(hdrCaptureKey);
  Result<scan::Result> ran = capture_request && capture_request->capture && hdr_
                                 ? combinedScan(ctx, request, capture_request->playlists, capture_request->capture,
                                                *logger)
                                 : runner_(ctx, request);
  if (!ran) {
    logger->Debugf("disctally: in-process execution failed: {}", ran.error().message());
    return std::unexpected(Wrap(ran.error(), "disctally: execution failed"));
  }
  if (auto err = ctx.Err()) return std::unexpected(Wrap(*err, "disctally: scan canceled"));
  if (image) {
    std::vector<std::string> requested = playlist_name.empty() ? playlists : std::vector<std::string>{playlist_name};
    TRY(validateISOScan(requested, *ran));
  }

  std::string written = output_path;
  if (!TrimSpace(ran->ReportPath).empty()) written = ran->ReportPath;
  if (TrimSpace(ran->Report).empty()) return Errorf("disctally: empty report content");
  // Written beside its path and renamed into place: a reader never sees a partial report and a
  // failed write leaves the previous one alone. The report is private (0600).
  if (auto ok = config::WriteFileAtomic(written, ran->Report, 0600); !ok) {
    return std::unexpected(Wrap(ok.error(), "disctally: write output"));
  }
  struct stat st {};
  if (::stat(written.c_str(), &st) != 0) {
    return std::unexpected(Wrap(osError("stat " + written, errno), "disctally: output not found"));
  }
  if (auto err = ctx.Err()) return std::unexpected(Wrap(*err, "disctally: scan canceled"));
  if (ran->Scan.ScanError.empty() && ran->Scan.FileErrors.empty()) {
    logger->Debugf("disctally: progress stage={} percent={}% bdmvPath={} playlist={}", scan::kStageDone, 100,
                   disc_path, playlist_name);
  }
  if (!playlist_name.empty()) {
    logger->Debugf("disctally: successfully completed for playlist {}", playlist_name);
  } else {
    logger->Debugf("disctally: successfully completed full-disc scan");
  }
  logger->Debugf("disctally: output file found at {}", written);
  return FullScan{written, std::move(ran->Report)};
}

Result<std::map<std::string, std::string>> Service::ParseOutput(const Context& ctx, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Wrap(osError("open " + path, errno), "disctally: read output"));
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected(Wrap(Error::New("read " + path), "disctally: read output"));
  const std::string text = buffer.str();
  std::map<std::string, std::string> out;
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"Disc Title:", "title"}, {"Disc Label:", "label"}, {"Disc Size:", "size"}, {"Length:", "length"}};
  for (const auto& [label, key] : labels) {
    const size_t at = text.find(label);
    if (at == std::string::npos) continue;
    const size_t eol = text.find('\n', at);
    if (eol == std::string::npos) continue;
    out[std::string(key)] =
        std::string(TrimSpace(std::string_view(text).substr(at + label.size(), eol - at - label.size())));
  }
  const discparse::ReportParts parts = discparse::SplitDiscTallyReport(text);
  if (!TrimSpace(parts.Summary).empty()) out["summary"] = parts.Summary;
  logging::FromContext(ctx, logger_)->Debugf("disctally: parsed output with {} fields", out.size());
  return out;
}

}  // namespace strev::disctallysvc
