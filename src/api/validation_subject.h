// The tracker validation subject: the view of a release for exactly one tracker, which a
// tracker's validation rules, evidence validators, questionnaires and previews read instead
// of the upload subject. It holds copies of the facts rules may read (so a rule cannot change
// the upload subject), the tracker's own questionnaire answers, description override and
// title-search evidence, and evidence records that say for each kind of fact whether it is
// complete, partial, unavailable or contradictory.
//
// JSON keys are the field names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/hdr_evidence.h"
#include "api/identity.h"
#include "api/language_facts.h"
#include "api/named_types.h"
#include "api/package_facts.h"
#include "api/screenshot_evidence.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// How far one kind of asset is present.
struct AssetEvidence {
  // Screenshots only: distinct final screenshots whose format is "png".
  int64_t LosslessCount = 0;
  // Screenshots only: distinct final screenshots whose format is "png" or "jpeg".
  int64_t InspectedFormatCount = 0;
  // "complete" when the asset kind was inspected, "unavailable" when not.
  MetadataEvidenceStatus Status;
  // Present in the required form.
  bool Ready = false;
  int64_t Count = 0;
  friend bool operator==(const AssetEvidence&, const AssetEvidence&) = default;
};
STREV_JSON_DECLARE(AssetEvidence);

// Status "complete" with the given readiness and count.
AssetEvidence completeAssetEvidence(bool ready, int64_t count);
// Status "unavailable", everything else zero.
AssetEvidence unavailableAssetEvidence();

struct AssetFacts {
  // Of the tracker's exact screenshot set (validationScreenshotFingerprint).
  WorkflowFingerprint ScreenshotFingerprint;
  // The hosted screenshot references usable by this tracker; absent without exact media.
  std::optional<std::vector<ScreenshotReference>> ScreenshotReferences;
  std::vector<HDRArtifactEvidence> HDRArtifacts;
  // Of the exact media assets; empty when there are none.
  WorkflowFingerprint EvidenceFingerprint;
  // "complete" when exact media assets exist, else "partial".
  MetadataEvidenceStatus Status;
  AssetEvidence DudivEdodJSON;
  AssetEvidence DudivEdodText;
  // Media reports of DVD title VOB sets.
  AssetEvidence DVDVOBDudivEdod;
  // Disc reports of Blu-ray playlists.
  AssetEvidence DiscTally;
  AssetEvidence NFO;
  AssetEvidence Screenshots;
  // Distinct hosted screenshots usable by this tracker.
  AssetEvidence HostedScreenshots;
  AssetEvidence DVDMenus;
  AssetEvidence HostedDVDMenus;
  friend bool operator==(const AssetFacts&, const AssetFacts&) = default;
};
STREV_JSON_DECLARE(AssetFacts);

struct AvailabilityFacts {
  // "partial" when providers were asked, else "unavailable".
  MetadataEvidenceStatus Status;
  std::vector<ProviderAvailabilityEvidence> Providers;
  friend bool operator==(const AvailabilityFacts&, const AvailabilityFacts&) = default;
};
STREV_JSON_DECLARE(AvailabilityFacts);

struct ProvenanceFacts {
  // "unavailable", "partial", "complete" or "contradictory".
  MetadataEvidenceStatus Status;
  std::string IdentitySourcePath;
  PreparedGeneration IdentityGeneration = 0;
  std::string MetadataSourcePath;
  PreparedGeneration MetadataGeneration = 0;
  IdentityProvenanceSet Identity;
  friend bool operator==(const ProvenanceFacts&, const ProvenanceFacts&) = default;
};
STREV_JSON_DECLARE(ProvenanceFacts);

struct TrackerValidationSubject {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerValidationSubject() = default;
  TrackerValidationSubject(const TrackerValidationSubject&);
  TrackerValidationSubject(TrackerValidationSubject&&) noexcept;
  TrackerValidationSubject& operator=(const TrackerValidationSubject&);
  TrackerValidationSubject& operator=(TrackerValidationSubject&&) noexcept;
  ~TrackerValidationSubject();

  // Rules check the source folder as it will be uploaded.
  bool CheckSourceFolder = false;
  std::optional<api::ImportedScreenshotEvidence> ImportedScreenshotEvidence;
  // Left empty by the constructor.
  std::string FinalizedUploadName;
  std::string VideoEncoder;
  api::TrackerTitleSearchEvidence TitleSearchEvidence;
  api::LanguageFacts LanguageFacts;
  // Trimmed and upper-cased.
  std::string Tracker;
  api::EffectiveMetadata EffectiveMetadata;
  ManualLanguageFacts ManualLanguages;
  bool HardcodedSubs = false;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::vector<SubtitleLanguageCoverage> HardcodedSubtitleCoverage;
  std::string SourcePath;
  std::string VideoPath;
  // The package inventory's files when an inventory was taken, else the subject's list.
  std::vector<std::string> FileList;
  int64_t SourceSize = 0;
  std::string DiscType;
  bool Scene = false;
  bool SceneNFOReady = false;
  bool SceneRenamed = false;
  std::string SceneRenamedReason;
  bool PersonalRelease = false;
  ReleaseInfo Release;
  std::string ReleaseName;
  std::string ReleaseNameNoTag;
  std::string Tag;
  ExternalIdentity Identity;
  SourceScopedMetadata ProviderMetadata;
  std::optional<std::vector<std::string>> AudioLanguages;
  std::optional<std::vector<std::string>> SubtitleLanguages;
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  bool MultipleEpisodes = false;
  std::string SeasonStr;
  std::string EpisodeStr;
  bool TVPack = false;
  std::string DailyEpisodeDate;
  bool AnimeKnown = false;
  bool Anime = false;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  DiscFacts Disc;
  std::string Type;
  std::string Source;
  std::string Container;
  std::string Audio;
  std::string Channels;
  bool HasCommentary = false;
  std::string Is3D;
  std::string BitDepth;
  std::string VideoCodec;
  std::string VideoEncode;
  bool HasEncodeSettings = false;
  api::HDRFacts HDRFacts;
  std::string HDR;
  std::string UHD;
  std::string Distributor;
  std::string Region;
  std::vector<ReleaseFeature> ReleaseFeatures;
  std::vector<EditionDisplayPart> EditionDisplay;
  std::string EditionSet;
  std::string Cut;
  std::string Presentation;
  std::string Edition;
  std::string Repack;
  bool WebDV = false;
  std::string Service;
  std::string ServiceLongName;
  int64_t StreamOptimized = 0;
  ReleaseAssessments Assessments;
  // This tracker's answers by question key; present and empty when there are none.
  std::map<std::string, std::string> QuestionnaireAnswers;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  std::string DescriptionOverride;
  bool DescriptionGroupsFinal = false;
  bool DudivEdodJSONReady = false;
  bool DudivEdodTextReady = false;
  bool DVDVOBDudivEdodReady = false;
  bool DiscTallyReady = false;
  // Of which prepared resources (reports, NFO) are ready; empty when it cannot be computed.
  WorkflowFingerprint PreparedResourceFingerprint;
  api::PackageFacts PackageFacts;
  api::MediaFileFacts MediaFileFacts;
  api::AssetFacts AssetFacts;
  api::AvailabilityFacts AvailabilityFacts;
  api::ProvenanceFacts ProvenanceFacts;
  friend bool operator==(const TrackerValidationSubject&, const TrackerValidationSubject&);
};
STREV_JSON_DECLARE(TrackerValidationSubject);

// The validation subject of one tracker (trimmed and upper-cased). The upload subject is not
// changed and the result shares nothing with it. Members that are deep copies go through
// the fact JSON form, so a subject holding a value that form cannot carry (a NaN or
// infinite number, a time outside years 0 to 9999) fails with "tracker validation subject:
// copy <member>: <cause>" (or "tracker validation subject: exact media: <cause>" for exact
// media that cannot be fingerprinted) rather than handing out a half-copied view.
//
// Questionnaire answers: the entry whose key equals the tracker id exactly, else the first
// key in byte order that equals it after trimming, ignoring letter case.
Result<TrackerValidationSubject> NewTrackerValidationSubject(std::string_view tracker, const UploadSubject& subject);

// The media reports of the DVD title VOB sets: with DVD items on the disc, complete evidence
// counting the distinct DVD items whose disc resource carries a VOB report, ready when every
// DVD item has one; without, by the subject's own VOB report text.
AssetEvidence preparedDVDVOBDudivEdodAssetEvidence(const UploadSubject& subject);

// The disc reports of a Blu-ray: with "BDMV" items, complete evidence counting reports that
// have a summary, ready when every item has reports and every report a summary; otherwise by
// the disc's own summary.
AssetEvidence discDiscTallyAssetEvidence(std::string_view disc_type, const DiscFacts& disc);

// The hosted screenshot references usable by `tracker`; absent for absent exact media.
std::optional<std::vector<ScreenshotReference>> validationScreenshotReferences(
    const std::optional<ExactMediaAssets>& exact_media, std::string_view tracker);

}  // namespace strev::api
