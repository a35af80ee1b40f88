#include "api/upload_request.h"

#include <set>

#include "api/fingerprint.h"
#include "api/logger.h"
#include "api/snapshots.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ReleaseWorkflowUploadSource,
                  STREV_JSON_FIELD(Path, "path"))

STREV_JSON_RECORD(ReleaseWorkflowUploadUnattended,
                  STREV_JSON_FIELD(Confirm, "confirm", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadExecution,
                  STREV_JSON_FIELD(Mode, "mode", json::kOmitEmpty),
                  STREV_JSON_FIELD(PreparedRelease, "preparedRelease", json::kOmitEmpty),
                  STREV_JSON_FIELD(RunLogLevel, "runLogLevel", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerConfig,
                  STREV_JSON_FIELD(Anon, "anon", json::kOmitEmpty),
                  STREV_JSON_FIELD(Draft, "draft", json::kOmitEmpty),
                  STREV_JSON_FIELD(ModQ, "modq", json::kOmitEmpty),
                  STREV_JSON_FIELD(Channel, "channel", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTIKOptions,
                  STREV_JSON_FIELD(Foreign, "foreign", json::kOmitEmpty),
                  STREV_JSON_FIELD(Opera, "opera", json::kOmitEmpty),
                  STREV_JSON_FIELD(Asian, "asian", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscType, "discType", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerSite,
                  STREV_JSON_FIELD(TIK, "tik", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackerProjection,
                  STREV_JSON_FIELD(UploadReleaseName, "uploadReleaseName", json::kOmitZero),
                  STREV_JSON_FIELD(AdditionalNames, "additionalNames", json::kOmitEmpty),
                  STREV_JSON_FIELD(Questionnaire, "questionnaire", json::kOmitEmpty),
                  STREV_JSON_FIELD(Config, "config", json::kOmitEmpty),
                  STREV_JSON_FIELD(Site, "site", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTrackers,
                  STREV_JSON_FIELD(Include, "include", json::kOmitEmpty),
                  STREV_JSON_FIELD(Remove, "remove", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourceIDs, "sourceIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(DefaultProjection, "defaultProjection", json::kOmitEmpty),
                  STREV_JSON_FIELD(Projection, "projection", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadNumericID,
                  STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(ReleaseWorkflowUploadStringID,
                  STREV_JSON_FIELD(Value, "value"))

STREV_JSON_RECORD(ReleaseWorkflowUploadExternalIDs,
                  STREV_JSON_FIELD(TMDB, "tmdb", json::kOmitEmpty),
                  STREV_JSON_FIELD(TVDB, "tvdb", json::kOmitEmpty),
                  STREV_JSON_FIELD(TVmaze, "tvmaze", json::kOmitEmpty),
                  STREV_JSON_FIELD(MAL, "mal", json::kOmitEmpty),
                  STREV_JSON_FIELD(IMDB, "imdb", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadReleaseName,
                  STREV_JSON_FIELD(ThreeD, "threeD", json::kOmitEmpty),
                  STREV_JSON_FIELD(Category, "category", json::kOmitEmpty),
                  STREV_JSON_FIELD(Type, "type", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty),
                  STREV_JSON_FIELD(Resolution, "resolution", json::kOmitEmpty),
                  STREV_JSON_FIELD(Tag, "tag", json::kOmitEmpty),
                  STREV_JSON_FIELD(Service, "service", json::kOmitEmpty),
                  STREV_JSON_FIELD(Edition, "edition", json::kOmitEmpty),
                  STREV_JSON_FIELD(Repack, "repack", json::kOmitEmpty),
                  STREV_JSON_FIELD(Season, "season", json::kOmitEmpty),
                  STREV_JSON_FIELD(Episode, "episode", json::kOmitEmpty),
                  STREV_JSON_FIELD(EpisodeTitle, "episodeTitle", json::kOmitEmpty),
                  STREV_JSON_FIELD(ManualYear, "manualYear", json::kOmitEmpty),
                  STREV_JSON_FIELD(Daily, "daily", json::kOmitEmpty),
                  STREV_JSON_FIELD(UseSeasonEpisode, "useSeasonEpisode", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoSeason, "noSeason", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoYear, "noYear", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoAKA, "noAka", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoTag, "noTag", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoEpisodeTitle, "noEpisodeTitle", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoDistributor, "noDistributor", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoEdition, "noEdition", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoDub, "noDub", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoDual, "noDual", json::kOmitEmpty),
                  STREV_JSON_FIELD(DualAudio, "dualAudio", json::kOmitEmpty),
                  STREV_JSON_FIELD(Region, "region", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadMetadata,
                  STREV_JSON_FIELD(Distributor, "distributor", json::kOmitEmpty),
                  STREV_JSON_FIELD(OriginalLanguage, "originalLanguage", json::kOmitEmpty),
                  STREV_JSON_FIELD(PersonalRelease, "personalRelease", json::kOmitEmpty),
                  STREV_JSON_FIELD(Commentary, "commentary", json::kOmitEmpty),
                  STREV_JSON_FIELD(WebDV, "webDv", json::kOmitEmpty),
                  STREV_JSON_FIELD(StreamOptimized, "streamOptimized", json::kOmitEmpty),
                  STREV_JSON_FIELD(Anime, "anime", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadPlaylist,
                  STREV_JSON_FIELD(Selected, "selected"),
                  STREV_JSON_FIELD(UseAll, "useAll", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadFacts,
                  STREV_JSON_FIELD(ExternalIDs, "externalIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(ReleaseName, "releaseName", json::kOmitEmpty),
                  STREV_JSON_FIELD(Metadata, "metadata", json::kOmitEmpty),
                  STREV_JSON_FIELD(Category, "category", json::kOmitEmpty),
                  STREV_JSON_FIELD(Bluray, "bluray", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourceLookup, "sourceLookup", json::kOmitEmpty),
                  STREV_JSON_FIELD(Playlist, "playlist", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadPolicy,
                  STREV_JSON_FIELD(KeepFolder, "keepFolder", json::kOmitEmpty),
                  STREV_JSON_FIELD(KeepImages, "keepImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(OnlyID, "onlyId", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadClientSearch,
                  STREV_JSON_FIELD(Skip, "skip", json::kOmitEmpty),
                  STREV_JSON_FIELD(Client, "client", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadPreparation,
                  STREV_JSON_FIELD(Facts, "facts", json::kOmitEmpty),
                  STREV_JSON_FIELD(Policy, "policy", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientSearch, "clientSearch", json::kOmitEmpty),
                  STREV_JSON_FIELD(Force, "force", json::kOmitEmpty),
                  STREV_JSON_FIELD(ConfirmRescan, "confirmRescan", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadDuplicates,
                  STREV_JSON_FIELD(RemoteCheck, "remoteCheck", json::kOmitEmpty),
                  STREV_JSON_FIELD(CheckCount, "checkCount", json::kOmitEmpty),
                  STREV_JSON_FIELD(OnEvidence, "onEvidence", json::kOmitEmpty),
                  STREV_JSON_FIELD(AllowUpload, "allowUpload", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadScreenshots,
                  STREV_JSON_FIELD(Count, "count", json::kOmitEmpty),
                  STREV_JSON_FIELD(CountIsDefault, "countIsDefault", json::kOmitEmpty),
                  STREV_JSON_FIELD(Frames, "frames", json::kOmitEmpty),
                  STREV_JSON_FIELD(ComparisonPaths, "comparisonPaths", json::kOmitEmpty),
                  STREV_JSON_FIELD(ComparisonPrimaryIndex, "comparisonPrimaryIndex", json::kOmitEmpty),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadDVDMenus,
                  STREV_JSON_FIELD(Capture, "capture", json::kOmitEmpty),
                  STREV_JSON_FIELD(MaxItems, "maxItems", json::kOmitEmpty),
                  STREV_JSON_FIELD(MenuPaths, "menuPaths", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadMedia,
                  STREV_JSON_FIELD(Screenshots, "screenshots", json::kOmitEmpty),
                  STREV_JSON_FIELD(DVDMenus, "dvdMenus", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadDescriptionOverride,
                  STREV_JSON_FIELD(GroupKey, "groupKey"),
                  STREV_JSON_FIELD(Inline, "inline", json::kOmitEmpty),
                  STREV_JSON_FIELD(File, "file", json::kOmitEmpty),
                  STREV_JSON_FIELD(URL, "url", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadDescriptions,
                  STREV_JSON_FIELD(Overrides, "overrides", json::kOmitEmpty),
                  STREV_JSON_FIELD(TemplateVersion, "templateVersion", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadImageHosting,
                  STREV_JSON_FIELD(PreferredHost, "preferredHost", json::kOmitEmpty),
                  STREV_JSON_FIELD(SkipUpload, "skipUpload", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadClient,
                  STREV_JSON_FIELD(NoSeed, "noSeed", json::kOmitEmpty),
                  STREV_JSON_FIELD(SkipAutoDiscovery, "skipAutoDiscovery", json::kOmitEmpty),
                  STREV_JSON_FIELD(Selected, "selected", json::kOmitEmpty),
                  STREV_JSON_FIELD(QbitTag, "qbitTag", json::kOmitEmpty),
                  STREV_JSON_FIELD(QbitCategory, "qbitCategory", json::kOmitEmpty),
                  STREV_JSON_FIELD(ForceRecheck, "forceRecheck", json::kOmitEmpty))

STREV_JSON_RECORD(ReleaseWorkflowUploadTorrent,
                  STREV_JSON_FIELD(InfoHash, "infoHash", json::kOmitEmpty),
                  STREV_JSON_FIELD(MaxPieceSizeMiB, "maxPieceSizeMiB", json::kOmitEmpty),
                  STREV_JSON_FIELD(NoHash, "noHash", json::kOmitEmpty),
                  STREV_JSON_FIELD(Rehash, "rehash", json::kOmitEmpty))

STREV_JSON_RECORD(CreateReleaseWorkflowUploadRequest,
                  STREV_JSON_FIELD(Authority, "authority", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source"),
                  STREV_JSON_FIELD(Unattended, "unattended"),
                  STREV_JSON_FIELD(Execution, "execution", json::kOmitEmpty),
                  STREV_JSON_FIELD(Trackers, "trackers", json::kOmitEmpty),
                  STREV_JSON_FIELD(Preparation, "preparation", json::kOmitEmpty),
                  STREV_JSON_FIELD(Duplicates, "duplicates", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRComparisonSelection, "hdrComparisonSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(HDRAnalysis, "hdrAnalysis", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media", json::kOmitEmpty),
                  STREV_JSON_FIELD(Descriptions, "descriptions", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImageHosting, "imageHosting", json::kOmitEmpty),
                  STREV_JSON_FIELD(Client, "client", json::kOmitEmpty),
                  STREV_JSON_FIELD(Torrent, "torrent", json::kOmitEmpty))

Result<void> validateReleaseWorkflowUploadTrackerIDs(const ReleaseWorkflowUploadTrackers& trackers) {
  std::set<TrackerID> included;
  for (const TrackerID& raw : trackers.Include) {
    const TrackerID id = normalizeTrackerID(raw.str());
    if (id.empty()) return Error::New("tracker ID is required");
    included.insert(id);
  }
  for (const TrackerID& raw : trackers.Remove) {
    const TrackerID id = normalizeTrackerID(raw.str());
    if (id.empty()) return Error::New("tracker ID is required");
    if (included.contains(id)) return Errorf("tracker {} cannot be both included and removed", id);
  }
  for (const auto& [key, value] : trackers.SourceIDs) {
    if (IsBlank(key.str())) return Error::New("tracker source ID key is required");
  }
  for (const auto& [key, value] : trackers.Projection) {
    if (IsBlank(key.str())) return Error::New("tracker projection key is required");
  }
  return Ok();
}

Result<void> validateReleaseWorkflowUploadExternalIDs(const ReleaseWorkflowUploadExternalIDs& ids) {
  if (ids.IMDB && ids.IMDB->Value && !IsBlank(*ids.IMDB->Value)) {
    const std::string value = ToLower(*ids.IMDB->Value);
    if (!HasPrefix(value, "tt") || value.size() < 3) return Error::New("IMDb ID must use tt-prefixed form");
    for (size_t i = 2; i < value.size(); ++i) {
      if (value[i] < '0' || value[i] > '9') return Error::New("IMDb ID must use tt-prefixed numeric form");
    }
  }
  // A fixed order, so that the provider named is the same for the same request.
  const std::pair<const char*, const std::optional<ReleaseWorkflowUploadNumericID>*> numeric[] = {
      {"tmdb", &ids.TMDB}, {"tvdb", &ids.TVDB}, {"tvmaze", &ids.TVmaze}, {"mal", &ids.MAL}};
  for (const auto& [name, id] : numeric) {
    if (*id && (*id)->Value && *(*id)->Value < 0) return Errorf("{} ID must not be negative", name);
  }
  return Ok();
}

namespace {

// A path as a request may name it: not blank and without NUL bytes. Only its shape is checked
// here; whoever opens it confines it to the places it may read.
bool shapedPath(std::string_view path) { return !IsBlank(path) && path.find('\0') == std::string_view::npos; }

// A shaped path that is also valid UTF-8 (validatePathUTF8): the request is fingerprinted,
// and so are the paths in it.
Result<void> validateRequestPath(std::string_view path, std::string_view what, std::string_view shape_error) {
  if (!shapedPath(path)) return Error::New(std::string(shape_error));
  return validatePathUTF8(what, path);
}

Result<void> validateDescriptionOverrideSource(const ReleaseWorkflowUploadDescriptionOverride& input) {
  const int sources = static_cast<int>(input.Inline.has_value()) + static_cast<int>(input.File.has_value()) +
                      static_cast<int>(input.URL.has_value());
  if (sources != 1) return Error::New("description override requires exactly one inline, file, or URL source");
  if (input.File) {
    TRY(validateRequestPath(*input.File, "description override file",
                            "description override file must be a non-blank path"));
  }
  // Fetched later on the user's behalf: a plain web address with a host and no credentials.
  if (input.URL && !validateOutsideURL(TrimSpace(*input.URL), "description override URL")) {
    return Error::New("description override URL must use http or https");
  }
  return Ok();
}

}  // namespace

Result<void> CreateReleaseWorkflowUploadRequest::Validate() const {
  if (HDRComparisonSelection) {
    TRY(HDRComparisonSelection->Validate(HDRAnalysis));
  } else if (HDRAnalysis) {
    TRY(HDRAnalysis->Normalize());
  }
  if (Authority && (IsBlank(Authority->WorkflowID.str()) || Authority->ExpectedRevision == 0)) {
    return Error::New("existing workflow authority requires an ID and revision");
  }
  if (IsBlank(Source.Path)) return Error::New("source path is required");
  TRY(validatePathUTF8("source path", TrimSpace(Source.Path)));
  if (!Unattended) return Error::New("unattended object is required");
  if (IsBlank(IdempotencyKey)) return Error::New("idempotency key is required");

  const ReleaseWorkflowUploadMode& mode = Execution.Mode;
  if (!mode.empty() && mode != ReleaseWorkflowUploadModeUpload && mode != ReleaseWorkflowUploadModeDebug) {
    return Errorf("unsupported upload execution mode {}", Quote(mode.str()));
  }
  if (Execution.RunLogLevel) {
    if (auto level = ParseLogLevel(*Execution.RunLogLevel); !level) {
      return Wrap(level.error(), "upload run log level");
    }
  }
  const ReleaseWorkflowPreparedReleaseMode& prepared = Execution.PreparedRelease;
  if (!prepared.empty() && prepared != ReleaseWorkflowPreparedReleaseAllow &&
      prepared != ReleaseWorkflowPreparedReleaseRequire) {
    return Errorf("unsupported prepared release policy {}", Quote(prepared.str()));
  }

  TRY(validateReleaseWorkflowUploadTrackerIDs(Trackers));

  if (Duplicates.CheckCount && *Duplicates.CheckCount != 1 && *Duplicates.CheckCount != 2) {
    return Error::New("duplicate check count must be one or two");
  }
  const ReleaseWorkflowDuplicateDisposition& disposition = Duplicates.OnEvidence;
  if (!disposition.empty() && disposition != ReleaseWorkflowDuplicateAsk &&
      disposition != ReleaseWorkflowDuplicateBlock && disposition != ReleaseWorkflowDuplicateUpload) {
    return Errorf("unsupported duplicate evidence disposition {}", Quote(disposition.str()));
  }

  const ReleaseWorkflowUploadScreenshots& screenshots = Media.Screenshots;
  if (screenshots.Count && *screenshots.Count < 0) return Error::New("screenshot count must not be negative");
  if (screenshots.CountIsDefault && !screenshots.Count) {
    return Error::New("default screenshot count origin requires a count");
  }
  if (screenshots.ComparisonPrimaryIndex &&
      (*screenshots.ComparisonPrimaryIndex < 1 ||
       *screenshots.ComparisonPrimaryIndex > static_cast<int64_t>(screenshots.ComparisonPaths.size()))) {
    return Error::New("comparison primary index must identify a supplied comparison path");
  }
  for (const std::string& path : screenshots.ComparisonPaths) {
    TRY(validateRequestPath(path, "comparison path", "comparison path must be a non-blank path"));
  }
  if (Media.DVDMenus.MaxItems && *Media.DVDMenus.MaxItems < 0) {
    return Error::New("DVD menu count must not be negative");
  }
  for (const std::string& path : Media.DVDMenus.MenuPaths) {
    TRY(validateRequestPath(path, "DVD menu path", "DVD menu path must be a non-blank path"));
  }

  for (const ReleaseWorkflowUploadDescriptionOverride& input : Descriptions.Overrides) {
    if (IsBlank(input.GroupKey)) return Error::New("description override group key is required");
    TRY(validateDescriptionOverrideSource(input));
  }

  if (Torrent.NoHash.value_or(false) && Torrent.Rehash.value_or(false)) {
    return Error::New("torrent noHash and rehash cannot both be true");
  }
  TRY(validateReleaseWorkflowUploadExternalIDs(Preparation.Facts.ExternalIDs));
  // The source lookup is fetched on the user's behalf, as from the preparation mapping.
  const std::optional<std::string>& lookup = Preparation.Facts.SourceLookup;
  if (lookup && !IsBlank(*lookup)) TRY(validateOutsideURL(TrimSpace(*lookup), "source lookup URL"));
  return Ok();
}

ReleaseWorkflowUploadMode CreateReleaseWorkflowUploadRequest::EffectiveMode() const {
  return Execution.Mode.empty() ? ReleaseWorkflowUploadModeUpload : Execution.Mode;
}

ReleaseWorkflowPreparedReleaseMode CreateReleaseWorkflowUploadRequest::EffectivePreparedRelease() const {
  return Execution.PreparedRelease.empty() ? ReleaseWorkflowPreparedReleaseAllow : Execution.PreparedRelease;
}

ReleaseWorkflowDuplicateDisposition CreateReleaseWorkflowUploadRequest::EffectiveDuplicateDisposition() const {
  if (!Duplicates.OnEvidence.empty()) return Duplicates.OnEvidence;
  const bool may_confirm = Unattended && Unattended->Confirm;
  return may_confirm ? ReleaseWorkflowDuplicateAsk : ReleaseWorkflowDuplicateBlock;
}

int64_t CreateReleaseWorkflowUploadRequest::DuplicateCheckCount() const {
  return Duplicates.CheckCount.value_or(1) == 2 ? 2 : 1;
}

Result<WorkflowFingerprint> CreateReleaseWorkflowUploadRequest::ComputeFingerprint() const {
  // The idempotency key is not part of the JSON form, so it never takes part.
  return CanonicalWorkflowFingerprint(*this);
}

}  // namespace strev::api
