// The metadata pipeline's working record of one preparation, filled stage by stage by the
// metadata service and mapped into prepared facts by the evidence collector.
//
// The record is plain data; the few rules it carries (its release-assessment statuses and
// how its season and episode are read) are the methods below.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/corrections.h"
#include "api/identity.h"
#include "api/language_facts.h"
#include "api/naming_rules.h"
#include "api/package_facts.h"
#include "api/preparation_input.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/readiness.h"
#include "api/release_name.h"
#include "api/service_ports.h"
#include "api/source_facts.h"
#include "api/upload_subject.h"
#include "base/time.h"
#include "json/value.h"
#include "preparationstate/resources.h"

namespace strev::preparationstate {

struct State {
  // source
  api::PackageInventory PackageInventory;
  std::string VideoEncoder;
  std::string MediaInspectionFingerprint;
  api::MetadataRequirementSet MetadataRequirements;
  api::ExternalFreshness ExternalFreshness;
  std::string SourceFingerprint;
  std::string SourcePath;
  // source lookup
  std::string SourceLookupURL;
  bool SourceLookupActive = false;
  std::string SourceLookupMode;
  std::string SourceLookupTracker;
  std::string SourceLookupTrackerID;
  std::optional<api::BluraySelection> Bluray;
  std::optional<api::BlurayDetailRequest> BlurayDetails;
  std::vector<std::string> LookupWarnings;
  // layout and files
  std::vector<std::string> Paths;
  std::string DiscType;
  std::vector<DiscResource> Discs;
  std::string VideoPath;
  std::vector<std::string> FileList;
  int64_t SourceSize = 0;
  std::string DudivEdodJSONPath;
  std::map<std::string, bool> HDRFileEligibility;
  std::map<std::string, api::HDRSourceEvidence> HDRFileEvidence;
  std::string DudivEdodTextPath;
  std::string DVDIFOPath;
  std::string DVDVOBPath;
  std::string DVDVOBSet;
  std::string DVDVOBDudivEdodJSON;
  std::string DVDVOBDudivEdodText;
  std::string DudivEdodUniqueID;
  // scene
  bool Scene = false;
  std::string SceneName;
  int64_t SceneTMDBID = 0;
  int64_t SceneIMDB = 0;
  int64_t SceneTVDBID = 0;
  int64_t SceneTVmazeID = 0;
  int64_t SceneMALID = 0;
  std::string SceneNFOPath;
  bool SceneNFONew = false;
  bool SceneRenamed = false;
  std::string SceneRenamedReason;
  // trackers and policy
  std::vector<std::string> EvidenceTrackers;
  CollectionPolicy Policy;
  std::vector<std::string> MatchedEvidenceTrackers;
  std::string Tag;
  // naming inputs
  api::ReleaseInfo Release;
  preparationstate::ResolvedNaming ResolvedNaming;
  std::optional<api::TagOverride> TagOverride;
  api::MetadataOverrides MetadataOverrides;
  api::EffectiveMetadata EffectiveMetadata;
  bool PersonalRelease = false;
  // torrent clients and stored tracker data
  std::string InfoHash;
  ClientEvidenceSnapshot ClientEvidence;
  std::string DiscoveredTorrentPath;
  std::map<std::string, std::string> TrackerIDs;
  bool FoundTrackerMatch = false;
  std::vector<api::TorrentMatch> TorrentComments;
  std::string DescriptionTemplate;
  std::string PieceSizeConstraint;
  std::string FoundPreferredPiece;
  std::string StoredInfoHash;
  Time StoredUpdatedAt;
  bool StoredDataFresh = false;
  std::vector<api::TrackerMetadata> TrackerData;
  // ids embedded in the media analysis
  std::string DudivEdodCategory;
  int64_t DudivEdodTMDBID = 0;
  int64_t DudivEdodIMDBID = 0;
  int64_t DudivEdodTVDBID = 0;
  // Sonarr and Radarr
  std::string ArrSource;
  int64_t ArrTMDBID = 0;
  int64_t ArrIMDBID = 0;
  int64_t ArrTVDBID = 0;
  int64_t ArrTVmazeID = 0;
  int64_t ArrYear = 0;
  std::vector<std::string> ArrGenres;
  std::string ArrReleaseGroup;
  // mismatches and user overrides
  int64_t MismatchedDudivEdodTMDBID = 0;
  int64_t MismatchedDudivEdodIMDBID = 0;
  int64_t MismatchedDudivEdodTVDBID = 0;
  api::ExternalIDOverrides ExternalIDOverrides;
  std::vector<api::CorrectionField> IdentityResetFields;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  // episode
  int64_t SeasonInt = 0;
  int64_t EpisodeInt = 0;
  bool MultipleEpisodes = false;
  api::EpisodeCoverage EpisodeCoverage;
  std::string SeasonStr;
  std::string EpisodeStr;
  std::string TVDBAiredDate;
  std::vector<std::string> TVDBAirsDays;
  std::string TVDBAirsTime;
  std::string TVDBAirsTimezone;
  std::string TVDBAirsTimezoneSource;
  bool TVPack = false;
  std::string DailyEpisodeDate;
  bool TMDBDateMatch = false;
  bool Anime = false;
  int64_t MALID = 0;
  std::string EpisodeTitle;
  std::string EpisodeOverview;
  int64_t EpisodeYear = 0;
  // identity
  std::vector<api::PlaylistInfo> SelectedBDMVPlaylists;
  api::ExternalIdentity Identity;
  std::vector<api::ExternalIdentityCandidate> ExternalIdentityCandidates;
  api::SourceScopedMetadata ProviderMetadata;
  // media facts
  api::MediaFileFacts MediaFileFacts;
  std::vector<std::string> AudioLanguages;
  std::vector<std::string> SubtitleLanguages;
  std::vector<std::string> TrackAudioLanguages;
  std::vector<std::string> TrackSubtitleLanguages;
  std::vector<api::MediaTrackFacts> MediaTracks;
  bool AudioAbsent = false;
  std::string PrimaryAudioTrackID;
  bool TrackCoverageComplete = false;
  api::FactProvenance AudioLanguagesProvenance;
  api::FactProvenance SubtitleLanguagesProvenance;
  bool HardcodedSubs = false;
  std::vector<std::string> HardcodedSubtitleLanguages;
  std::vector<api::SubtitleLanguageCoverage> HardcodedSubtitleCoverage;
  api::FactProvenance HardcodedSubsProvenance;
  api::FactProvenance HardcodedSubtitleLanguagesProvenance;
  std::string Container;
  std::string Audio;
  std::string Channels;
  bool HasCommentary = false;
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
  std::vector<api::ReleaseFeature> ReleaseFeatures;
  std::vector<api::EditionDisplayPart> EditionDisplay;
  std::string EditionSet;
  std::string Cut;
  std::string Presentation;
  std::string Edition;
  std::string Repack;
  bool WebDV = false;
  // assessments
  bool DudivEdodUniqueIDPresent = false;
  bool DudivEdodEncodeSettingsPresent = false;
  api::VideoBitrateAssessment VideoBitrate;
  // service and names
  int64_t StreamOptimized = 0;
  std::string Service;
  std::string ServiceLongName;
  std::string Filename;
  std::string ReleaseName;
  std::string ReleaseNameNoTag;
  std::string ReleaseNameClean;
  std::optional<api::ReleaseNameDocument> AvailableGeneratedName;
  std::optional<api::ReleaseNameDocument> GeneratedName;
  api::GeneratedReleaseNameVariants GeneratedReleaseNames;
  api::ReleaseNamePresentation ReleaseNamePresentation;
  std::vector<std::string> ReleaseNameMissing;
  std::map<std::string, json::Value> DiscTally;

  // The unique-id and encode-settings statuses and the video bit rate of the state; Naming
  // is left empty. The state is not changed.
  api::ReleaseAssessments ReleaseAssessments() const;
  // Only a Matroska release outside any disc needs a DudivEdod unique id.
  bool requiresDudivEdodUniqueID() const;

  // SeasonInt 0 written "S00".
  bool HasExplicitSeasonZero() const;
  struct SeasonEpisode {
    int64_t Season = 0;
    int64_t Episode = 0;
  };
  // The state's own season and episode when positive, else the parsed release name's; an
  // explicit season zero stays 0.
  SeasonEpisode SeasonEpisodeWithParsedFallback() const;
  SeasonEpisode CanonicalSeasonEpisode() const { return SeasonEpisodeWithParsedFallback(); }
  // A positive season or episode, or a daily episode date; an explicit season zero alone is
  // no signal.
  bool HasTVSeasonEpisodeSignal() const;
};

}  // namespace strev::preparationstate
