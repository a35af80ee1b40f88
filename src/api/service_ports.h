// Service ports: the domain services the application core builds once and hands to the
// workflow stages and tracker code (tracker preparation, torrent creation, torrent clients,
// screenshots, DVD menus, image hosting, tracker sessions, duplicate assessment, the
// filesystem validator), with the records they return. Each port takes one of the subjects of
// api/upload_subject.h and api/stage_subjects.h.
//
// Implementations live with their subsystems. They are shared by every workflow operation of
// the process and must accept concurrent calls; every operation that takes a Context stops
// with an error once it is cancelled. Failures are errors that wrap their cause.
//
// JSON keys are the field names unless noted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/application.h"
#include "api/constant.h"
#include "api/dupes.h"
#include "api/images.h"
#include "api/media_artifacts.h"
#include "api/media_binding.h"
#include "api/preflight.h"
#include "api/projection.h"
#include "api/stage_subjects.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

// The injection would write to no enabled client; the core records the injection as skipped.
STREV_API_CONSTANT(Error, ErrNoClientInjectionDestination,
                   Error::Sentinel("api: no enabled client injection destination"));

// ---- Torrents ----

// Torrent files staged but not yet moved to their destination.
class TorrentPublication {
 public:
  virtual ~TorrentPublication() = default;
  // Moves the staged file to its destination and returns that path; fails when the staged
  // file is gone.
  virtual Result<std::string> Publish() = 0;
  // Removes the staged file.
  virtual Result<void> Discard() = 0;
};

struct TorrentResult {
  // The .torrent file of each tracker.
  std::map<std::string, TorrentArtifact> TrackerArtifacts;
  // The base torrents the tracker files derive from.
  std::vector<TorrentArtifact> BaseArtifacts;
  // The main .torrent file, its info hash and an address for injection by address.
  std::string Path;
  std::string InfoHash;
  std::string URL;
  std::string Tracker;
  bool CrossSeed = false;
  bool VerifyInjection = false;
  // Staged files not yet published; absent when everything is published. Not serialised.
  std::shared_ptr<TorrentPublication> PendingPublication;
  std::vector<std::string> RehashedTrackers;
  // Trackers for which no torrent was made.
  std::vector<std::string> SkippedTrackers;
  friend bool operator==(const TorrentResult&, const TorrentResult&) = default;
};
STREV_JSON_DECLARE(TorrentResult);

// The outcome of a submission run.
struct UploadSummary {
  int64_t Uploaded = 0;
  std::vector<UploadedTorrent> UploadedTorrents;
  // Some torrent files are still unpublished.
  bool PendingPublication = false;
  friend bool operator==(const UploadSummary&, const UploadSummary&) = default;
};
STREV_JSON_DECLARE(UploadSummary);

// ---- Torrent clients ----

struct TrackerMatch {
  // Tracker id.
  std::string ID;
  // Torrent id on that tracker.
  std::string TrackerID;
  friend bool operator==(const TrackerMatch&, const TrackerMatch&) = default;
};
STREV_JSON_DECLARE(TrackerMatch);

// A client torrent that matched the source.
struct TorrentMatch {
  std::string Hash;
  std::string Name;
  std::string SavePath;
  std::string ContentPath;
  int64_t Size = 0;
  std::string Category;
  int64_t Seeders = 0;
  // Announce tracker.
  std::string Tracker;
  bool HasWorkingTracker = false;
  std::string Comment;
  // Announce addresses as read.
  std::vector<std::string> TrackerURLsRaw;
  // Trackers recognised in them.
  std::vector<TrackerMatch> TrackerURLs;
  std::vector<std::string> MatchedTrackers;
  bool HasTracker = false;
  friend bool operator==(const TorrentMatch&, const TorrentMatch&) = default;
};
STREV_JSON_DECLARE(TorrentMatch);

struct ClientSearchResult {
  // Of the best match.
  std::string InfoHash;
  // Torrent ids found per tracker.
  std::map<std::string, std::string> TrackerIDs;
  bool FoundTrackerMatch = false;
  // Matching client torrents.
  std::vector<TorrentMatch> TorrentComments;
  std::string PieceSizeConstraint;
  std::string FoundPreferredPiece;
  std::vector<std::string> MatchedTrackers;
  // Exported .torrent of the best match, every exported candidate, and whether the
  // candidate's data was verified against the source.
  std::string TorrentPath;
  std::vector<ClientTorrentCandidate> TorrentCandidates;
  bool TorrentDataVerified = false;
  friend bool operator==(const ClientSearchResult&, const ClientSearchResult&) = default;
};
STREV_JSON_DECLARE(ClientSearchResult);

// ---- Screenshots ----

struct ScreenshotDiscPlan {
  std::string DiscID;
  std::string DiscName;
  // Length and frame rate of the disc's main video.
  double DurationSeconds = 0;
  double FrameRate = 0;
  std::vector<ScreenshotSelection> SuggestedSelections;
  friend bool operator==(const ScreenshotDiscPlan&, const ScreenshotDiscPlan&) = default;
};
STREV_JSON_DECLARE(ScreenshotDiscPlan);

struct ScreenshotPlan {
  PreparedMediaBinding MediaBinding;
  std::string SourcePath;
  std::string DiscType;
  // Length and frame rate of the main video.
  double DurationSeconds = 0;
  double FrameRate = 0;
  std::vector<ScreenshotSelection> SuggestedSelections;
  // Images already on disk, already hosted by trackers, and already chosen as final.
  std::vector<ScreenshotImage> ExistingScreenshots;
  std::vector<ScreenshotImage> ExistingTrackerScreenshots;
  std::vector<ScreenshotImage> FinalSelections;
  // Tracker-hosted images of the source.
  std::vector<ScreenshotLinkedImage> TrackerImageLinks;
  std::vector<ScreenshotImage> PreviewImages;
  // RFC 3339 time of the metadata the plan used.
  std::string MetadataTimestamp;
  bool RequiresManualFrames = false;
  std::vector<ScreenshotDiscPlan> Discs;
  friend bool operator==(const ScreenshotPlan&, const ScreenshotPlan&) = default;
};
STREV_JSON_DECLARE(ScreenshotPlan);

struct ScreenshotError {
  std::string DiscID;
  // Image position.
  int64_t Index = 0;
  std::string Message;
  friend bool operator==(const ScreenshotError&, const ScreenshotError&) = default;
};
STREV_JSON_DECLARE(ScreenshotError);

struct ScreenshotResult {
  std::string SourcePath;
  ScreenshotPurpose Purpose;
  std::vector<ScreenshotImage> Images;
  bool Tonemapped = false;
  // The libplacebo renderer was used.
  bool UsedLibplacebo = false;
  // Images that failed.
  std::vector<ScreenshotError> Errors;
  friend bool operator==(const ScreenshotResult&, const ScreenshotResult&) = default;
};
STREV_JSON_DECLARE(ScreenshotResult);

// One frame rendered in memory. It is handed over in process only and has no JSON form.
struct ScreenshotPreview {
  ScreenshotProcessing Processing;
  std::string DiscID;
  std::string DiscName;
  double TimestampSeconds = 0;
  // The encoded image; callers detect its media type from the bytes and serve anything that
  // is not an image as "application/octet-stream".
  std::string ImageBytes;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t SizeBytes = 0;
  friend bool operator==(const ScreenshotPreview&, const ScreenshotPreview&) = default;
};

// ---- DVD menus ----

struct DVDMenuCaptureWarning {
  std::string DiscID;
  std::string DiscName;
  // "disc_source_unavailable", "structural_discovery", "disc_capture_failed",
  // "disc_no_menus", ...
  std::string Code;
  // A sentence for the user.
  std::string Message;
  friend bool operator==(const DVDMenuCaptureWarning&, const DVDMenuCaptureWarning&) = default;
};
STREV_JSON_DECLARE(DVDMenuCaptureWarning);

struct DVDMenuCaptureResult {
  std::string SourcePath;
  std::vector<DVDMenuCaptureImage> Images;
  // Menu language and region used.
  std::string SelectedLanguage;
  int64_t Region = 0;
  // Traversal counts and the item limit.
  int64_t DiscoveredMenus = 0;
  int64_t VisitedStates = 0;
  int64_t VisitedButtons = 0;
  int64_t MaxItems = 0;
  // Coverage of the capture.
  bool Complete = false;
  bool Partial = false;
  bool Truncated = false;
  std::vector<DVDMenuCaptureWarning> Warnings;
  DVDMenuEngineInfo Engine;
  friend bool operator==(const DVDMenuCaptureResult&, const DVDMenuCaptureResult&) = default;
};
STREV_JSON_DECLARE(DVDMenuCaptureResult);

// ---- Description previews ----

struct PreparationDescription {
  std::string GroupKey;
  // Trackers sharing the description.
  std::vector<std::string> Trackers;
  std::string RawDescription;
  std::string RawDescriptionHTML;
  std::string Description;
  std::string DescriptionHTML;
  // Image address to preview address.
  std::map<std::string, std::string> ImagePreviews;
  bool HasOverride = false;
  ImageHostFeedback ImageHost;
  friend bool operator==(const PreparationDescription&, const PreparationDescription&) = default;
};
STREV_JSON_DECLARE(PreparationDescription);

struct PreparationPreview {
  std::string SourcePath;
  // One per group of trackers with identical descriptions.
  std::vector<PreparationDescription> Descriptions;
  // Trackers whose content could not be prepared.
  std::vector<TrackerContentFailure> ContentFailures;
  friend bool operator==(const PreparationPreview&, const PreparationPreview&) = default;
};
STREV_JSON_DECLARE(PreparationPreview);

// ---- Tracker sessions (camelCase keys as the web API lists them) ----

struct TrackerAuthCapability {
  std::string TrackerID;
  std::string DisplayName;
  std::string AuthKind;
  bool SupportsCookieFile = false;
  bool SupportsLogin = false;
  bool SupportsAutoLogin = false;
  bool SupportsTOTP = false;
  bool SupportsManual2FA = false;
  bool SupportsRemoteValidation = false;
  bool RequiresAPIKey = false;
  bool RequiresPasskey = false;
  std::vector<std::string> Notes;
  friend bool operator==(const TrackerAuthCapability&, const TrackerAuthCapability&) = default;
};
STREV_JSON_DECLARE(TrackerAuthCapability);

struct TrackerAuthStatus {
  std::string TrackerID;
  std::string DisplayName;
  std::string State;
  int64_t CookieCount = 0;
  std::string LastCheckedAt;
  std::string LastError;
  bool EncryptedStorage = false;
  bool Needs2FA = false;
  std::string ChallengeID;
  std::string Message;
  friend bool operator==(const TrackerAuthStatus&, const TrackerAuthStatus&) = default;
};
STREV_JSON_DECLARE(TrackerAuthStatus);

struct TrackerAuthLoginRequest {
  // A two-factor code.
  std::string Code;
  friend bool operator==(const TrackerAuthLoginRequest&, const TrackerAuthLoginRequest&) = default;
};
STREV_JSON_DECLARE(TrackerAuthLoginRequest);

// ---- Duplicates ----

struct DupeCheckSummary {
  std::string SourcePath;
  std::vector<DupeCheckResult> Results;
  std::vector<std::string> Notes;
  friend bool operator==(const DupeCheckSummary&, const DupeCheckSummary&) = default;
};
STREV_JSON_DECLARE(DupeCheckSummary);

struct ProjectionDupeCheckOptions {
  // Do not search the trackers.
  bool SkipRemote = false;
  bool Diagnostic = false;
  friend bool operator==(const ProjectionDupeCheckOptions&, const ProjectionDupeCheckOptions&) = default;
};
STREV_JSON_DECLARE(ProjectionDupeCheckOptions);

// The private evidence of one duplicate check.
class DupeAssessmentEvidence {
 public:
  virtual ~DupeAssessmentEvidence() = default;
  // Writes the verdicts into the subject: earlier duplicate blocks leave BlockedTrackers,
  // every blocked tracker gets a "dupe" block, and CrossSeedTorrents is rebuilt from the
  // assessment's entries.
  virtual void Apply(DuplicateSubject* subject) const = 0;
  // The evidence as bytes, stored by the core as a private workflow resource.
  virtual Result<std::string> MarshalBinary() const = 0;
};

// What a projection-set duplicate check returns.
struct ProjectionDupeCheck {
  DupeCheckSummary Summary;
  std::shared_ptr<const DupeAssessmentEvidence> Evidence;
};

// ---- Image hosting ----

// The links an image upload had already made when it failed. Carried by the error made with
// NewImageUploadPartialError; callers remove those uploads before reporting the failure.
struct ImageUploadPartialLinks {
  std::vector<UploadedImageLink> Links;
};

// `cause` unchanged in message, carrying the links made before it.
Error NewImageUploadPartialError(Error cause, std::vector<UploadedImageLink> links);

// ---- The ports ----

class TrackerService {
 public:
  virtual ~TrackerService() = default;
  // The description previews of the trackers, one per group of trackers with identical
  // descriptions, and the trackers whose content could not be prepared. Fails when no
  // tracker registry or no tracker is configured.
  virtual Result<PreparationPreview> BuildPreparation(Context& ctx, const DescriptionSubject& subject,
                                                      const std::vector<std::string>& trackers) = 0;
};

class TorrentService {
 public:
  virtual ~TorrentService() = default;
  // Creates or reuses the torrents of the subject's trackers. With DeferGenerationPublication
  // new files stay staged behind PendingPublication; otherwise all is published on return.
  // Fails with NoHash set and no reusable torrent.
  virtual Result<TorrentResult> Create(Context& ctx, const TorrentSubject& subject) = 0;
};

class ClientService {
 public:
  virtual ~ClientService() = default;
  // Searches the configured clients for torrents of the source.
  virtual Result<ClientSearchResult> SearchPathedTorrents(Context& ctx, const ClientSubject& subject) = 0;
  // The fingerprint of the client configurations an injection would write to, after the
  // subject's overrides and without disabled clients; ErrNoClientInjectionDestination when
  // none remains.
  virtual Result<WorkflowFingerprint> InjectionDestinationFingerprint(const ClientSubject& subject,
                                                                      const TorrentResult& result) = 0;
  // Adds the torrent to the selected clients; refused under the live-test policy.
  virtual Result<void> Inject(Context& ctx, const ClientSubject& subject, const TorrentResult& result) = 0;
};

class ScreenshotService {
 public:
  virtual ~ScreenshotService() = default;
  virtual Result<ScreenshotPlan> Plan(Context& ctx, const ScreenshotSubject& subject, int64_t count) = 0;
  // Captures the selected frames; per-image failures come back in Errors.
  virtual Result<ScreenshotResult> Capture(Context& ctx, const ScreenshotSubject& subject,
                                           const std::vector<ScreenshotSelection>& selections,
                                           const ScreenshotPurpose& purpose) = 0;
  virtual Result<ScreenshotPreview> PreviewFrame(Context& ctx, const ScreenshotSubject& subject,
                                                 std::string_view disc_id, double seconds) = 0;
  // Removes one captured image and its records; an image already missing is no error.
  virtual Result<void> Delete(Context& ctx, const ScreenshotSubject& subject, std::string_view path) = 0;
};

// What the DVD-menu engine and the FFmpeg it found can do. A failed check's error carries the
// engine information gathered so far as its payload (`As<DVDMenuEngineInfo>()`).
class DVDMenuCapabilityProvider {
 public:
  virtual ~DVDMenuCapabilityProvider() = default;
  virtual Result<DVDMenuEngineInfo> DVDMenuCapability(Context& ctx) = 0;
};

class DVDMenuService {
 public:
  virtual ~DVDMenuService() = default;
  // Fails like DVDMenuCapabilityProvider::DVDMenuCapability, with the engine information as payload.
  virtual Result<DVDMenuEngineInfo> Capability(Context& ctx) = 0;
  // Discovers and renders the menu screens of the subject's discs, at most `max_items`.
  virtual Result<DVDMenuCaptureResult> Capture(Context& ctx, const DVDMenuSubject& subject, int64_t max_items) = 0;
  // Removes one captured menu screen; an image outside the release's managed directory is
  // refused.
  virtual Result<void> Delete(Context& ctx, const DVDMenuSubject& subject, std::string_view path) = 0;
};

class ImageHostingService {
 public:
  virtual ~ImageHostingService() = default;
  // Uploads the images to one host under the usage scope ("global", or "tracker:" and a
  // tracker id) and returns the links made; an image whose file was already uploaded in the
  // same call is skipped, and a host bound to a tracker refuses another scope. A failure
  // after some uploads carries their links (ImageUploadPartialLinks).
  virtual Result<std::vector<UploadedImageLink>> Upload(Context& ctx, const ImageHostingSubject& subject,
                                                        std::string_view host, std::string_view usage_scope,
                                                        const std::vector<ScreenshotImage>& images) = 0;
};

class TrackerAuthService {
 public:
  virtual ~TrackerAuthService() = default;
  // How each tracker authenticates.
  virtual Result<std::vector<TrackerAuthCapability>> Capabilities(Context& ctx) = 0;
  // Checks the sessions of the given trackers.
  virtual Result<std::vector<TrackerAuthStatus>> ValidateMany(Context& ctx,
                                                              const std::vector<std::string>& trackers) = 0;
};

class ProjectionDupeService {
 public:
  virtual ~ProjectionDupeService() = default;
  // Checks duplicates for every tracker of the projection set.
  virtual Result<ProjectionDupeCheck> CheckProjectionSet(Context& ctx, const DuplicateSubject& subject,
                                                         const TrackerReleaseProjectionSet& projections,
                                                         const ProjectionDupeCheckOptions& options) = 0;
};

class FilesystemService {
 public:
  virtual ~FilesystemService() = default;
  // Resolves each input path; an empty path or one that cannot be resolved fails the call.
  virtual Result<std::vector<std::string>> ValidatePaths(Context& ctx, const std::vector<std::string>& paths) = 0;
};

}  // namespace strev::api
