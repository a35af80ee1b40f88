#include "preparedrelease/prepared_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "api/package_facts.h"
#include "base/strings.h"
#include "logging/logger.h"
#include "pathing/pathing.h"

namespace strev::preparedrelease {

namespace {

// Single-file releases and folders of files count only these as the release's video files.
bool isVideoFile(std::string_view path) {
  std::string base = ToLower(pathing::Base(path));
  for (std::string_view ext : {".mkv", ".mp4", ".ts"}) {
    if (HasSuffix(base, ext)) return true;
  }
  return false;
}

std::vector<std::string> candidatePaths(const envelope& e) {
  if (!e.resources.fileList.empty()) return e.resources.fileList;
  const auto& release = e.result.Release;
  const bool disc = !IsBlank(release.Disc.Type) || !IsBlank(release.Source.Classification.DiscType);
  std::vector<std::string> out;
  for (const auto& entry : release.Source.Entries) {
    if (entry.Type.str() != "file" && entry.Type.str() != "playlist") continue;
    if (!disc) {
      const std::string base = ToLower(pathing::Base(entry.Path));
      if (!isVideoFile(base)) continue;
      if (base.find("sample") != std::string::npos && base.find("!sample") == std::string::npos) continue;
    }
    out.push_back(entry.Path);
  }
  return out;
}

std::string displayName(std::string_view source_root, const std::string& file) {
  if (pathing::IsWithinRoot(source_root, file)) {
    const std::string root = pathing::Clean(source_root);
    const std::string cleaned = pathing::Clean(file);
    if (cleaned.size() > root.size() && HasPrefix(cleaned, root)) {
      std::string rel = cleaned.substr(root.size());
      while (HasPrefix(rel, "/")) rel.erase(0, 1);
      if (!rel.empty()) return rel;
    }
  }
  return pathing::Base(file);
}

std::string quoteList(const std::optional<std::vector<std::string>>& list) {
  std::vector<std::string> quoted;
  if (list) {
    for (const auto& item : *list) quoted.push_back(Quote(item));
  }
  return "[" + Join(quoted, " ") + "]";
}

std::string quoteList(const std::vector<std::string>& list) { return quoteList(std::optional(list)); }

}  // namespace

std::vector<api::PreparationDiagnostic> sourceSeasonDiagnostics(const envelope& e) {
  std::set<std::string> seen;
  std::map<int64_t, std::vector<std::string>> by_season;
  for (const auto& raw : candidatePaths(e)) {
    std::string path = pathing::Clean(TrimSpace(raw));
    if (!seen.insert(path).second) continue;
    auto season = api::DetectedFileSeason(pathing::Base(path));
    if (!season) continue;
    by_season[*season].push_back(path);
  }
  if (by_season.size() < 2) return {};

  int64_t primary = by_season.begin()->first;
  size_t most = 0;
  for (const auto& [season, files] : by_season) {
    const bool beats = files.size() > most || (files.size() == most && primary == 0 && season != 0);
    if (beats) {
      primary = season;
      most = files.size();
    }
  }
  const int64_t episode_season = e.result.Release.Episode.Season;
  if (episode_season > 0 && by_season.contains(episode_season)) primary = episode_season;

  std::vector<std::string> labels;
  for (const auto& [season, files] : by_season) labels.push_back(fmt::format("S{:02d}", season));
  std::string message = fmt::format(
      "Multiple seasons detected: {}. Trackers that do not allow multiple seasons may reject this release during "
      "duplicate checking.",
      Join(labels, ", "));
  size_t listed = 0;
  size_t others = 0;
  for (auto& [season, files] : by_season) {
    if (season == primary) continue;
    others += files.size();
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      if (listed == 5) break;
      message += fmt::format("\nAdditional season file: {} — S{:02d}",
                             Quote(displayName(e.result.Release.Source.SourcePath, file)), season);
      listed++;
    }
  }
  if (others > listed) message += fmt::format("\n{} additional season files omitted.", others - listed);

  api::PreparationDiagnostic d;
  d.Code = "multiple_source_seasons";
  d.Severity = api::DiagnosticSeverityWarning;
  d.Message = std::move(message);
  return {std::move(d)};
}

void logPreparedFacts(const Context& ctx, std::shared_ptr<api::Logger> fallback, std::string_view cache, uint64_t correction_revision,
                      const api::PreparedRelease& r) {
  auto logger = logging::FromContext(ctx, std::move(fallback));
  api::Logger& log = *logger;
  const auto& id = r.Identity;
  const auto& p = id.Provenance;
  const auto& meta = r.ProviderMetadata;
  const auto& m = r.Media;
  log.Debugf("prepared release: generation={} cache={} correction_revision={} category={} type={} source={} resolution={}",
             r.Generation, cache, correction_revision, Quote(id.Category.str()), Quote(m.Type), Quote(m.Source),
             Quote(r.Naming.Resolution));
  log.Debugf("prepared release: external ids generation={} tmdb={}({}) imdb={}({}) tvdb={}({}) tvmaze={}({}) mal={}({})",
             r.Generation, id.TMDBID, p.TMDB.str(), id.IMDBID, p.IMDB.str(), id.TVDBID, p.TVDB.str(), id.TVmazeID,
             p.TVmaze.str(), id.MALID, p.MAL.str());
  log.Debugf(
      "prepared release: provider metadata available generation={} tmdb={} imdb={} tvdb={} tvmaze={} anilist={} "
      "bluray={}",
      r.Generation, meta.TMDB.has_value(), meta.IMDB.has_value(), meta.TVDB.has_value(), meta.TVmaze.has_value(),
      meta.AniList.has_value(), meta.Bluray.has_value());
  std::vector<std::string> features;
  for (const auto& f : m.ReleaseFeatures) features.push_back(f.str());
  log.Debugf(
      "prepared release: media generation={} audio_languages={} audio_language_source={} subtitle_languages={} "
      "subtitle_language_source={} container={} audio={} channels={} commentary={} 3d={} uhd={} hdr={} "
      "distributor={} distributor_source={} region={} video_encode={} video_encoder={} video_codec={} bit_depth={} "
      "edition={} cut={} presentation={} features={} repack={} webdv={} stream_optimized={} service={}",
      r.Generation, quoteList(m.AudioLanguages), Quote(m.AudioLanguagesProvenance.str()),
      quoteList(m.SubtitleLanguages), Quote(m.SubtitleLanguagesProvenance.str()), Quote(m.Container), Quote(m.Audio),
      Quote(m.Channels), m.Commentary, Quote(m.ThreeD), Quote(m.UHD), Quote(m.HDR), Quote(m.Distributor),
      Quote(m.DistributorProvenance.str()), Quote(m.Region), Quote(m.VideoEncode), Quote(m.VideoEncoder),
      Quote(m.VideoCodec), Quote(m.BitDepth), Quote(m.Edition), Quote(m.Cut), Quote(m.Presentation),
      quoteList(features), Quote(m.Repack), m.WebDV, m.StreamOptimized, Quote(m.Service));
}

}  // namespace strev::preparedrelease
