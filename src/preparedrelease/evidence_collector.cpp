#include "preparedrelease/evidence_collector.h"

#include <algorithm>

#include "api/hdr_request.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "mediafacts/files.h"
#include "mediafacts/languages.h"
#include "preparationstate/hdr_capture.h"
#include "preparedrelease/clone_json.h"
#include "preparedrelease/inspection.h"
#include "preparedrelease/trimmed.h"
#include "providerid/providerid.h"

namespace strev::preparedrelease {

namespace {

// Releases the HDR captures of the state's discs unless disarmed: every failure after the
// pipeline handed them over gives them back.
class CaptureGuard {
 public:
  explicit CaptureGuard(const preparationstate::State& state) : state_(state) {}
  ~CaptureGuard() {
    if (!armed_) return;
    for (const auto& disc : state_.Discs) preparationstate::ReleaseHDRCaptures(disc.HDRCaptures);
  }
  void disarm() { armed_ = false; }

 private:
  const preparationstate::State& state_;
  bool armed_ = true;
};

template <class T>
std::vector<T> orEmpty(const std::optional<std::vector<T>>& list) {
  return list ? *list : std::vector<T>{};
}

// Whether the capture of the disc's playlist confirms HDR10+ for the run's source.
bool confirmsHDR10Plus(const preparationstate::HDRCaptureResource& capture, std::string_view fingerprint) {
  return !fingerprint.empty() && capture.SourceFingerprint == fingerprint && !capture.Path.empty() &&
         capture.TrackID != 0 && !capture.Absent && !capture.Failure;
}

}  // namespace

Result<std::shared_ptr<EvidenceCollector>> EvidenceCollector::New(std::shared_ptr<EvidencePipeline> pipeline) {
  if (!pipeline) return Error::New("prepared release: metadata evidence pipeline is required");
  return std::shared_ptr<EvidenceCollector>(new EvidenceCollector(std::move(pipeline)));
}

Result<CollectedFacts> EvidenceCollector::Collect(const Context& ctx, const preparationstate::Request& request) {
  if (!pipeline_) return Error::New("prepared release: evidence collector is not initialized");
  auto collected = pipeline_->CollectPreparationEvidence(ctx, request);
  if (!collected) return Wrap(collected.error(), "prepared release: collect preparation evidence");
  preparationstate::State& state = *collected;
  CaptureGuard guard(state);

  if (CanonicalSourceKey(state.SourcePath) != CanonicalSourceKey(request.Manifest.SourcePath)) {
    return Wrap(ErrInvalidInput, "prepared release: collected source differs from manifest");
  }
  state.ProviderMetadata = TRY(cloneWithJSON(state.ProviderMetadata));
  TRY(applyBlurayFactInstruction(state, request.Input.Instructions.Bluray));

  CandidateEvidence candidate;
  candidate.Identity = state.Identity;
  candidate.Metadata = TRY(cloneWithJSON(state.ProviderMetadata));
  candidate.Candidates = TRY(cloneWithJSON(state.ExternalIdentityCandidates));
  candidate.Identity.SourcePath = request.Manifest.SourcePath;
  candidate.Metadata.SourcePath = request.Manifest.SourcePath;
  {
    std::lock_guard lock(mu_);
    pending_.insert_or_assign(CanonicalSourceKey(request.Manifest.SourcePath), std::move(candidate));
  }

  CollectedFacts facts = mapCollectedFacts(state);
  for (size_t i = 0; i < state.Discs.size() && i < facts.Disc.Items.size(); ++i) {
    const auto& disc = state.Discs[i];
    auto& reports = facts.Disc.Items[i].Reports;
    for (size_t j = 0; j < disc.SelectedPlaylists.size() && j < reports.size(); ++j) {
      auto name = api::NormalizeHDRPlaylist(disc.SelectedPlaylists[j].File);
      if (!name) continue;
      auto it = disc.HDRCaptures.find(*name);
      const preparationstate::HDRCaptureResource capture =
          it == disc.HDRCaptures.end() ? preparationstate::HDRCaptureResource{} : it->second;
      reports[j].HDR10PlusConfirmed = confirmsHDR10Plus(capture, request.SourceFingerprint);
    }
  }
  guard.disarm();
  return facts;
}

Result<CollectedResources> EvidenceCollector::HydratePrivateResources(const Context& ctx,
                                                                      const preparationstate::Request& request) {
  if (!pipeline_) return Error::New("prepared release: evidence collector is not initialized");
  auto* hydrator = dynamic_cast<PrivateResourcesPipeline*>(pipeline_.get());
  if (!hydrator) return Error::New("prepared release: metadata pipeline cannot hydrate private resources");
  auto hydrated = hydrator->HydratePrivateResources(ctx, request);
  if (!hydrated) return Wrap(hydrated.error(), "prepared release: hydrate private resources");
  CaptureGuard guard(*hydrated);
  if (CanonicalSourceKey(hydrated->SourcePath) != CanonicalSourceKey(request.Manifest.SourcePath)) {
    return Wrap(ErrInvalidInput, "prepared release: hydrated source differs from manifest");
  }
  CollectedResources resources = collectedResources(*hydrated);
  guard.disarm();
  return resources;
}

Result<CandidateEvidence> EvidenceCollector::ResolveIdentityCandidate(const Context&, const IdentityRequest& request) {
  std::lock_guard lock(mu_);
  auto it = pending_.find(CanonicalSourceKey(request.SourcePath));
  if (it == pending_.end()) return ErrNotFound;
  CandidateEvidence taken = std::move(it->second);
  pending_.erase(it);
  return taken;
}

Result<void> applyBlurayFactInstruction(preparationstate::State& state,
                                        const std::optional<api::BluraySelection>& selection) {
  if (!selection || selection->Mode != "manual") return Ok();
  std::string id = selection->Release;
  if (id.find("://") != std::string::npos) {
    auto parsed = providerid::ParseBlurayRelease(id);
    if (!parsed) return Wrap(parsed.error(), "prepared release: parse Blu-ray selection");
    id = parsed->ID;
  }
  auto& bluray = state.ProviderMetadata.Bluray;
  if (!bluray || id.empty() || !bluray->SelectCandidate(id, false, "manual")) {
    return Wrap(ErrNotFound, fmt::format("prepared release: Blu-ray candidate {}", Quote(id)));
  }
  return Ok();
}

api::DiscFacts collectedDiscFacts(const preparationstate::State& state) {
  api::DiscFacts disc;
  disc.Type = state.DiscType;
  int reports = 0;
  for (const auto& resource : state.Discs) {
    api::DiscItemFacts item;
    item.ID = resource.ID;
    item.Name = resource.Name;
    item.Type = resource.Type;
    item.DVDVOBSet = resource.DVDVOBSet;
    item.DurationSeconds = resource.DurationSeconds;
    for (const auto& playlist : resource.SelectedPlaylists) {
      api::DiscReportFacts report;
      report.Playlist = playlist;
      for (const auto& r : resource.Reports) {
        if (r.Playlist.ID == playlist.ID) {
          report.Summary = std::string(TrimSpace(r.Summary));
          break;
        }
      }
      item.Reports.push_back(std::move(report));
    }
    if (!item.Reports.empty()) {
      const api::DiscReportFacts* best = &item.Reports.front();
      for (const auto& report : item.Reports) {
        if (report.Playlist.Score > best->Playlist.Score) best = &report;
      }
      item.DurationSeconds = best->Playlist.Duration;
    }
    reports += static_cast<int>(item.Reports.size());
    disc.Items.push_back(std::move(item));
  }
  disc.PlaylistCount = reports;
  const api::DiscPrimary primary = disc.CanonicalPrimary();
  disc.PrimaryDiscID = primary.DiscID;
  disc.PrimaryReportID = primary.PlaylistID;
  disc.DVDVOBSet = primary.DVDVOBSet;
  disc.DurationSeconds = primary.DurationSeconds;
  disc.Summary = disc.AggregateSummary();
  return disc;
}

CollectedResources collectedResources(const preparationstate::State& state) {
  CollectedResources r;
  for (const auto& [path, eligible] : state.HDRFileEligibility) r.HDRFileEligibility[CanonicalSourceKey(path)] = eligible;
  for (const auto& [path, evidence] : state.HDRFileEvidence) r.HDRFileEvidence[CanonicalSourceKey(path)] = evidence;
  for (const auto& path : state.Paths) {
    if (IsBlank(path)) continue;
    r.SourcePath = std::string(TrimSpace(path));
    break;
  }
  r.VideoPath = state.VideoPath;
  r.DudivEdodJSONPath = state.DudivEdodJSONPath;
  r.DudivEdodTextPath = state.DudivEdodTextPath;
  r.DVDIFOPath = state.DVDIFOPath;
  r.DVDVOBPath = state.DVDVOBPath;
  r.DVDVOBDudivEdodJSON = state.DVDVOBDudivEdodJSON;
  r.DVDVOBDudivEdodText = state.DVDVOBDudivEdodText;
  r.SceneNFOPath = state.SceneNFOPath;
  r.DescriptionTemplate = state.DescriptionTemplate;
  r.FileList = state.FileList;
  r.SelectedBDMVPlaylists = state.SelectedBDMVPlaylists;
  r.Discs = preparationstate::cloneDiscResources(state.Discs);
  r.ClientEvidence = preparationstate::CloneClientEvidenceSnapshot(state.ClientEvidence);
  return r;
}

CollectedFacts mapCollectedFacts(const preparationstate::State& state) {
  CollectedFacts f;
  const auto& naming = state.ResolvedNaming;
  const auto& effective = state.EffectiveMetadata;
  const auto& release = state.Release;
  f.PackageInventory = state.PackageInventory;
  for (const auto& data : state.TrackerData) {
    if (data.ImportedScreenshotEvidence) {
      f.ImportedScreenshotEvidence = data.ImportedScreenshotEvidence->Clone();
      break;
    }
  }
  f.NamingCategory = naming.Category;
  f.Disc = collectedDiscFacts(state);
  f.Assessments = state.ReleaseAssessments();
  f.Assessments.Naming = api::NamingAssessment{};
  for (const auto& missing : state.ReleaseNameMissing) {
    if (IsBlank(missing)) continue;
    f.Assessments.Naming.Missing.push_back(api::NamingRequirement(std::string(TrimSpace(missing))));
  }
  f.Assessments.Naming.Status =
      state.ReleaseNameMissing.empty() ? api::NamingStatusComplete : api::NamingStatusIncomplete;
  f.Identity.Title = naming.Title;
  f.Identity.Year = naming.Year;
  f.Identity.Season = state.SeasonInt;
  f.Identity.Episode = state.EpisodeInt;
  for (const auto& warning : state.LookupWarnings) {
    if (IsBlank(warning)) continue;
    api::PreparationDiagnostic d;
    d.Code = std::string(api::kDiagnosticSourceLookupWarning);
    d.Severity = api::DiagnosticSeverityWarning;
    d.Message = std::string(TrimSpace(warning));
    f.Diagnostics.push_back(std::move(d));
  }
  f.Resources = collectedResources(state);

  api::NamingFacts& n = f.Naming;
  n.Filename = state.Filename;
  n.ReleaseName = state.ReleaseName;
  n.NameWithoutTag = state.ReleaseNameNoTag;
  n.CleanName = state.ReleaseNameClean;
  n.NamePresentation = state.ReleaseNamePresentation;
  n.GeneratedName = state.GeneratedName;
  n.GeneratedReleaseNames = state.GeneratedReleaseNames;
  n.Tag = state.Tag;
  std::string group(TrimSpace(state.Tag));
  if (HasPrefix(group, "-")) group.erase(0, 1);
  n.Group = group;
  n.Type = naming.Type;
  n.Title = naming.Title;
  n.AlternateTitle = naming.AlternateTitle;
  n.Year = naming.Year;
  n.Source = naming.Source;
  n.Resolution = naming.Resolution;
  n.Genre = naming.Genre;
  n.OriginalTitle = effective.OriginalTitle;
  n.Genres = effective.Genres;
  n.TitleProvenance = effective.TitleProvenance;
  n.AlternateTitleProvenance = effective.AlternateTitleProvenance;
  n.OriginalTitleProvenance = effective.OriginalTitleProvenance;
  n.GenresProvenance = effective.GenresProvenance;
  n.YearProvenance = effective.YearProvenance;
  n.Artist = release.Artist;
  n.Subtitle = release.Subtitle;
  n.Month = release.Month;
  n.Day = release.Day;
  n.Version = release.Version;
  n.Site = release.Site;
  n.Collection = release.Collection;
  n.Size = release.Size;
  n.Disc = release.Disc;
  n.Other = orEmpty(release.Other);
  n.Codecs = orEmpty(release.Codec);
  n.Audio = orEmpty(release.Audio);
  n.HDR = orEmpty(release.HDR);
  n.Extension = release.Ext;
  n.Languages = orEmpty(release.Language);
  n.Channels = state.Channels;
  n.Region = state.Region;
  n.EditionSet = state.EditionSet;
  n.Cuts = oneTrimmed(state.Cut);
  n.Presentations = oneTrimmed(state.Presentation);
  n.Editions = oneTrimmed(state.Edition);
  n.Scene = state.Scene;
  n.SceneName = state.SceneName;
  n.Personal = state.PersonalRelease;

  api::EpisodeFacts& e = f.Episode;
  e.Season = state.SeasonInt;
  e.Episode = state.EpisodeInt;
  e.MultipleEpisodes = state.MultipleEpisodes;
  e.Coverage = state.EpisodeCoverage;
  e.SeasonLabel = state.SeasonStr;
  e.EpisodeLabel = state.EpisodeStr;
  e.DailyDate = state.DailyEpisodeDate;
  e.Pack = state.TVPack;
  e.Title = naming.EpisodeTitle;
  e.Overview = state.EpisodeOverview;
  e.Year = state.EpisodeYear;
  e.AiredDate = state.TVDBAiredDate;
  e.AirDays = state.TVDBAirsDays;
  e.AirTime = state.TVDBAirsTime;
  e.AirTimezone = state.TVDBAirsTimezone;
  e.AirTimezoneSource = state.TVDBAirsTimezoneSource;
  e.DateMatched = state.TMDBDateMatch;

  api::MediaFacts& m = f.Media;
  m.AudioAbsent = state.AudioAbsent;
  m.AudioLanguages = state.AudioLanguages;
  m.SubtitleLanguages = state.SubtitleLanguages;
  m.TrackAudioLanguages = state.TrackAudioLanguages;
  m.TrackSubtitleLanguages = state.TrackSubtitleLanguages;
  m.PrimaryAudioTrackID = state.PrimaryAudioTrackID;
  m.TrackCoverageComplete = state.TrackCoverageComplete;
  m.AudioLanguagesProvenance = state.AudioLanguagesProvenance;
  m.SubtitleLanguagesProvenance = state.SubtitleLanguagesProvenance;
  m.HardcodedSubs = state.HardcodedSubs;
  m.HardcodedSubtitleLanguages = state.HardcodedSubtitleLanguages;
  m.HardcodedSubtitleCoverage = state.HardcodedSubtitleCoverage;
  m.HardcodedSubsProvenance = state.HardcodedSubsProvenance;
  m.HardcodedSubtitleLanguagesProvenance = state.HardcodedSubtitleLanguagesProvenance;
  m.Tracks = state.MediaTracks;
  m.OriginalLanguage = effective.OriginalLanguage;
  m.OriginalLanguageProvenance = effective.OriginalLanguageProvenance;
  m.DistributorProvenance = effective.DistributorProvenance;
  m.Container = state.Container;
  m.Audio = state.Audio;
  m.Channels = state.Channels;
  m.UHD = state.UHD;
  m.HDR = state.HDR;
  m.HDRFacts = state.HDRFacts;
  m.Distributor = state.Distributor;
  m.Region = state.Region;
  m.VideoCodec = state.VideoCodec;
  m.VideoEncoder = state.VideoEncoder;
  m.VideoEncode = state.VideoEncode;
  m.HasEncodeSettings = state.HasEncodeSettings;
  m.BitDepth = state.BitDepth;
  m.ReleaseFeatures = state.ReleaseFeatures;
  m.EditionDisplay = state.EditionDisplay;
  m.EditionSet = state.EditionSet;
  m.Cut = state.Cut;
  m.Presentation = state.Presentation;
  m.Edition = state.Edition;
  m.Repack = state.Repack;
  m.WebDV = state.WebDV;
  m.StreamOptimized = state.StreamOptimized;
  m.Service = state.Service;
  m.ServiceLongName = state.ServiceLongName;
  m.DudivEdodUniqueID = state.DudivEdodUniqueID;
  m.Anime = state.Anime;
  m.Commentary = state.HasCommentary;
  m.ThreeD = state.Is3D;
  m.Source = naming.Source;
  m.Type = naming.Type;
  const auto& tmdb = state.ProviderMetadata.TMDB;
  m.AnimeKnown = state.MetadataOverrides.Anime.has_value() ||
                 (tmdb && !tmdb->OriginalLanguage.empty() && !tmdb->GenreIDs.empty());
  if (tmdb) m.TitleLanguages = tmdb->SpokenLanguages;
  m.LanguageFacts = mediafacts::ResolveLanguages(m);
  m.MediaFileFacts = state.MediaFileFacts;
  m.MediaFileFacts = mediafacts::ResolveFiles(naming.Resolution, m);
  return f;
}

}  // namespace strev::preparedrelease
