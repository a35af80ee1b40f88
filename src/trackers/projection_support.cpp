#include "trackers/projection_support.h"

#include <algorithm>

#include "base/strings.h"
#include "trackers/registry.h"
#include "trackers/release_name_policy.h"
#include "trackers/reviewed_names.h"

namespace strev::trackers {
namespace {

std::string firstNonBlank(std::initializer_list<std::string_view> values) {
  for (auto v : values)
    if (!IsBlank(v)) return std::string(TrimSpace(v));
  return {};
}

api::TrackerTaxonomyValue label(std::string_view value) { return {.ID = "", .Label = std::string(TrimSpace(value))}; }

std::vector<std::string> normalizeTrackers(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string v = ToUpper(TrimSpace(n));
    if (v.empty() || std::find(out.begin(), out.end(), v) != out.end()) continue;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace

api::TrackerReleaseProjection pureReleaseProjection(const PreparationInput& input) {
  const api::UploadSubject& s = input.Meta;
  const std::string key = ToUpper(TrimSpace(input.Tracker));
  std::string name = canonicalProjectionName(s);
  if (name.empty()) name = "unresolved";

  api::TrackerReleaseProjection p;
  p.ModifiedReleaseDecision = s.ModifiedReleaseDecision;
  p.QuestionnaireAnswers.emplace();
  if (auto it = s.TrackerQuestionnaireAnswers.find(key); it != s.TrackerQuestionnaireAnswers.end())
    *p.QuestionnaireAnswers = it->second;
  p.TrackerID = api::TrackerID(key);
  p.DisplayName = key;
  p.CanonicalReleaseName = name;
  p.UploadReleaseName = name;
  p.Taxonomy.Category = label(s.Release.Category);
  p.Taxonomy.Type = label(firstNonBlank({s.Type, s.Release.Type}));
  p.Taxonomy.Resolution = label(s.Release.Resolution);
  p.Taxonomy.Source = label(firstNonBlank({s.Source, s.Release.Source}));
  p.Taxonomy.Container = label(s.Container);
  p.Taxonomy.Codec = label(s.VideoCodec);
  const std::pair<const char*, int64_t> ids[] = {{"tmdb", s.Identity.TMDBID},
                                                 {"imdb", s.Identity.IMDBID},
                                                 {"tvdb", s.Identity.TVDBID},
                                                 {"tvmaze", s.Identity.TVmazeID},
                                                 {"mal", s.Identity.MALID}};
  for (const auto& [provider, id] : ids)
    if (id > 0) p.ProviderIDs.push_back({provider, std::to_string(id)});

  auto& c = p.DuplicateCriteria;
  c.Name = name;
  c.ProviderIDs = p.ProviderIDs;
  c.Category = p.Taxonomy.Category;
  c.Type = p.Taxonomy.Type;
  c.Resolution = p.Taxonomy.Resolution;
  c.Source = p.Taxonomy.Source;
  c.Container = p.Taxonomy.Container;
  if (!p.Taxonomy.Codec.Label.empty()) c.Codecs = {p.Taxonomy.Codec.Label};
  c.Season = s.SeasonInt;
  c.Episode = s.EpisodeInt;
  c.Date = std::string(TrimSpace(s.DailyEpisodeDate));

  auto& t = p.DuplicateTarget;
  auto trim = [](std::string_view v) { return std::string(TrimSpace(v)); };
  t.Names = {name, trim(SourceReleaseName(s))};
  t.Category = trim(s.Identity.Category.str());
  t.Type = trim(s.Type);
  t.Source = trim(s.Source);
  t.Provider = firstNonBlank({s.Service, s.ServiceLongName});
  t.Resolution = trim(s.Release.Resolution);
  t.Container = trim(s.Container);
  t.VideoCodec = trim(s.VideoCodec);
  t.VideoEncode = trim(s.VideoEncode);
  t.HDR = s.HDRFacts;
  t.Edition = trim(api::releaseEditionLabel(s.Cut, s.Edition, s.Presentation));
  t.Region = trim(s.Region);
  t.ThreeD = trim(s.Is3D);
  t.Group = trim(s.Tag);
  t.Repack = trim(s.Repack);
  t.Season = s.SeasonInt;
  t.Episode = s.EpisodeInt;
  t.Date = trim(s.DailyEpisodeDate);
  t.Pack = s.TVPack;
  t.Coverage = s.EpisodeCoverage;
  t.SizeBytes = s.SourceSize;
  t.FileNames = s.FileList;
  t.ReleaseFeatures = s.ReleaseFeatures;

  p.DerivedFlags = {{"anonymous", input.TrackerConfig.Anon}};
  if (!IsBlank(s.SceneName) && std::string(TrimSpace(s.SceneName)) != name)
    p.AdditionalNames.push_back({api::TrackerReleaseNameScene, std::string(TrimSpace(s.SceneName))});
  p.Readiness = api::ReadinessStatus("unknown");
  return p;
}

PreparationInput applyReviewedQuestionnaire(PreparationInput input) {
  if (!input.Projection || !input.Projection->QuestionnaireAnswers) return input;
  input.Meta.TrackerQuestionnaireAnswers[input.Projection->TrackerID.str()] = *input.Projection->QuestionnaireAnswers;
  return input;
}

std::vector<std::string> filterKnownTrackersWithRegistry(const std::vector<std::string>& names, api::Logger* logger,
                                                         const Registry* registry) {
  if (names.empty()) return names;
  std::vector<std::string> out;
  for (const auto& raw : names) {
    std::string name = ToUpper(TrimSpace(raw));
    if (name.empty()) continue;
    if (registry && registry->LookupDescriptor(name)) {
      out.push_back(std::move(name));
    } else if (logger) {
      logger->Infof("trackers: unknown tracker {}, skipping", Quote(raw));
    }
  }
  return out;
}

std::vector<std::string> resolveTrackersWithDefaults(const std::vector<std::string>& requested,
                                                     const std::vector<std::string>& removed,
                                                     const config::Config& cfg) {
  std::vector<std::string> out = normalizeTrackers(cfg.Trackers.DefaultTrackers);
  for (auto& name : normalizeTrackers(requested))
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  const auto drop = normalizeTrackers(removed);
  std::erase_if(out, [&](const std::string& n) { return std::find(drop.begin(), drop.end(), n) != drop.end(); });
  return out;
}

}  // namespace strev::trackers
