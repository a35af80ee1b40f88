// The upload subject: the per-upload projection of one published prepared generation that
// all tracker code, description builders, duplicate checks, image hosting, torrent creation
// and client injection read, together with the user's per-run choices. The prepared-release
// module resolves it from an `UploadSubjectInput`; workflow stages fill the members it
// leaves empty. Narrower subjects are built from it (api/validation_subject.h,
// api/stage_subjects.h).
//
// The file-extension tables and name patterns that tracker validation reads are those of
// api/package_facts.h (isValidationVideoExtension, matchesArchivePartPattern,
// DetectedFileSeason, episodeTokenNumbers); they are fixed before first use.
//
// Records are written with their field names as JSON keys; members marked "not serialised"
// are never written and do not survive a copy through JSON.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/content_identity.h"
#include "api/corrections.h"
#include "api/dupes.h"
#include "api/hdr_evidence.h"
#include "api/identity.h"
#include "api/language_facts.h"
#include "api/media_assets.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/naming_rules.h"
#include "api/overrides.h"
#include "api/package_facts.h"
#include "api/preflight.h"
#include "api/preparation_input.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/readiness.h"
#include "api/references.h"
#include "api/release_name.h"
#include "api/source_facts.h"
#include "api/upload_options.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// A .torrent file of one tracker.
struct TorrentArtifact {
  std::string Path;
  std::string InfoHash;
  // SHA-256 of the file.
  std::string ContentSHA256;
  friend bool operator==(const TorrentArtifact&, const TorrentArtifact&) = default;
};
STREV_JSON_DECLARE(TorrentArtifact);

// A torrent registered on a tracker.
struct UploadedTorrent {
  std::string Tracker;
  std::string TorrentID;
  std::string DownloadURL;
  std::string TorrentURL;
  std::string TorrentPath;
  friend bool operator==(const UploadedTorrent&, const UploadedTorrent&) = default;
};
STREV_JSON_DECLARE(UploadedTorrent);

// A .torrent exported from a torrent client that may be reused for the source.
struct ClientTorrentCandidate {
  std::string Path;
  std::string InfoHash;
  std::string ContentSHA256;
  friend bool operator==(const ClientTorrentCandidate&, const ClientTorrentCandidate&) = default;
};
STREV_JSON_DECLARE(ClientTorrentCandidate);

// What an earlier upload on a tracker says about the source.
struct TrackerMetadata {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  TrackerMetadata() = default;
  TrackerMetadata(const TrackerMetadata&);
  TrackerMetadata(TrackerMetadata&&) noexcept;
  TrackerMetadata& operator=(const TrackerMetadata&);
  TrackerMetadata& operator=(TrackerMetadata&&) noexcept;
  ~TrackerMetadata();

  // Not serialised.
  std::optional<api::ImportedScreenshotEvidence> ImportedScreenshotEvidence;
  std::string SourcePath;
  std::string Tracker;
  std::string TrackerID;
  std::string TorrentURL;
  std::string InfoHash;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t MALID = 0;
  api::Category Category;
  std::string Description;
  std::vector<std::string> ImageURLs;
  // Preview address per image address.
  std::map<std::string, std::string> ImagePreviews;
  std::string Filename;
  bool Matched = false;
  Time UpdatedAt;
  friend bool operator==(const TrackerMetadata&, const TrackerMetadata&);
};
STREV_JSON_DECLARE(TrackerMetadata);

// What the prepared-release module needs to resolve an upload subject.
struct UploadSubjectInput {
  // Not serialised.
  std::map<std::string, StaffUploadToken> StaffUploadTokens;
  ReleaseRef Release;
  std::vector<std::string> Trackers;
  // The duplicate settings and tracker id overrides are not read when the subject is
  // resolved; they travel on to the duplicate check.
  std::vector<std::string> IgnoreDupesFor;
  bool SkipDuplicateCheck = false;
  bool SkipDuplicateAsActual = false;
  bool DoubleDuplicateCheck = false;
  // Per tracker, answers by question key.
  std::map<std::string, std::map<std::string, std::string>> QuestionnaireAnswers;
  std::map<std::string, std::string> TrackerIDOverrides;
  std::vector<DescriptionBuilderGroup> DescriptionGroups;
  std::string DescriptionOverride;
  bool DescriptionGroupsFinal = false;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  // Client, screenshot and torrent settings of the run; not read when the subject is
  // resolved.
  api::ClientOverrides ClientOverrides;
  api::ImageHostOverrides ImageHostOverrides;
  api::ScreenshotOverrides ScreenshotOverrides;
  api::TorrentOverrides TorrentOverrides;
  // Copied into the subject, except KeepFolder (the subject's comes from the preparation).
  UploadOptions Options;
  friend bool operator==(const UploadSubjectInput&, const UploadSubjectInput&) = default;
};
STREV_JSON_DECLARE(UploadSubjectInput);

// The facts of one upload. Tracker-keyed maps are keyed by the tracker id as the writer
// gave it unless noted; readers match keys as each method says.
struct UploadSubject {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  UploadSubject() = default;
  UploadSubject(const UploadSubject&);
  UploadSubject(UploadSubject&&) noexcept;
  UploadSubject& operator=(const UploadSubject&);
  UploadSubject& operator=(UploadSubject&&) noexcept;
  ~UploadSubject();

  // The user's confirmation that a release detected as modified may go on; absent while
  // undecided. Not serialised.
  std::optional<bool> ModifiedReleaseDecision;
  // Trackers for which imported screenshot references are not reused. Not serialised.
  std::map<std::string, bool> SuppressImportedScreenshotReferences;
  // Duplicate candidates the user reviewed. Not serialised.
  std::map<std::string, std::vector<DupeMatchProjection>> TrackerDuplicateReviewCandidates;
  // HDR artifacts chosen for each tracker's description. Not serialised.
  std::map<std::string, std::vector<api::HDRArtifactEvidence>> TrackerHDRArtifacts;
  std::string VideoEncoder;
  api::MediaFileFacts MediaFileFacts;
  // Not serialised.
  std::map<std::string, StaffUploadToken> StaffUploadTokens;
  // Keys are upper-case tracker ids.
  std::map<std::string, api::TrackerTitleSearchEvidence> TrackerTitleSearchEvidence;
  api::LanguageFacts LanguageFacts;
  // Not serialised.
  SourceContentIdentity SourceIdentity;
  // Not serialised.
  api::SourceManifest SourceManifest;
  // Not serialised.
  api::SubmissionContentIdentity SubmissionContentIdentity;
  api::EffectiveMetadata EffectiveMetadata;
  ManualLanguageFacts ManualLanguages;
  bool HardcodedSubs = false;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::vector<SubtitleLanguageCoverage> HardcodedSubtitleCoverage;
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::vector<std::string> Paths;
  // "BDMV" for a Blu-ray, "DVD" for a DVD.
  std::string DiscType;
  std::string VideoPath;
  std::vector<std::string> FileList;
  api::PackageInventory PackageInventory;
  bool KeepFolder = false;
  int64_t SourceSize = 0;
  std::string DudivEdodJSONPath;
  std::string DudivEdodTextPath;
  std::string DVDVOBDudivEdodText;
  bool Scene = false;
  std::string SceneName;
  std::string SceneNFOPath;
  bool SceneRenamed = false;
  std::string SceneRenamedReason;
  std::vector<DescriptionBuilderGroup> DescriptionGroups;
  bool DescriptionGroupsFinal = false;
  std::vector<std::string> Trackers;
  UploadOptions Options;
  std::vector<std::string> TrackersRemove;
  std::vector<std::string> MatchedTrackers;
  std::string Tag;
  ReleaseInfo Release;
  // Description text for every tracker that no group serves.
  std::string DescriptionOverride;
  api::TrackerConfigOverrides TrackerConfigOverrides;
  api::TrackerSiteOverrides TrackerSiteOverrides;
  api::ImageHostOverrides ImageHostOverrides;
  std::string DescriptionTemplate;
  bool PersonalRelease = false;
  std::optional<bool> PersonalReleaseOverride;
  std::string InfoHash;
  std::map<std::string, std::string> TrackerIDs;
  std::vector<TrackerMetadata> TrackerData;
  std::vector<UploadedTorrent> CrossSeedTorrents;
  std::string ClientTorrentPath;
  // Not serialised.
  std::vector<ClientTorrentCandidate> ClientTorrentCandidates;
  // Not serialised.
  api::ClientSearchPolicy ClientSearchPolicy;
  // Not serialised.
  bool ClientSearchPerformed = false;
  bool ClientTorrentDataVerified = false;
  std::string TorrentPath;
  // Not serialised.
  std::map<std::string, TorrentArtifact> TrackerTorrentArtifacts;
  std::string ArrReleaseGroup;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  ReleaseNamePresentation NamePresentation;
  std::optional<ReleaseNameDocument> GeneratedName;
  // Per tracker, answers by question key.
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  // Canonical season and episode; 0 when unknown.
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  bool MultipleEpisodes = false;
  api::EpisodeCoverage EpisodeCoverage;
  std::string SeasonStr;
  std::string EpisodeStr;
  std::string TVDBAiredDate;
  std::string TVDBAirsTime;
  std::string TVDBAirsTimezone;
  bool TVPack = false;
  std::string DailyEpisodeDate;
  bool AnimeKnown = false;
  bool Anime = false;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  std::vector<PlaylistInfo> SelectedBDMVPlaylists;
  ExternalIdentity Identity;
  SourceScopedMetadata ProviderMetadata;
  DiscFacts Disc;
  std::vector<DiscEvidenceResource> Discs;
  std::optional<std::vector<std::string>> AudioLanguages;
  std::optional<std::vector<std::string>> SubtitleLanguages;
  std::string Container;
  std::string Audio;
  std::string Channels;
  bool HasCommentary = false;
  // The 3D value; empty for 2D.
  std::string Is3D;
  std::string Source;
  std::string Type;
  std::string UHD;
  std::string HDR;
  api::HDRFacts HDRFacts;
  std::string Distributor;
  std::string Region;
  std::string VideoCodec;
  std::string VideoEncode;
  bool HasEncodeSettings = false;
  std::string BitDepth;
  std::vector<ReleaseFeature> ReleaseFeatures;
  std::vector<EditionDisplayPart> EditionDisplay;
  std::string EditionSet;
  std::string Cut;
  std::string Presentation;
  std::string Edition;
  std::string Repack;
  bool WebDV = false;
  ReleaseAssessments Assessments;
  int64_t StreamOptimized = 0;
  std::string Service;
  std::string ServiceLongName;
  std::string Filename;
  std::string ReleaseName;
  std::string ReleaseNameNoTag;
  std::string ReleaseNameClean;
  std::string AlternateTitle;
  GeneratedReleaseNameVariants GeneratedReleaseNames;
  std::map<std::string, std::vector<TrackerBlockReason>> BlockedTrackers;
  std::map<std::string, std::vector<RuleFailure>> TrackerRuleFailures;
  std::vector<std::string> RehashedTrackers;
  std::optional<ExactMediaAssets> ExactMedia;

  // The description text that applies to one tracker and whether it is final: the first
  // group listing the tracker (trimmed, any letter case) that has a text or is final gives
  // its trimmed Source; otherwise the trimmed DescriptionOverride. Either way the flag is
  // DescriptionGroupsFinal or, for a group, its own Final.
  std::pair<std::string, bool> TrackerDescriptionOverride(std::string_view tracker) const;
  // SeasonInt and EpisodeInt unchanged. A value of 0 or less is missing; callers never fall
  // back to the season and episode parsed from the release name.
  std::pair<int64_t, int64_t> CanonicalSeasonEpisode() const;
  // releaseEditionLabel of Cut, Edition and Presentation.
  std::string EditionLabel() const;
  // releaseEditionLabel of Cut, the edition display text (Edition when that is empty) and
  // Presentation.
  std::string EditionDisplayLabel() const;
  // Empty when the user switched 3D off in the generated name (a manual "3d" component that
  // is not present); otherwise ThreeDName of Is3D and ReleaseFeatures.
  std::string ThreeDName() const;
  // "Blu-ray 3D" without its 3D marker when the subject is 3D or the user switched 3D off
  // (in the name document or by a false ThreeD override); any other source unchanged.
  std::string ThreeDSourceName(std::string_view source) const;
  // The HDR artifact evidence tracker rules see for one tracker: empty when the exact media's
  // HDR assets are invalid; the evidence derived from the exact media when it carries an
  // HDR analysis, unless the tracker has a final description override whose stored evidence
  // names the same selection; otherwise a copy of the stored evidence.
  std::vector<api::HDRArtifactEvidence> HDRArtifactEvidence(std::string_view tracker) const;
  // The screenshot evidence imported from an earlier upload, when it is bound to exactly
  // this source, generation and identity (see api/screenshot_evidence.h).
  std::optional<api::ImportedScreenshotEvidence> CurrentImportedScreenshotEvidence() const;

  friend bool operator==(const UploadSubject&, const UploadSubject&);
};
STREV_JSON_DECLARE(UploadSubject);

}  // namespace strev::api
