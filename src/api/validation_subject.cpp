#include "api/validation_subject.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "api/fingerprint.h"
#include "api/readiness.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(AssetEvidence,
                  STREV_JSON_FIELD(LosslessCount, "LosslessCount"),
                  STREV_JSON_FIELD(InspectedFormatCount, "InspectedFormatCount"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Ready, "Ready"),
                  STREV_JSON_FIELD(Count, "Count"))

STREV_JSON_RECORD(AssetFacts,
                  STREV_JSON_FIELD(ScreenshotFingerprint, "ScreenshotFingerprint"),
                  STREV_JSON_FIELD(ScreenshotReferences, "ScreenshotReferences"),
                  STREV_JSON_FIELD(HDRArtifacts, "HDRArtifacts"),
                  STREV_JSON_FIELD(EvidenceFingerprint, "EvidenceFingerprint"),
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(DudivEdodJSON, "DudivEdodJSON"),
                  STREV_JSON_FIELD(DudivEdodText, "DudivEdodText"),
                  STREV_JSON_FIELD(DVDVOBDudivEdod, "DVDVOBDudivEdod"),
                  STREV_JSON_FIELD(DiscTally, "DiscTally"),
                  STREV_JSON_FIELD(NFO, "NFO"),
                  STREV_JSON_FIELD(Screenshots, "Screenshots"),
                  STREV_JSON_FIELD(HostedScreenshots, "HostedScreenshots"),
                  STREV_JSON_FIELD(DVDMenus, "DVDMenus"),
                  STREV_JSON_FIELD(HostedDVDMenus, "HostedDVDMenus"))

STREV_JSON_RECORD(AvailabilityFacts,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(Providers, "Providers"))

STREV_JSON_RECORD(ProvenanceFacts,
                  STREV_JSON_FIELD(Status, "Status"),
                  STREV_JSON_FIELD(IdentitySourcePath, "IdentitySourcePath"),
                  STREV_JSON_FIELD(IdentityGeneration, "IdentityGeneration"),
                  STREV_JSON_FIELD(MetadataSourcePath, "MetadataSourcePath"),
                  STREV_JSON_FIELD(MetadataGeneration, "MetadataGeneration"),
                  STREV_JSON_FIELD(Identity, "Identity"))

STREV_JSON_RECORD(TrackerValidationSubject,
                  STREV_JSON_FIELD(CheckSourceFolder, "CheckSourceFolder"),
                  STREV_JSON_FIELD(ImportedScreenshotEvidence, "ImportedScreenshotEvidence", json::kOmitEmpty),
                  STREV_JSON_FIELD(FinalizedUploadName, "FinalizedUploadName"),
                  STREV_JSON_FIELD(VideoEncoder, "VideoEncoder"),
                  STREV_JSON_FIELD(TitleSearchEvidence, "TitleSearchEvidence"),
                  STREV_JSON_FIELD(LanguageFacts, "LanguageFacts"),
                  STREV_JSON_FIELD(Tracker, "Tracker"),
                  STREV_JSON_FIELD(EffectiveMetadata, "EffectiveMetadata"),
                  STREV_JSON_FIELD(ManualLanguages, "ManualLanguages"),
                  STREV_JSON_FIELD(HardcodedSubs, "HardcodedSubs"),
                  STREV_JSON_FIELD(HardcodedSubtitleLanguages, "HardcodedSubtitleLanguages"),
                  STREV_JSON_FIELD(HardcodedSubtitleCoverage, "HardcodedSubtitleCoverage"),
                  STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(VideoPath, "VideoPath"),
                  STREV_JSON_FIELD(FileList, "FileList"),
                  STREV_JSON_FIELD(SourceSize, "SourceSize"),
                  STREV_JSON_FIELD(DiscType, "DiscType"),
                  STREV_JSON_FIELD(Scene, "Scene"),
                  STREV_JSON_FIELD(SceneNFOReady, "SceneNFOReady"),
                  STREV_JSON_FIELD(SceneRenamed, "SceneRenamed"),
                  STREV_JSON_FIELD(SceneRenamedReason, "SceneRenamedReason"),
                  STREV_JSON_FIELD(PersonalRelease, "PersonalRelease"),
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(ReleaseName, "ReleaseName"),
                  STREV_JSON_FIELD(ReleaseNameNoTag, "ReleaseNameNoTag"),
                  STREV_JSON_FIELD(Tag, "Tag"),
                  STREV_JSON_FIELD(Identity, "Identity"),
                  STREV_JSON_FIELD(ProviderMetadata, "ProviderMetadata"),
                  STREV_JSON_FIELD(AudioLanguages, "AudioLanguages"),
                  STREV_JSON_FIELD(SubtitleLanguages, "SubtitleLanguages"),
                  STREV_JSON_FIELD(SeasonInt, "SeasonInt"),
                  STREV_JSON_FIELD(EpisodeInt, "EpisodeInt"),
                  STREV_JSON_FIELD(MultipleEpisodes, "MultipleEpisodes"),
                  STREV_JSON_FIELD(SeasonStr, "SeasonStr"),
                  STREV_JSON_FIELD(EpisodeStr, "EpisodeStr"),
                  STREV_JSON_FIELD(TVPack, "TVPack"),
                  STREV_JSON_FIELD(DailyEpisodeDate, "DailyEpisodeDate"),
                  STREV_JSON_FIELD(AnimeKnown, "AnimeKnown"),
                  STREV_JSON_FIELD(Anime, "Anime"),
                  STREV_JSON_FIELD(EpisodeTitle, "EpisodeTitle"),
                  STREV_JSON_FIELD(EpisodeOverview, "EpisodeOverview"),
                  STREV_JSON_FIELD(Disc, "Disc"),
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Source, "Source"),
                  STREV_JSON_FIELD(Container, "Container"),
                  STREV_JSON_FIELD(Audio, "Audio"),
                  STREV_JSON_FIELD(Channels, "Channels"),
                  STREV_JSON_FIELD(HasCommentary, "HasCommentary"),
                  STREV_JSON_FIELD(Is3D, "Is3D"),
                  STREV_JSON_FIELD(BitDepth, "BitDepth"),
                  STREV_JSON_FIELD(VideoCodec, "VideoCodec"),
                  STREV_JSON_FIELD(VideoEncode, "VideoEncode"),
                  STREV_JSON_FIELD(HasEncodeSettings, "HasEncodeSettings"),
                  STREV_JSON_FIELD(HDRFacts, "HDRFacts"),
                  STREV_JSON_FIELD(HDR, "HDR"),
                  STREV_JSON_FIELD(UHD, "UHD"),
                  STREV_JSON_FIELD(Distributor, "Distributor"),
                  STREV_JSON_FIELD(Region, "Region"),
                  STREV_JSON_FIELD(ReleaseFeatures, "ReleaseFeatures"),
                  STREV_JSON_FIELD(EditionDisplay, "EditionDisplay"),
                  STREV_JSON_FIELD(EditionSet, "EditionSet"),
                  STREV_JSON_FIELD(Cut, "Cut"),
                  STREV_JSON_FIELD(Presentation, "Presentation"),
                  STREV_JSON_FIELD(Edition, "Edition"),
                  STREV_JSON_FIELD(Repack, "Repack"),
                  STREV_JSON_FIELD(WebDV, "WebDV"),
                  STREV_JSON_FIELD(Service, "Service"),
                  STREV_JSON_FIELD(ServiceLongName, "ServiceLongName"),
                  STREV_JSON_FIELD(StreamOptimized, "StreamOptimized"),
                  STREV_JSON_FIELD(Assessments, "Assessments"),
                  STREV_JSON_FIELD(QuestionnaireAnswers, "QuestionnaireAnswers"),
                  STREV_JSON_FIELD(TrackerConfigOverrides, "TrackerConfigOverrides"),
                  STREV_JSON_FIELD(TrackerSiteOverrides, "TrackerSiteOverrides"),
                  STREV_JSON_FIELD(ReleaseNameOverrides, "ReleaseNameOverrides"),
                  STREV_JSON_FIELD(DescriptionOverride, "DescriptionOverride"),
                  STREV_JSON_FIELD(DescriptionGroupsFinal, "DescriptionGroupsFinal"),
                  STREV_JSON_FIELD(DudivEdodJSONReady, "DudivEdodJSONReady"),
                  STREV_JSON_FIELD(DudivEdodTextReady, "DudivEdodTextReady"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodReady, "DVDVOBDudivEdodReady"),
                  STREV_JSON_FIELD(DiscTallyReady, "DiscTallyReady"),
                  STREV_JSON_FIELD(PreparedResourceFingerprint, "PreparedResourceFingerprint"),
                  STREV_JSON_FIELD(PackageFacts, "PackageFacts"),
                  STREV_JSON_FIELD(MediaFileFacts, "MediaFileFacts"),
                  STREV_JSON_FIELD(AssetFacts, "AssetFacts"),
                  STREV_JSON_FIELD(AvailabilityFacts, "AvailabilityFacts"),
                  STREV_JSON_FIELD(ProvenanceFacts, "ProvenanceFacts"))

namespace {

// Which prepared resources are ready, as fingerprinted into PreparedResourceFingerprint.
struct preparedResourceState {
  bool DudivEdodJSON = false;
  bool DudivEdodText = false;
  bool DVDVOBDudivEdodReady = false;
  int64_t DVDVOBDudivEdodCount = 0;
  bool DiscTallyReady = false;
  int64_t DiscTallyCount = 0;
  bool SceneNFO = false;
};
STREV_JSON_RECORD(preparedResourceState,
                  STREV_JSON_FIELD(DudivEdodJSON, "DudivEdodJSON"),
                  STREV_JSON_FIELD(DudivEdodText, "DudivEdodText"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodReady, "DVDVOBDudivEdodReady"),
                  STREV_JSON_FIELD(DVDVOBDudivEdodCount, "DVDVOBDudivEdodCount"),
                  STREV_JSON_FIELD(DiscTallyReady, "DiscTallyReady"),
                  STREV_JSON_FIELD(DiscTallyCount, "DiscTallyCount"),
                  STREV_JSON_FIELD(SceneNFO, "SceneNFO"))

// A deep copy through the fact JSON form; a value that form cannot carry is reported.
template <class T>
Result<void> deepCopy(const T& from, T& to, std::string_view member) {
  auto copy = clonePreparedValue(from);
  if (!copy) return Wrapf(copy.error(), "tracker validation subject: copy {}", member);
  to = std::move(*copy);
  return Ok();
}

AssetEvidence presenceEvidence(std::string_view path) {
  const bool ready = !IsBlank(path);
  return completeAssetEvidence(ready, ready ? 1 : 0);
}

// Distinct trimmed final screenshot paths, each with its format ("" when the same path came
// with different formats).
AssetEvidence validationScreenshotEvidence(const std::vector<ScreenshotImage>& images) {
  std::map<std::string, std::string> formats;
  for (const ScreenshotImage& image : images) {
    if (image.Purpose != ScreenshotPurposeFinal) continue;
    const std::string path(TrimSpace(image.Path));
    if (path.empty()) continue;
    auto [it, inserted] = formats.emplace(path, image.Format);
    if (!inserted && it->second != image.Format) it->second.clear();
  }
  AssetEvidence evidence = completeAssetEvidence(!formats.empty(), static_cast<int64_t>(formats.size()));
  for (const auto& [path, format] : formats) {
    if (format == "png") ++evidence.LosslessCount;
    if (format == "png" || format == "jpeg") ++evidence.InspectedFormatCount;
  }
  return evidence;
}

int64_t countValidationImageLinks(const std::vector<UploadedImageLink>& links) {
  std::set<std::string> paths;
  for (const UploadedImageLink& link : links) {
    if (IsBlank(link.ImgURL) && IsBlank(link.RawURL) && IsBlank(link.WebURL)) continue;
    const std::string path(TrimSpace(link.ImagePath));
    if (!path.empty()) paths.insert(path);
  }
  return static_cast<int64_t>(paths.size());
}

AssetEvidence linkEvidence(const std::optional<std::vector<UploadedImageLink>>& links) {
  const int64_t count = links ? countValidationImageLinks(*links) : 0;
  return completeAssetEvidence(count > 0, count);
}

Result<AssetFacts> deriveValidationAssetFacts(const UploadSubject& subject, const AssetEvidence& dvd_vob,
                                              const AssetEvidence& disc_tally) {
  AssetFacts facts;
  facts.Status = MetadataEvidencePartial;
  facts.DudivEdodJSON = presenceEvidence(subject.DudivEdodJSONPath);
  facts.DudivEdodText = presenceEvidence(subject.DudivEdodTextPath);
  facts.NFO = presenceEvidence(subject.SceneNFOPath);
  facts.DVDVOBDudivEdod = dvd_vob;
  facts.DiscTally = disc_tally;
  facts.Screenshots = unavailableAssetEvidence();
  facts.HostedScreenshots = unavailableAssetEvidence();
  facts.DVDMenus = unavailableAssetEvidence();
  facts.HostedDVDMenus = unavailableAssetEvidence();
  if (!subject.ExactMedia) return facts;

  const ExactMediaAssets& media = *subject.ExactMedia;
  // Exact media that cannot be fingerprinted (a NaN timestamp, a time outside years 0 to
  // 9999) would leave every such subject with the same empty fingerprint.
  auto fingerprint = CanonicalWorkflowFingerprint(media);
  if (!fingerprint) return Wrap(fingerprint.error(), "tracker validation subject: exact media");
  facts.EvidenceFingerprint = *fingerprint;
  facts.Status = MetadataEvidenceComplete;
  facts.Screenshots = validationScreenshotEvidence(media.Screenshots.value_or(std::vector<ScreenshotImage>{}));
  facts.HostedScreenshots = linkEvidence(media.ScreenshotUploads);
  int64_t menus = 0;
  if (media.DVDMenus) {
    for (const DVDMenuCaptureImage& menu : *media.DVDMenus) {
      if (menu.ScreenshotImage.Purpose == ScreenshotPurposeMenu && !IsBlank(menu.ScreenshotImage.Path)) ++menus;
    }
  }
  facts.DVDMenus = completeAssetEvidence(menus > 0, menus);
  facts.HostedDVDMenus = linkEvidence(media.DVDMenuUploads);
  return facts;
}

AvailabilityFacts deriveValidationAvailabilityFacts(const SourceScopedMetadata& metadata) {
  AvailabilityFacts facts;
  facts.Providers = metadata.ProviderAvailability;
  facts.Status = facts.Providers.empty() ? MetadataEvidenceUnavailable : MetadataEvidencePartial;
  return facts;
}

// A path cleaned lexically: "." and ".." resolved, repeated and trailing separators dropped.
std::string cleanLocalPath(std::string_view path) {
  std::string cleaned = std::filesystem::path(std::string(path)).lexically_normal().generic_string();
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned.empty() ? std::string(".") : cleaned;
}

bool validationLocalPathsEqual(std::string_view a, std::string_view b) {
  return EqualFold(cleanLocalPath(a), cleanLocalPath(b));
}

bool validationIdentityProvenanceValueKnown(const IdentityProvenance& provenance) {
  return !provenance.empty() && provenance != IdentityProvenanceUnknown;
}

bool validationIdentityProvenanceKnown(const ExternalIdentity& identity) {
  if (!TrimSpace(identity.SourcePath).empty() || identity.Generation != 0) return true;
  const IdentityProvenanceSet& p = identity.Provenance;
  for (const IdentityProvenance* value : {&p.TMDB, &p.IMDB, &p.TVDB, &p.TVmaze, &p.MAL, &p.Category}) {
    if (validationIdentityProvenanceValueKnown(*value)) return true;
  }
  return false;
}

ProvenanceFacts deriveValidationProvenanceFacts(const ExternalIdentity& identity,
                                                const SourceScopedMetadata& metadata) {
  ProvenanceFacts facts;
  facts.IdentitySourcePath = std::string(TrimSpace(identity.SourcePath));
  facts.IdentityGeneration = identity.Generation;
  facts.MetadataSourcePath = std::string(TrimSpace(metadata.SourcePath));
  facts.MetadataGeneration = metadata.Generation;
  facts.Identity = identity.Provenance;
  facts.Status = MetadataEvidenceUnavailable;
  const bool identity_known = validationIdentityProvenanceKnown(identity);
  const bool metadata_known = !facts.MetadataSourcePath.empty() || facts.MetadataGeneration != 0;
  if (!identity_known && !metadata_known) return facts;
  facts.Status = MetadataEvidencePartial;
  if (!identity_known || !metadata_known) return facts;
  const bool both_paths = !facts.IdentitySourcePath.empty() && !facts.MetadataSourcePath.empty();
  const bool both_generations = facts.IdentityGeneration != 0 && facts.MetadataGeneration != 0;
  if ((both_paths && !validationLocalPathsEqual(facts.IdentitySourcePath, facts.MetadataSourcePath)) ||
      (both_generations && facts.IdentityGeneration != facts.MetadataGeneration)) {
    facts.Status = MetadataEvidenceContradictory;
  } else if (both_paths && both_generations) {
    facts.Status = MetadataEvidenceComplete;
  }
  return facts;
}

// The answers stored for the tracker: an exact key wins; otherwise the first key in byte
// order that names the tracker once trimmed, ignoring letter case.
std::map<std::string, std::string> trackerQuestionnaireAnswers(
    const std::map<std::string, std::map<std::string, std::string>>& all, const std::string& tracker) {
  if (auto exact = all.find(tracker); exact != all.end()) return exact->second;
  for (const auto& [key, answers] : all) {
    if (EqualFold(TrimSpace(key), tracker)) return answers;
  }
  return {};
}

}  // namespace

AssetEvidence completeAssetEvidence(bool ready, int64_t count) {
  AssetEvidence evidence;
  evidence.Status = MetadataEvidenceComplete;
  evidence.Ready = ready;
  evidence.Count = count;
  return evidence;
}

AssetEvidence unavailableAssetEvidence() {
  AssetEvidence evidence;
  evidence.Status = MetadataEvidenceUnavailable;
  return evidence;
}

AssetEvidence discDiscTallyAssetEvidence(std::string_view disc_type, const DiscFacts& disc) {
  if (EqualFold(TrimSpace(disc_type), "BDMV") && !disc.Items.empty()) {
    int64_t reports = 0;
    int64_t summarised = 0;
    bool every_item_reported = true;
    for (const DiscItemFacts& item : disc.Items) {
      if (item.Reports.empty()) every_item_reported = false;
      for (const DiscReportFacts& report : item.Reports) {
        ++reports;
        if (!IsBlank(report.Summary)) ++summarised;
      }
    }
    return completeAssetEvidence(every_item_reported && reports > 0 && summarised == reports, summarised);
  }
  return presenceEvidence(disc.Summary);
}

AssetEvidence preparedDVDVOBDudivEdodAssetEvidence(const UploadSubject& subject) {
  std::set<std::string> dvd_ids;
  int64_t dvd_items = 0;
  for (const DiscItemFacts& item : subject.Disc.Items) {
    if (!EqualFold(TrimSpace(item.Type), "DVD")) continue;
    dvd_ids.insert(item.ID);
    ++dvd_items;
  }
  if (dvd_items == 0) return presenceEvidence(subject.DVDVOBDudivEdodText);
  std::set<std::string> reported;
  for (const DiscEvidenceResource& resource : subject.Discs) {
    if (dvd_ids.contains(resource.ID) && !IsBlank(resource.DVDVOBDudivEdodText)) reported.insert(resource.ID);
  }
  const auto count = static_cast<int64_t>(reported.size());
  return completeAssetEvidence(count == dvd_items, count);
}

std::optional<std::vector<ScreenshotReference>> validationScreenshotReferences(
    const std::optional<ExactMediaAssets>& exact_media, std::string_view tracker) {
  if (!exact_media) return std::nullopt;
  std::vector<ScreenshotReference> references;
  std::map<std::string, WorkflowFingerprint> ids;
  if (exact_media->Screenshots) {
    int64_t ordinal = 0;
    for (const ScreenshotImage& image : *exact_media->Screenshots) {
      if (image.Purpose != ScreenshotPurposeFinal) continue;
      const std::string path(TrimSpace(image.Path));
      if (path.empty() || ids.contains(path)) continue;
      // An ordinal always encodes, so its fingerprint cannot fail.
      ids.emplace(path, CanonicalWorkflowFingerprint(ordinal).value_or(WorkflowFingerprint()));
      ++ordinal;
    }
  }
  if (!exact_media->ScreenshotUploads) return references;
  for (const UploadedImageLink& link : *exact_media->ScreenshotUploads) {
    if (!screenshotScopeAppliesTo(normalizeScreenshotUsageScope(link.UsageScope), tracker)) continue;
    const auto id = ids.find(std::string(TrimSpace(link.ImagePath)));
    if (id == ids.end()) continue;
    if (IsBlank(link.RawURL) && IsBlank(link.ImgURL) && IsBlank(link.WebURL)) continue;
    ScreenshotReference reference{id->second, std::string(TrimSpace(link.RawURL)),
                                  std::string(TrimSpace(link.ImgURL)), std::string(TrimSpace(link.WebURL))};
    if (std::find(references.begin(), references.end(), reference) == references.end()) {
      references.push_back(std::move(reference));
    }
  }
  return references;
}

Result<TrackerValidationSubject> NewTrackerValidationSubject(std::string_view tracker, const UploadSubject& subject) {
  TrackerValidationSubject out;
  out.Tracker = normalizeTrackerID(tracker).str();
  const std::string& id = out.Tracker;

  out.QuestionnaireAnswers = trackerQuestionnaireAnswers(subject.TrackerQuestionnaireAnswers, id);
  std::tie(out.DescriptionOverride, out.DescriptionGroupsFinal) = subject.TrackerDescriptionOverride(id);

  const AssetEvidence disc_tally = discDiscTallyAssetEvidence(subject.DiscType, subject.Disc);
  const AssetEvidence dvd_vob = preparedDVDVOBDudivEdodAssetEvidence(subject);
  const preparedResourceState resources{!IsBlank(subject.DudivEdodJSONPath), !IsBlank(subject.DudivEdodTextPath),
                                        dvd_vob.Ready,   dvd_vob.Count,
                                        disc_tally.Ready, disc_tally.Count,
                                        !IsBlank(subject.SceneNFOPath)};
  if (auto fingerprint = CanonicalWorkflowFingerprint(resources)) out.PreparedResourceFingerprint = *fingerprint;

  out.FileList = subject.PackageInventory.Status.empty() ? subject.FileList : subject.PackageInventory.Files;
  out.PackageFacts = deriveValidationPackageFacts(subject.SourcePath, out.FileList, subject.PackageInventory.Status,
                                                  subject.PackageInventory.Scope);

  ValidationMediaFileInput media_input;
  media_input.Resolved = subject.MediaFileFacts;
  media_input.VideoPath = subject.VideoPath;
  media_input.FileList = subject.FileList;
  media_input.Container = subject.Container;
  media_input.Source = subject.Source;
  media_input.Resolution = subject.Release.Resolution;
  media_input.VideoCodec = subject.VideoCodec;
  media_input.VideoEncode = subject.VideoEncode;
  media_input.BitDepth = subject.BitDepth;
  media_input.AudioLanguages = subject.AudioLanguages.value_or(std::vector<std::string>{});
  media_input.SubtitleLanguages = subject.SubtitleLanguages.value_or(std::vector<std::string>{});
  media_input.OriginalLanguage = validationOriginalLanguage(subject.ProviderMetadata);
  media_input.VideoEncoder = subject.VideoEncoder;
  TRY(deepCopy(subject.HDRFacts, media_input.HDR, "HDR facts"));
  media_input.HasEncodeSettings = subject.HasEncodeSettings;
  media_input.EncodeSettings = subject.Assessments.DudivEdodEncodeSettings;
  out.MediaFileFacts = deriveValidationMediaFileFacts(media_input, out.PackageFacts.MediaFileCount);

  out.AssetFacts = TRY(deriveValidationAssetFacts(subject, dvd_vob, disc_tally));
  out.AssetFacts.HDRArtifacts = subject.HDRArtifactEvidence(id);
  out.AssetFacts.ScreenshotFingerprint = validationScreenshotFingerprint(subject.ExactMedia, id);
  out.AssetFacts.ScreenshotReferences = validationScreenshotReferences(subject.ExactMedia, id);
  if (subject.ExactMedia) {
    const auto& references = out.AssetFacts.ScreenshotReferences.value_or(std::vector<ScreenshotReference>{});
    const int64_t distinct = CountDistinctScreenshotReferences(references, references);
    out.AssetFacts.HostedScreenshots = completeAssetEvidence(distinct > 0, distinct);
  }
  out.AvailabilityFacts = deriveValidationAvailabilityFacts(subject.ProviderMetadata);
  out.ProvenanceFacts = deriveValidationProvenanceFacts(subject.Identity, subject.ProviderMetadata);
  out.ImportedScreenshotEvidence = subject.CurrentImportedScreenshotEvidence();
  if (auto it = subject.TrackerTitleSearchEvidence.find(id); it != subject.TrackerTitleSearchEvidence.end()) {
    out.TitleSearchEvidence = it->second;
  }

  out.CheckSourceFolder = subject.Options.KeepFolder;
  out.VideoEncoder = subject.VideoEncoder;
  out.LanguageFacts = subject.LanguageFacts.Clone();
  TRY(deepCopy(subject.EffectiveMetadata, out.EffectiveMetadata, "effective metadata"));
  TRY(deepCopy(subject.ManualLanguages, out.ManualLanguages, "manual languages"));
  out.HardcodedSubs = subject.HardcodedSubs;
  out.HardcodedSubtitleLanguages = subject.HardcodedSubtitleLanguages;
  out.HardcodedSubtitleCoverage = subject.HardcodedSubtitleCoverage;
  out.SourcePath = subject.SourcePath;
  out.VideoPath = subject.VideoPath;
  out.SourceSize = subject.SourceSize;
  out.DiscType = subject.DiscType;
  out.Scene = subject.Scene;
  out.SceneNFOReady = !IsBlank(subject.SceneNFOPath);
  out.SceneRenamed = subject.SceneRenamed;
  out.SceneRenamedReason = subject.SceneRenamedReason;
  out.PersonalRelease = subject.PersonalRelease;
  TRY(deepCopy(subject.Release, out.Release, "release"));
  out.ReleaseName = subject.ReleaseName;
  out.ReleaseNameNoTag = subject.ReleaseNameNoTag;
  out.Tag = subject.Tag;
  TRY(deepCopy(subject.Identity, out.Identity, "identity"));
  TRY(deepCopy(subject.ProviderMetadata, out.ProviderMetadata, "provider metadata"));
  out.AudioLanguages = subject.AudioLanguages;
  out.SubtitleLanguages = subject.SubtitleLanguages;
  out.SeasonInt = subject.SeasonInt;
  out.EpisodeInt = subject.EpisodeInt;
  out.MultipleEpisodes = subject.MultipleEpisodes;
  out.SeasonStr = subject.SeasonStr;
  out.EpisodeStr = subject.EpisodeStr;
  out.TVPack = subject.TVPack;
  out.DailyEpisodeDate = subject.DailyEpisodeDate;
  out.AnimeKnown = subject.AnimeKnown;
  out.Anime = subject.Anime;
  out.EpisodeTitle = subject.EpisodeTitle;
  out.EpisodeOverview = subject.EpisodeOverview;
  TRY(deepCopy(subject.Disc, out.Disc, "disc"));
  out.Type = subject.Type;
  out.Source = subject.Source;
  out.Container = subject.Container;
  out.Audio = subject.Audio;
  out.Channels = subject.Channels;
  out.HasCommentary = subject.HasCommentary;
  out.Is3D = subject.Is3D;
  out.BitDepth = subject.BitDepth;
  out.VideoCodec = subject.VideoCodec;
  out.VideoEncode = subject.VideoEncode;
  out.HasEncodeSettings = subject.HasEncodeSettings;
  TRY(deepCopy(subject.HDRFacts, out.HDRFacts, "HDR facts"));
  out.HDR = subject.HDR;
  out.UHD = subject.UHD;
  out.Distributor = subject.Distributor;
  out.Region = subject.Region;
  out.ReleaseFeatures = subject.ReleaseFeatures;
  out.EditionDisplay = subject.EditionDisplay;
  out.EditionSet = subject.EditionSet;
  out.Cut = subject.Cut;
  out.Presentation = subject.Presentation;
  out.Edition = subject.Edition;
  out.Repack = subject.Repack;
  out.WebDV = subject.WebDV;
  out.Service = subject.Service;
  out.ServiceLongName = subject.ServiceLongName;
  out.StreamOptimized = subject.StreamOptimized;
  TRY(deepCopy(subject.Assessments, out.Assessments, "assessments"));
  TRY(deepCopy(subject.TrackerConfigOverrides, out.TrackerConfigOverrides, "tracker config overrides"));
  TRY(deepCopy(subject.TrackerSiteOverrides, out.TrackerSiteOverrides, "tracker site overrides"));
  TRY(deepCopy(subject.ReleaseNameOverrides, out.ReleaseNameOverrides, "release name overrides"));
  out.DudivEdodJSONReady = resources.DudivEdodJSON;
  out.DudivEdodTextReady = resources.DudivEdodText;
  out.DVDVOBDudivEdodReady = dvd_vob.Ready;
  out.DiscTallyReady = disc_tally.Ready;
  return out;
}

}  // namespace strev::api

namespace strev::api {

TrackerValidationSubject::TrackerValidationSubject(const TrackerValidationSubject&) = default;
TrackerValidationSubject::TrackerValidationSubject(TrackerValidationSubject&&) noexcept = default;
TrackerValidationSubject& TrackerValidationSubject::operator=(const TrackerValidationSubject&) = default;
TrackerValidationSubject& TrackerValidationSubject::operator=(TrackerValidationSubject&&) noexcept = default;
TrackerValidationSubject::~TrackerValidationSubject() = default;
bool operator==(const TrackerValidationSubject&, const TrackerValidationSubject&) = default;

}  // namespace strev::api
