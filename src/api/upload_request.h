// The one-shot upload request: take one source all the way to an upload in a single durable
// composite-upload operation, pausing only where the user must decide. The command line
// builds it from its options; the public REST API accepts it as the JSON body of its upload
// call, so every field and key here is public wire format.
//
// Paths and addresses in a request (the source, description override files and URLs,
// comparison paths) are only checked for shape here; whoever reads or fetches them confines
// them first.
//
// JSON keys are camelCase; members omitted when empty are left out then, and optional ones
// are absent or null when unset.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/hdr_request.h"
#include "api/named_types.h"
#include "api/patch.h"
#include "api/references.h"
#include "api/source_facts.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// "upload": a real upload (goal "uploaded", execution mode "normal"); "debug": stop after
// the dry run (goal "dry_run", execution mode "debug"). Empty means "upload".
STREV_API_CONSTANT(ReleaseWorkflowUploadMode, ReleaseWorkflowUploadModeUpload, "upload");
STREV_API_CONSTANT(ReleaseWorkflowUploadMode, ReleaseWorkflowUploadModeDebug, "debug");

// "allow": a compatible prepared release may be reused or a new one prepared; "require": an
// already prepared release is required. Empty means "allow".
STREV_API_CONSTANT(ReleaseWorkflowPreparedReleaseMode, ReleaseWorkflowPreparedReleaseAllow, "allow");
STREV_API_CONSTANT(ReleaseWorkflowPreparedReleaseMode, ReleaseWorkflowPreparedReleaseRequire, "require");

// What to do when duplicate evidence is found. Empty means "ask" when the unattended run may
// confirm, else "block".
STREV_API_CONSTANT(ReleaseWorkflowDuplicateDisposition, ReleaseWorkflowDuplicateAsk, "ask");
STREV_API_CONSTANT(ReleaseWorkflowDuplicateDisposition, ReleaseWorkflowDuplicateBlock, "block");
STREV_API_CONSTANT(ReleaseWorkflowDuplicateDisposition, ReleaseWorkflowDuplicateUpload, "upload");

struct ReleaseWorkflowUploadSource {
  // Not blank.
  std::string Path;
  friend bool operator==(const ReleaseWorkflowUploadSource&, const ReleaseWorkflowUploadSource&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadSource);

struct ReleaseWorkflowUploadUnattended {
  // The run may confirm on the user's behalf (interaction "unattended_confirm").
  bool Confirm = false;
  friend bool operator==(const ReleaseWorkflowUploadUnattended&, const ReleaseWorkflowUploadUnattended&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadUnattended);

struct ReleaseWorkflowUploadExecution {
  ReleaseWorkflowUploadMode Mode;
  ReleaseWorkflowPreparedReleaseMode PreparedRelease;
  // A level name the log-level parser accepts.
  std::optional<std::string> RunLogLevel;
  friend bool operator==(const ReleaseWorkflowUploadExecution&, const ReleaseWorkflowUploadExecution&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadExecution);

struct ReleaseWorkflowUploadTrackerConfig {
  std::optional<bool> Anon;
  std::optional<bool> Draft;
  std::optional<bool> ModQ;
  std::optional<std::string> Channel;
  friend bool operator==(const ReleaseWorkflowUploadTrackerConfig&,
                         const ReleaseWorkflowUploadTrackerConfig&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerConfig);

struct ReleaseWorkflowUploadTIKOptions {
  std::optional<bool> Foreign;
  std::optional<bool> Opera;
  std::optional<bool> Asian;
  std::optional<std::string> DiscType;
  friend bool operator==(const ReleaseWorkflowUploadTIKOptions&, const ReleaseWorkflowUploadTIKOptions&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTIKOptions);

struct ReleaseWorkflowUploadTrackerSite {
  ReleaseWorkflowUploadTIKOptions TIK;
  friend bool operator==(const ReleaseWorkflowUploadTrackerSite&, const ReleaseWorkflowUploadTrackerSite&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerSite);

// Projection settings of one tracker.
struct ReleaseWorkflowUploadTrackerProjection {
  // Set, clear or keep the name submitted to the tracker.
  WorkflowPatch<std::string> UploadReleaseName;
  // Further names by key; null clears one.
  std::map<std::string, std::optional<std::string>> AdditionalNames;
  // Questionnaire answers by question key; null clears one.
  std::map<std::string, std::optional<std::string>> Questionnaire;
  ReleaseWorkflowUploadTrackerConfig Config;
  ReleaseWorkflowUploadTrackerSite Site;
  friend bool operator==(const ReleaseWorkflowUploadTrackerProjection&,
                         const ReleaseWorkflowUploadTrackerProjection&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackerProjection);

struct ReleaseWorkflowUploadTrackers {
  // Trackers to upload to; none blank.
  std::vector<TrackerID> Include;
  // Trackers to leave out; none also included.
  std::vector<TrackerID> Remove;
  // Per tracker, the id or address of an existing torrent whose data the preparation uses.
  std::map<TrackerID, std::string> SourceIDs;
  // Applied to every tracker without its own.
  std::optional<ReleaseWorkflowUploadTrackerProjection> DefaultProjection;
  std::map<TrackerID, ReleaseWorkflowUploadTrackerProjection> Projection;
  friend bool operator==(const ReleaseWorkflowUploadTrackers&, const ReleaseWorkflowUploadTrackers&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTrackers);

struct ReleaseWorkflowUploadNumericID {
  // Written as null when unset; never negative.
  std::optional<int64_t> Value;
  friend bool operator==(const ReleaseWorkflowUploadNumericID&, const ReleaseWorkflowUploadNumericID&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadNumericID);

struct ReleaseWorkflowUploadStringID {
  // Written as null when unset; when not blank, "tt" (either case) and decimal digits.
  std::optional<std::string> Value;
  friend bool operator==(const ReleaseWorkflowUploadStringID&, const ReleaseWorkflowUploadStringID&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadStringID);

struct ReleaseWorkflowUploadExternalIDs {
  std::optional<ReleaseWorkflowUploadNumericID> TMDB;
  std::optional<ReleaseWorkflowUploadNumericID> TVDB;
  std::optional<ReleaseWorkflowUploadNumericID> TVmaze;
  std::optional<ReleaseWorkflowUploadNumericID> MAL;
  std::optional<ReleaseWorkflowUploadStringID> IMDB;
  friend bool operator==(const ReleaseWorkflowUploadExternalIDs&, const ReleaseWorkflowUploadExternalIDs&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadExternalIDs);

// Each member overrides one element of the generated release name.
struct ReleaseWorkflowUploadReleaseName {
  std::optional<bool> ThreeD;
  std::optional<std::string> Category;
  std::optional<std::string> Type;
  std::optional<std::string> Source;
  std::optional<std::string> Resolution;
  std::optional<std::string> Tag;
  std::optional<std::string> Service;
  std::optional<std::string> Edition;
  std::optional<std::string> Repack;
  std::optional<std::string> Season;
  std::optional<std::string> Episode;
  std::optional<std::string> EpisodeTitle;
  std::optional<int64_t> ManualYear;
  // Air date of a daily episode.
  std::optional<std::string> Daily;
  std::optional<bool> UseSeasonEpisode;
  std::optional<bool> NoSeason;
  std::optional<bool> NoYear;
  std::optional<bool> NoAKA;
  std::optional<bool> NoTag;
  std::optional<bool> NoEpisodeTitle;
  std::optional<bool> NoDistributor;
  std::optional<bool> NoEdition;
  std::optional<bool> NoDub;
  std::optional<bool> NoDual;
  std::optional<bool> DualAudio;
  std::optional<std::string> Region;
  friend bool operator==(const ReleaseWorkflowUploadReleaseName&, const ReleaseWorkflowUploadReleaseName&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadReleaseName);

struct ReleaseWorkflowUploadMetadata {
  std::optional<std::string> Distributor;
  std::optional<std::string> OriginalLanguage;
  std::optional<bool> PersonalRelease;
  // Has a commentary track.
  std::optional<bool> Commentary;
  // A WEB release with Dolby Vision.
  std::optional<bool> WebDV;
  std::optional<bool> StreamOptimized;
  std::optional<bool> Anime;
  friend bool operator==(const ReleaseWorkflowUploadMetadata&, const ReleaseWorkflowUploadMetadata&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadMetadata);

struct ReleaseWorkflowUploadPlaylist {
  // Playlist names.
  std::vector<std::string> Selected;
  bool UseAll = false;
  friend bool operator==(const ReleaseWorkflowUploadPlaylist&, const ReleaseWorkflowUploadPlaylist&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadPlaylist);

struct ReleaseWorkflowUploadFacts {
  ReleaseWorkflowUploadExternalIDs ExternalIDs;
  ReleaseWorkflowUploadReleaseName ReleaseName;
  ReleaseWorkflowUploadMetadata Metadata;
  // "movie" or "tv".
  std::optional<CanonicalCategory> Category;
  std::optional<BluraySelection> Bluray;
  // Text to look the source up by.
  std::optional<std::string> SourceLookup;
  std::optional<ReleaseWorkflowUploadPlaylist> Playlist;
  friend bool operator==(const ReleaseWorkflowUploadFacts&, const ReleaseWorkflowUploadFacts&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadFacts);

// Passed to the same-named policy switches of the preparation input.
struct ReleaseWorkflowUploadPolicy {
  std::optional<bool> KeepFolder;
  std::optional<bool> KeepImages;
  std::optional<bool> OnlyID;
  friend bool operator==(const ReleaseWorkflowUploadPolicy&, const ReleaseWorkflowUploadPolicy&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadPolicy);

struct ReleaseWorkflowUploadClientSearch {
  // Do not search the torrent clients.
  std::optional<bool> Skip;
  // Search only this client.
  std::optional<std::string> Client;
  friend bool operator==(const ReleaseWorkflowUploadClientSearch&, const ReleaseWorkflowUploadClientSearch&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadClientSearch);

struct ReleaseWorkflowUploadPreparation {
  ReleaseWorkflowUploadFacts Facts;
  ReleaseWorkflowUploadPolicy Policy;
  ReleaseWorkflowUploadClientSearch ClientSearch;
  // The preparation input's force flag.
  bool Force = false;
  // Confirms in advance the rescan the preparation would otherwise ask for.
  bool ConfirmRescan = false;
  friend bool operator==(const ReleaseWorkflowUploadPreparation&, const ReleaseWorkflowUploadPreparation&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadPreparation);

struct ReleaseWorkflowUploadDuplicates {
  // False skips the remote duplicate search; absent means search.
  std::optional<bool> RemoteCheck;
  // 1 or 2 searches per tracker; absent means 1.
  std::optional<int64_t> CheckCount;
  ReleaseWorkflowDuplicateDisposition OnEvidence;
  // Trackers on which found duplicates are ignored.
  std::vector<TrackerID> AllowUpload;
  friend bool operator==(const ReleaseWorkflowUploadDuplicates&, const ReleaseWorkflowUploadDuplicates&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadDuplicates);

struct ReleaseWorkflowUploadScreenshots {
  // Not negative; applied to every included tracker.
  std::optional<int64_t> Count;
  // The count is the configured default rather than the user's choice; requires Count.
  bool CountIsDefault = false;
  // Frames to capture by hand.
  std::vector<int64_t> Frames;
  // Further sources for comparison screenshots, and which is primary (from 1).
  std::vector<std::string> ComparisonPaths;
  std::optional<int64_t> ComparisonPrimaryIndex;
  // Existing media artifacts to use as the selection.
  std::vector<PublicResourceID> ArtifactIDs;
  friend bool operator==(const ReleaseWorkflowUploadScreenshots&, const ReleaseWorkflowUploadScreenshots&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadScreenshots);

struct ReleaseWorkflowUploadDVDMenus {
  std::optional<bool> Capture;
  // Most menu images; not negative.
  std::optional<int64_t> MaxItems;
  // Menu files to use.
  std::vector<std::string> MenuPaths;
  friend bool operator==(const ReleaseWorkflowUploadDVDMenus&, const ReleaseWorkflowUploadDVDMenus&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadDVDMenus);

struct ReleaseWorkflowUploadMedia {
  ReleaseWorkflowUploadScreenshots Screenshots;
  ReleaseWorkflowUploadDVDMenus DVDMenus;
  friend bool operator==(const ReleaseWorkflowUploadMedia&, const ReleaseWorkflowUploadMedia&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadMedia);

// Replaces one description group's text from exactly one source.
struct ReleaseWorkflowUploadDescriptionOverride {
  // Not blank.
  std::string GroupKey;
  std::optional<std::string> Inline;
  // A file path.
  std::optional<std::string> File;
  // An http or https address.
  std::optional<std::string> URL;
  friend bool operator==(const ReleaseWorkflowUploadDescriptionOverride&,
                         const ReleaseWorkflowUploadDescriptionOverride&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadDescriptionOverride);

struct ReleaseWorkflowUploadDescriptions {
  std::vector<ReleaseWorkflowUploadDescriptionOverride> Overrides;
  std::optional<std::string> TemplateVersion;
  friend bool operator==(const ReleaseWorkflowUploadDescriptions&, const ReleaseWorkflowUploadDescriptions&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadDescriptions);

struct ReleaseWorkflowUploadImageHosting {
  std::optional<std::string> PreferredHost;
  // Do not upload images.
  std::optional<bool> SkipUpload;
  friend bool operator==(const ReleaseWorkflowUploadImageHosting&, const ReleaseWorkflowUploadImageHosting&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadImageHosting);

struct ReleaseWorkflowUploadClient {
  // Do not inject into torrent clients.
  std::optional<bool> NoSeed;
  std::optional<bool> SkipAutoDiscovery;
  // The client to use.
  std::optional<std::string> Selected;
  std::optional<std::string> QbitTag;
  std::optional<std::string> QbitCategory;
  // Recheck after adding.
  std::optional<bool> ForceRecheck;
  friend bool operator==(const ReleaseWorkflowUploadClient&, const ReleaseWorkflowUploadClient&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadClient);

struct ReleaseWorkflowUploadTorrent {
  // Info hash of an existing torrent of the source, passed to the preparation.
  std::optional<std::string> InfoHash;
  // Largest piece size in MiB.
  std::optional<int64_t> MaxPieceSizeMiB;
  // Two torrent-creation switches that exclude each other.
  std::optional<bool> NoHash;
  std::optional<bool> Rehash;
  friend bool operator==(const ReleaseWorkflowUploadTorrent&, const ReleaseWorkflowUploadTorrent&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowUploadTorrent);

struct CreateReleaseWorkflowUploadRequest {
  // Continue this workflow instead of creating one.
  std::optional<WorkflowAuthority> Authority;
  ReleaseWorkflowUploadSource Source;
  // Required, possibly empty: the request runs unattended.
  std::optional<ReleaseWorkflowUploadUnattended> Unattended;
  ReleaseWorkflowUploadExecution Execution;
  ReleaseWorkflowUploadTrackers Trackers;
  ReleaseWorkflowUploadPreparation Preparation;
  ReleaseWorkflowUploadDuplicates Duplicates;
  std::optional<api::HDRComparisonSelection> HDRComparisonSelection;
  std::optional<HDRAnalysisRequest> HDRAnalysis;
  ReleaseWorkflowUploadMedia Media;
  ReleaseWorkflowUploadDescriptions Descriptions;
  ReleaseWorkflowUploadImageHosting ImageHosting;
  ReleaseWorkflowUploadClient Client;
  ReleaseWorkflowUploadTorrent Torrent;
  // Supplied by the front end beside the JSON body; not serialised.
  std::string IdempotencyKey;

  // The first violated rule: HDR settings, authority, source path (not blank, valid UTF-8),
  // unattended object, idempotency key, execution, tracker ids, duplicates, media (counts,
  // comparison and menu paths not blank, free of NUL bytes and valid UTF-8), description
  // overrides (one source; a file that is such a path; a URL that is an absolute http or
  // https address with a host and without user info), torrent switches, external ids, and a
  // source lookup that is not blank by the same URL rule ("source lookup URL must be ...").
  Result<void> Validate() const;
  // The mode in force ("upload" when empty).
  ReleaseWorkflowUploadMode EffectiveMode() const;
  // The prepared-release policy in force ("allow" when empty).
  ReleaseWorkflowPreparedReleaseMode EffectivePreparedRelease() const;
  // The duplicate disposition in force: as given, else "ask" when the unattended run may
  // confirm and "block" otherwise.
  ReleaseWorkflowDuplicateDisposition EffectiveDuplicateDisposition() const;
  // 2 when CheckCount is 2, else 1.
  int64_t DuplicateCheckCount() const;
  // The canonical fingerprint of the request without its idempotency key; a repeated
  // request under the same key is the same request exactly when this matches.
  Result<WorkflowFingerprint> ComputeFingerprint() const;
  friend bool operator==(const CreateReleaseWorkflowUploadRequest&,
                         const CreateReleaseWorkflowUploadRequest&) = default;
};
STREV_JSON_DECLARE(CreateReleaseWorkflowUploadRequest);

// Included ids (trimmed, upper-cased) not blank; removed ids likewise and not included;
// source-id and projection keys not blank.
Result<void> validateReleaseWorkflowUploadTrackerIDs(const ReleaseWorkflowUploadTrackers& trackers);

// A present, non-blank IMDb value is "tt" (either case) and decimal digits; TMDB, TVDB,
// TVmaze and MAL values are not negative (checked in that order).
Result<void> validateReleaseWorkflowUploadExternalIDs(const ReleaseWorkflowUploadExternalIDs& ids);

}  // namespace strev::api
