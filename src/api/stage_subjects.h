// Stage subjects: what each consumer of a release may read, as a record of its own. The
// description, rule and image-hosting subjects are built here from an upload subject; the
// prepared-release module resolves the screenshot, DVD-menu and duplicate subjects, and the
// modules that drive torrent creation and client injection fill the torrent and client
// subjects. Every subject shares nothing with the upload subject it came from.
//
// JSON keys are the field names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/hdr_evidence.h"
#include "api/projection.h"
#include "api/upload_subject.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// What a description builder may read.
struct DescriptionSubject {
  // Not serialised.
  std::map<std::string, bool> SuppressImportedScreenshotReferences;
  std::map<std::string, std::vector<HDRArtifactEvidence>> TrackerHDRArtifacts;
  std::string VideoCodec;
  bool HasEncodeSettings = false;
  std::map<std::string, std::map<std::string, std::string>> TrackerQuestionnaireAnswers;
  api::EffectiveMetadata EffectiveMetadata;
  ManualLanguageFacts ManualLanguages;
  bool HardcodedSubs = false;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::vector<SubtitleLanguageCoverage> HardcodedSubtitleCoverage;
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::string DiscType;
  std::string DudivEdodTextPath;
  std::string DVDVOBDudivEdodText;
  std::string DescriptionTemplate;
  // Every group is final when the upload subject's groups all are.
  std::vector<DescriptionBuilderGroup> DescriptionGroups;
  std::string EpisodeOverview;
  UploadOptions Options;
  ReleaseInfo Release;
  std::vector<PlaylistInfo> SelectedBDMVPlaylists;
  DiscFacts Disc;
  std::vector<DiscEvidenceResource> Discs;
  std::string Tag;
  ExternalIdentity Identity;
  SourceScopedMetadata ProviderMetadata;
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  std::string Filename;
  std::string ReleaseName;
  std::string ReleaseNameNoTag;
  std::string ServiceLongName;
  std::string Type;
  std::string HDR;
  std::string ArrReleaseGroup;
  std::vector<std::string> Trackers;
  TrackerConfigOverrides TrackerConfig;
  TrackerSiteOverrides TrackerSite;
  ImageHostOverrides ImageHost;
  std::vector<TrackerMetadata> TrackerData;
  std::optional<ExactMediaAssets> ExactMedia;
  friend bool operator==(const DescriptionSubject&, const DescriptionSubject&) = default;
};
STREV_JSON_DECLARE(DescriptionSubject);

// What tracker rules and upload preparations may read. Built here from an upload subject
// and by the rule layer from a validation subject; never serialised.
struct RuleSubject {
  api::PackageInventory PackageInventory;
  bool CheckSourceFolder = false;
  api::MediaFileFacts MediaFileFacts;
  // Left empty here; the rule layer fills it for one tracker.
  api::TrackerTitleSearchEvidence TitleSearchEvidence;
  api::LanguageFacts LanguageFacts;
  api::EffectiveMetadata EffectiveMetadata;
  ManualLanguageFacts ManualLanguages;
  bool HardcodedSubs = false;
  std::optional<std::vector<std::string>> HardcodedSubtitleLanguages;
  std::vector<SubtitleLanguageCoverage> HardcodedSubtitleCoverage;
  std::string SourcePath;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::string DiscType;
  bool Scene = false;
  // The NFO path; the rule layer writes "ready" when its validation subject's NFO is ready.
  std::string SceneNFOPath;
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
  bool TVPack = false;
  std::string Type;
  std::string Source;
  std::string Container;
  std::string BitDepth;
  std::string VideoCodec;
  std::string VideoEncode;
  std::string HDR;
  std::string Region;
  bool WebDV = false;
  bool Anime = false;
  ReleaseAssessments Assessments;
  std::string DescriptionOverride;
  DiscFacts Disc;
  bool DudivEdodJSONReady = false;
  bool DudivEdodTextReady = false;
  bool DVDVOBDudivEdodReady = false;
  friend bool operator==(const RuleSubject&, const RuleSubject&) = default;
};

struct ImageHostingDiscSubject {
  std::string ID;
  std::string Name;
  friend bool operator==(const ImageHostingDiscSubject&, const ImageHostingDiscSubject&) = default;
};
STREV_JSON_DECLARE(ImageHostingDiscSubject);

// What an image host may see.
struct ImageHostingSubject {
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::string GalleryName;
  std::vector<ImageHostingDiscSubject> Discs;
  friend bool operator==(const ImageHostingSubject&, const ImageHostingSubject&) = default;
};
STREV_JSON_DECLARE(ImageHostingSubject);

struct ScreenshotDiscSubject {
  bool BluRayISO = false;
  std::string DiscTallySummary;
  std::string ID;
  std::string Name;
  std::string Type;
  std::string Root;
  std::string VideoPath;
  std::string DudivEdodJSONPath;
  std::vector<PlaylistInfo> SelectedBDMVPlaylists;
  friend bool operator==(const ScreenshotDiscSubject&, const ScreenshotDiscSubject&) = default;
};
STREV_JSON_DECLARE(ScreenshotDiscSubject);

// What the screenshot service may see.
struct ScreenshotSubject {
  // The source is a Blu-ray image file.
  bool BluRayISO = false;
  std::string DiscTallySummary;
  // Binding that captured images must carry.
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::string DiscID;
  std::string DiscName;
  std::string DiscRoot;
  std::string DiscType;
  // The video to capture from.
  std::string VideoPath;
  std::string DudivEdodJSONPath;
  std::string MediaCategory;
  std::string HDR;
  api::HDRFacts HDRFacts;
  bool TVPack = false;
  int64_t Episode = 0;
  ReleaseInfo Release;
  std::vector<PlaylistInfo> SelectedBDMVPlaylists;
  bool KeepImages = false;
  int64_t DefaultCount = 0;
  // Frames chosen by hand.
  std::vector<int64_t> ManualFrames;
  std::vector<ScreenshotDiscSubject> Discs;
  friend bool operator==(const ScreenshotSubject&, const ScreenshotSubject&) = default;
};
STREV_JSON_DECLARE(ScreenshotSubject);

struct DVDMenuDiscSubject {
  std::string ID;
  std::string Name;
  std::string Root;
  friend bool operator==(const DVDMenuDiscSubject&, const DVDMenuDiscSubject&) = default;
};
STREV_JSON_DECLARE(DVDMenuDiscSubject);

// What the DVD-menu service may see: the release's DVD discs.
struct DVDMenuSubject {
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::string DiscType;
  std::vector<DVDMenuDiscSubject> Discs;
  friend bool operator==(const DVDMenuSubject&, const DVDMenuSubject&) = default;
};
STREV_JSON_DECLARE(DVDMenuSubject);

// What torrent creation needs.
struct TorrentSubject {
  // The content to hash and its total size in bytes.
  std::string SourcePath;
  int64_t SourceSize = 0;
  std::vector<std::string> FileList;
  std::string DiscType;
  // The source folder is uploaded as it is.
  bool KeepFolder = false;
  // A client torrent that may be reused, its info hash, other candidates, and whether its
  // data matches the source.
  std::string ClientTorrentPath;
  std::string ClientTorrentInfoHash;
  std::vector<ClientTorrentCandidate> ClientTorrentCandidates;
  bool ClientTorrentDataVerified = false;
  // Recheck after injection.
  bool ForceRecheck = false;
  // Defers the wrapper conversion step of torrent creation.
  bool DeferWrapperConversion = false;
  // Leave created files unpublished until the publication is published. Not serialised.
  bool DeferGenerationPublication = false;
  // Trackers that need a torrent.
  std::vector<std::string> Trackers;
  // Trackers to skip when a re-hash would be needed.
  std::vector<std::string> SkipIfRehashTrackers;
  api::TorrentOverrides TorrentOverrides;
  friend bool operator==(const TorrentSubject&, const TorrentSubject&) = default;
};
STREV_JSON_DECLARE(TorrentSubject);

// What the torrent-client service needs.
struct ClientSubject {
  std::string InfoHash;
  std::string SourcePath;
  std::vector<std::string> FileList;
  std::string DiscType;
  bool KeepFolder = false;
  api::ClientOverrides ClientOverrides;
  // Gather all candidate torrents of the source.
  bool FindAllCandidates = false;
  friend bool operator==(const ClientSubject&, const ClientSubject&) = default;
};
STREV_JSON_DECLARE(ClientSubject);

// What duplicate checking may see; each member means what the upload subject's does.
struct DuplicateSubject {
  api::EffectiveMetadata EffectiveMetadata;
  std::string SourcePath;
  int64_t SourceSize = 0;
  std::string VideoPath;
  std::vector<std::string> FileList;
  std::string Filename;
  std::string SceneName;
  std::string ReleaseName;
  ReleaseInfo Release;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  ExternalIdentity Identity;
  SourceScopedMetadata ProviderMetadata;
  std::map<std::string, std::string> TrackerIDs;
  std::string DiscType;
  DiscFacts Disc;
  std::string Type;
  std::string Source;
  std::string Tag;
  std::string HDR;
  api::HDRFacts HDRFacts;
  std::string UHD;
  std::string VideoEncode;
  std::string VideoCodec;
  bool HasEncodeSettings = false;
  api::EpisodeCoverage EpisodeCoverage;
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  std::string SeasonStr;
  std::string EpisodeStr;
  std::string DailyEpisodeDate;
  bool TVPack = false;
  bool Anime = false;
  std::vector<std::string> MatchedTrackers;
  std::map<std::string, std::vector<RuleFailure>> TrackerRuleFailures;
  std::map<std::string, std::vector<TrackerBlockReason>> BlockedTrackers;
  std::vector<UploadedTorrent> CrossSeedTorrents;
  // The tracker projection the check runs for.
  std::optional<TrackerReleaseProjection> Projection;
  friend bool operator==(const DuplicateSubject&, const DuplicateSubject&) = default;
};
STREV_JSON_DECLARE(DuplicateSubject);

// What resolving a duplicate subject takes.
struct DuplicateCheckInput {
  ReleaseRef Release;
  std::vector<std::string> Trackers;
  InteractionMode Interaction;
  // Trackers whose duplicates are ignored.
  std::vector<std::string> IgnoreFor;
  // Skip the check, treat the skip as a real check, check twice.
  bool Skip = false;
  bool SkipAsActual = false;
  bool DoubleCheck = false;
  std::vector<std::string> Authorizations;
  std::map<std::string, std::string> TrackerIDs;
  friend bool operator==(const DuplicateCheckInput&, const DuplicateCheckInput&) = default;
};
STREV_JSON_DECLARE(DuplicateCheckInput);

// The description subject of an upload subject: its members copied, every group made final
// when the upload subject's groups all are, then the whole record copied through JSON (which
// drops what JSON does not carry, such as a tracker upload's imported screenshot evidence)
// and the suppressed screenshot trackers put back. Fails with "description subject: <cause>"
// when the subject holds a value JSON cannot carry (a NaN or infinite number, a time outside
// years 0 to 9999).
Result<DescriptionSubject> NewDescriptionSubject(const UploadSubject& subject);

// The rule subject of an upload subject (see the members for what each carries).
RuleSubject NewRuleSubject(const UploadSubject& subject);

// The image-hosting subject: binding, source path, the gallery name (the first non-blank,
// trimmed, of the release name, the name without tag, the parsed title, the file name and
// the last element of the source path; empty when all are blank) and the discs by id and
// name.
ImageHostingSubject NewImageHostingSubject(const UploadSubject& subject);

}  // namespace strev::api
