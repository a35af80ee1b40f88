#include "given_options.h"

#include "base/strings.h"

namespace strev::cli {

api::ReleaseNameOverrides buildReleaseNameOverrides(const givenFlags& given, const cliOptions& options) {
  api::ReleaseNameOverrides out;
  const auto has = [&](std::string_view name) { return given.contains(name); };
  if (has("3d")) out.ThreeD = options.ThreeD;
  if (has("category")) out.Category = options.Category;
  if (has("type")) out.Type = options.Type;
  if (has("source")) out.Source = options.Source;
  if (has("resolution")) out.Resolution = options.Resolution;
  if (has("tag")) out.Tag = options.Tag;
  if (has("service")) out.Service = options.Service;
  if (has("presentation")) out.Presentation = options.Presentation;
  if (has("release-features")) {
    std::vector<api::ReleaseFeature> features;
    features.reserve(options.ReleaseFeatures.size());
    for (const auto& feature : options.ReleaseFeatures) features.emplace_back(TrimSpace(feature));
    out.ReleaseFeatures = std::move(features);
  }
  if (has("edition")) out.Edition = options.Edition;
  if (has("season")) out.Season = options.Season;
  if (has("episode")) out.Episode = options.Episode;
  if (has("episode-title")) out.EpisodeTitle = options.EpisodeTitle;
  if (has("manual-year")) out.ManualYear = options.ManualYear;
  if (has("daily")) out.ManualDate = options.ManualDate;
  if (has("use-season-episode")) out.UseSeasonEpisode = options.UseSeasonEpisode;
  if (has("no-season")) out.NoSeason = options.NoSeason;
  if (has("no-year")) out.NoYear = options.NoYear;
  if (has("no-aka")) out.NoAKA = options.NoAKA;
  if (has("no-tag")) out.NoTag = options.NoTag;
  if (has("no-episode-title")) out.NoEpisodeTitle = options.NoEpisodeTitle;
  if (has("no-distributor")) out.NoDistributor = options.NoDistributor;
  if (has("no-edition")) out.NoEdition = options.NoEdition;
  if (has("no-dub")) out.NoDub = options.NoDub;
  if (has("no-dual")) out.NoDual = options.NoDual;
  if (has("dual-audio")) out.DualAudio = options.DualAudio;
  if (has("region")) out.Region = options.Region;
  return out;
}

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  if (IsBlank(text)) return out;
  for (std::string_view part : Split(text, ",")) {
    part = TrimSpace(part);
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

}  // namespace strev::cli
