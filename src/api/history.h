// History, browsing and connection-test contracts: the records of the web UI's history of
// prepared and uploaded sources, the display label of a history status, the repository port
// through which history is read and purged, the directory-browse records and the
// connection-test records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "api/corrections.h"
#include "api/identity.h"
#include "api/images.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/references.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// One line of the history list (keys are the field names).
struct HistoryEntry {
  std::string SourcePath;
  std::string ReleaseTitle;
  std::string ReleaseSource;
  std::string ReleaseResolution;
  Time MetadataUpdatedAt;
  // The newest upload record's status, empty when none.
  std::string LatestUploadStatus;
  // Zero when none.
  Time LatestUploadAt;
  // Stored rule failures whose disposition is not "advisory", and those that are.
  int64_t RuleFailureCount = 0;
  int64_t RuleAdvisoryCount = 0;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};
STREV_JSON_DECLARE(HistoryEntry);

// Everything stored for one source path.
struct HistoryRecord {
  ReleaseCorrectionsSnapshot Corrections;
  std::string SourcePath;
  std::string ReleaseTitle;
  std::string ReleaseSource;
  std::string ReleaseResolution;
  Time MetadataUpdatedAt;
  std::string LatestUploadStatus;
  Time LatestUploadAt;
  FileMetadata Metadata;
  // The current prepared generation, when one exists.
  std::optional<api::PreparedRelease> PreparedRelease;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  api::DescriptionOverride DescriptionOverride;
  std::vector<api::DescriptionOverride> DescriptionOverrides;
  api::PlaylistSelection PlaylistSelection;
  std::vector<api::TrackerMetadata> TrackerMetadata;
  std::vector<TrackerRuleFailure> TrackerRuleFailures;
  std::vector<Screenshot> Screenshots;
  std::vector<ScreenshotFinalSelection> FinalSelections;
  std::vector<UploadedImageLink> UploadedImages;
  std::vector<UploadRecord> UploadHistory;
  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};
STREV_JSON_DECLARE(HistoryRecord);

// What the overview page shows, built by the core from a HistoryRecord.
struct HistoryOverview {
  std::string SourcePath;
  std::string ReleaseTitle;
  std::string ReleaseSource;
  std::string ReleaseResolution;
  Time MetadataUpdatedAt;
  Time LatestUploadAt;
  std::string LatestUploadStatus;
  // HistoryStatusLabel of the latest upload status and the number of blocking rule failures.
  std::string StatusLabel;
  FileMetadata Metadata;
  // The current generation, when one exists.
  ReleaseRef Release;
  ExternalIdentity Identity;
  PreparedReleaseDisplay Display;
  api::ReleaseNameOverrides ReleaseNameOverrides;
  api::DescriptionOverride DescriptionOverride;
  std::vector<api::DescriptionOverride> DescriptionOverrides;
  api::PlaylistSelection PlaylistSelection;
  std::vector<api::TrackerMetadata> TrackerMetadata;
  std::vector<TrackerRuleFailure> TrackerRuleFailures;
  std::vector<Screenshot> Screenshots;
  std::vector<ScreenshotFinalSelection> FinalSelections;
  std::vector<UploadedImageLink> UploadedImages;
  std::vector<UploadRecord> UploadHistory;
  friend bool operator==(const HistoryOverview&, const HistoryOverview&) = default;
};
STREV_JSON_DECLARE(HistoryOverview);

// What deleting one stored release must remove.
struct HistoryCleanupSnapshot {
  std::optional<FileMetadata> Metadata;
  // Image files recorded for the path in screenshots, uploaded images, final selections,
  // screenshot slots and their variants, and reusable media assets.
  std::vector<std::string> ArtifactPaths;
  // Workflows whose private files belong to the path.
  std::vector<WorkflowScope> WorkflowScopes;
  friend bool operator==(const HistoryCleanupSnapshot&, const HistoryCleanupSnapshot&) = default;
};
STREV_JSON_DECLARE(HistoryCleanupSnapshot);

// The display label of a history line: "Failed", "Pending", "Uploaded", "Pending Internal"
// for the known statuses (any letter case, blanks around); another status with each "-" made
// a blank and the first byte of each word upper-cased; no status: "Rule Issues" when rule
// failures block, else "Stored".
std::string HistoryStatusLabel(std::string_view status, int64_t rule_failure_count);

// Reading and purging history; implemented by the persistence store.
class HistoryRepository {
 public:
  virtual ~HistoryRepository() = default;
  // One entry per stored file-metadata row that holds any metadata at all, newest
  // MetadataUpdatedAt first, then by path; the latest upload is the newest upload record by
  // creation time, then by id.
  virtual Result<std::vector<HistoryEntry>> ListHistoryEntries(Context& ctx) = 0;
  // Paths that deletion must keep: the active input's path and its workflow's sources, and
  // the sources of every workflow with a queued or running operation, an unexpired work lease,
  // or an external effect or submission fence whose outcome is "started" or "unknown".
  // ErrActiveInputBusy when such a workflow's sources cannot be told reliably.
  virtual Result<std::vector<std::string>> ListHistoryProtectedSourcePaths(Context& ctx) = 0;
  // Every distinct, non-blank image path recorded in the six image tables.
  virtual Result<std::vector<std::string>> ListStoredHistoryArtifactPaths(Context& ctx) = 0;
  // Every source path that any stored table mentions.
  virtual Result<std::vector<std::string>> ListStoredReleasePaths(Context& ctx) = 0;
  virtual Result<HistoryCleanupSnapshot> LoadHistoryCleanupSnapshot(Context& ctx, std::string_view source_path) = 0;
  // Each part's failure is wrapped with the part's name ("db history record metadata: %w").
  virtual Result<HistoryRecord> LoadHistoryRecord(Context& ctx, std::string_view source_path) = 0;
  // Deletes every stored row of the path, its workflows' states and its reusable-media
  // tombstones. Submission fences are never deleted: a fence is the system's memory that one
  // content went to one site, and it must outlive the workflow. Refused with
  // ErrExternalEffectOutcomeUnknown, deleting nothing, while any of the path's workflows has
  // an external effect or fence that is "started" or "unknown" (requireNoOpenWorkflowEffects).
  virtual Result<void> PurgeContentData(Context& ctx, std::string_view source_path) = 0;
  // Runs `fn` inside one write transaction that first reserves the writer, so that nothing
  // else writes meanwhile; commits when `fn` succeeds.
  virtual Result<void> WithHistoryDeletion(Context& ctx, const std::function<Result<void>(Context&)>& fn) = 0;
};

// ---- Browsing ----

struct BrowseDirectoryRequest {
  std::string Path;
  // "file" (files and folders) or "folder" (folders and ".iso" disc images only).
  std::string Mode;
  // Scope of a name search.
  std::string Scope;
  // A name search instead of a listing.
  std::string Query;
  friend bool operator==(const BrowseDirectoryRequest&, const BrowseDirectoryRequest&) = default;
};
STREV_JSON_DECLARE(BrowseDirectoryRequest);

struct BrowseDirectoryEntry {
  std::string Name;
  std::string Path;
  bool IsDir = false;
  int64_t Size = 0;
  // RFC 3339 without fractional seconds.
  std::string ModifiedAt;
  friend bool operator==(const BrowseDirectoryEntry&, const BrowseDirectoryEntry&) = default;
};
STREV_JSON_DECLARE(BrowseDirectoryEntry);

struct BrowseDirectoryResponse {
  std::string CurrentPath;
  // The parent within the configured browse roots.
  std::string ParentPath;
  std::string Mode;
  std::vector<BrowseDirectoryEntry> Entries;
  std::string Scope;
  // A search stopped before covering everything.
  bool Incomplete = false;
  friend bool operator==(const BrowseDirectoryResponse&, const BrowseDirectoryResponse&) = default;
};
STREV_JSON_DECLARE(BrowseDirectoryResponse);

// ---- Connection tests ----

struct ConnectionTestTarget {
  // "tmdb", "srrdb", "radarr", "sonarr", "torrent_client", a tracker or an image host.
  std::string Kind;
  // Which configured instance.
  std::string Instance;
  friend bool operator==(const ConnectionTestTarget&, const ConnectionTestTarget&) = default;
};
STREV_JSON_DECLARE(ConnectionTestTarget);

struct ConnectionTestRequest {
  ConnectionTestTarget Target;
  // The settings to test, handed unchanged to the connection test.
  std::string Payload;
  friend bool operator==(const ConnectionTestRequest&, const ConnectionTestRequest&) = default;
};
STREV_JSON_DECLARE(ConnectionTestRequest);

// The codes the shared connection tests report.
inline constexpr std::string_view kConnectionTestSuccess = "success";
inline constexpr std::string_view kConnectionTestMissingConfiguration = "missing_configuration";
inline constexpr std::string_view kConnectionTestInvalidConfiguration = "invalid_configuration";
inline constexpr std::string_view kConnectionTestUnsupported = "unsupported";
inline constexpr std::string_view kConnectionTestCredentialsRejected = "credentials_rejected";
inline constexpr std::string_view kConnectionTestAuthenticationRequired = "authentication_required";
inline constexpr std::string_view kConnectionTestAccessDenied = "access_denied";
inline constexpr std::string_view kConnectionTestRateLimited = "rate_limited";
inline constexpr std::string_view kConnectionTestUnexpectedResponse = "unexpected_response";
inline constexpr std::string_view kConnectionTestUnavailable = "unavailable";
inline constexpr std::string_view kConnectionTestRemoteError = "remote_error";
inline constexpr std::string_view kConnectionTestUnreachable = "unreachable";
inline constexpr std::string_view kConnectionTestTimeout = "timeout";
inline constexpr std::string_view kConnectionTestTLSError = "tls_error";
inline constexpr std::string_view kConnectionTestCanceled = "canceled";

struct ConnectionTestResult {
  std::string Code;
  // A sentence with a remedy.
  std::string Message;
  friend bool operator==(const ConnectionTestResult&, const ConnectionTestResult&) = default;
};
STREV_JSON_DECLARE(ConnectionTestResult);

}  // namespace strev::api
