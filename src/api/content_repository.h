// The repository ports over release content, the records they pass, and the release category
// value stored in database columns.
//
// Services never see the database: each receives only the narrow ports it needs, handed out
// by the capability bundle (api/capabilities.h). Every record is keyed by the source path it
// belongs to; media records are keyed by a prepared media binding so that media of one
// prepared generation never mixes with another's. The one implementation is the SQLite
// repository of the persistence store; "get" and "load" operations answer the repository's
// own not-found error when nothing is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/apply_corrections.h"
#include "api/constant.h"
#include "api/corrections.h"
#include "api/descriptions.h"
#include "api/identity.h"
#include "api/images.h"
#include "api/media_binding.h"
#include "api/named_types.h"
#include "api/prepared_release.h"
#include "api/provider_metadata.h"
#include "api/readiness.h"
#include "api/references.h"
#include "api/upload_subject.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// ---- Category ----

STREV_API_CONSTANT(Category, CategoryMovie, "MOVIE");
STREV_API_CONSTANT(Category, CategoryTV, "TV");

// Trimmed; whole-word variants ("TV", "SHOW", "SERIES", "TVSHOW", "EPISODE", "TV-SHOW"; "MOVIE",
// "FILM") map to "TV" or "MOVIE"; otherwise text containing "MOVIE" gives "MOVIE", else text
// containing "TV", "SERIES" or "EPISODE" gives "TV"; anything else is returned trimmed, in its
// own case.
Category NormalizeCategory(std::string_view text);
// NormalizeCategory of the value.
Category CategoryCanonical(const Category& category);
// The normalised value is "TV" or "MOVIE".
bool CategoryIsValid(const Category& category);
// The database write form: the normalised value when valid, else the trimmed raw text.
std::string CategoryValue(const Category& category);

// A database column as a driver hands it over.
using CategoryColumn = std::variant<std::nullptr_t, std::string, std::vector<unsigned char>, int64_t, double, bool, Time>;
// The database read form: null gives an empty category, text or bytes the trimmed text (not
// normalised); no destination gives "api: scan category: nil destination", another column
// type "api: scan category: unsupported type %T".
Result<void> ScanCategory(Category* destination, const CategoryColumn& column);

// ---- Records ----

// The stored facts of one source path, as the release-name parser and media analysis found
// them (keys are the field names).
struct FileMetadata {
  std::string Path;
  std::string InfoHash;
  Time UpdatedAt;
  std::string DiscType;
  std::string VideoPath;
  std::vector<std::string> FileList;
  int64_t SourceSize = 0;
  bool Scene = false;
  std::string SceneName;
  int64_t SceneIMDB = 0;
  api::Category Category;
  std::string Type;
  std::string Artist;
  std::string Title;
  std::string Subtitle;
  std::string Alt;
  int64_t Year = 0;
  int64_t Month = 0;
  int64_t Day = 0;
  std::string Source;
  std::string Resolution;
  std::vector<std::string> Codec;
  std::vector<std::string> Audio;
  std::vector<std::string> HDR;
  std::string Ext;
  std::vector<std::string> Language;
  std::string Site;
  std::string Genre;
  std::string Channels;
  std::string Collection;
  std::string Region;
  std::string Size;
  std::string Group;
  std::string Disc;
  std::vector<std::string> Cut;
  std::vector<std::string> Edition;
  std::vector<std::string> Other;
  friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};
STREV_JSON_DECLARE(FileMetadata);

// Media-analysis output of a DVD source.
struct DVDDudivEdod {
  std::string SourcePath;
  std::string IFOPath;
  std::string VOBPath;
  std::string VOBSet;
  int64_t Width = 0;
  int64_t Height = 0;
  std::string FrameRate;
  std::string ScanType;
  std::string Resolution;
  bool HighFrameRate = false;
  std::string DudivEdodJSON;
  std::string DudivEdodText;
  std::string VOBDudivEdodRaw;
  Time UpdatedAt;
  friend bool operator==(const DVDDudivEdod&, const DVDDudivEdod&) = default;
};
STREV_JSON_DECLARE(DVDDudivEdod);

struct PlaylistSelection {
  std::string SourcePath;
  // The source state the choice was made for.
  std::string SourceFingerprint;
  std::vector<std::string> SelectedPlaylists;
  bool UseAll = false;
  Time UpdatedAt;
  friend bool operator==(const PlaylistSelection&, const PlaylistSelection&) = default;
};
STREV_JSON_DECLARE(PlaylistSelection);

struct DescriptionOverride {
  std::string SourcePath;
  std::string GroupKey;
  std::string Description;
  Time UpdatedAt;
  friend bool operator==(const DescriptionOverride&, const DescriptionOverride&) = default;
};
STREV_JSON_DECLARE(DescriptionOverride);

// One line of the upload ledger.
struct UploadRecord {
  std::string Tracker;
  std::string Status;
  Time CreatedAt;
  std::string SourcePath;
  friend bool operator==(const UploadRecord&, const UploadRecord&) = default;
};
STREV_JSON_DECLARE(UploadRecord);

struct TrackerTimestamp {
  std::string Tracker;
  Time UpdatedAt;
  friend bool operator==(const TrackerTimestamp&, const TrackerTimestamp&) = default;
};
STREV_JSON_DECLARE(TrackerTimestamp);

// One rule outcome kept in history.
struct TrackerRuleFailure {
  std::string SourcePath;
  std::string Tracker;
  std::string Rule;
  std::string Reason;
  RuleDisposition Disposition;
  // The user authorised it.
  bool Authorized = false;
  Time CreatedAt;
  friend bool operator==(const TrackerRuleFailure&, const TrackerRuleFailure&) = default;
};
STREV_JSON_DECLARE(TrackerRuleFailure);

// How many failures still block: a normalised disposition of "strict", or "waivable" while
// not authorised; "advisory" never counts.
int64_t CountBlockingRuleFailures(const std::vector<TrackerRuleFailure>& failures);

STREV_API_CONSTANT(MetadataEvidenceOutcome, MetadataEvidenceSuccess, "success");
STREV_API_CONSTANT(MetadataEvidenceOutcome, MetadataEvidenceEmpty, "empty");
STREV_API_CONSTANT(MetadataEvidenceOutcome, MetadataEvidenceFailed, "failed");

inline constexpr size_t kMaxMetadataEvidencePayloadBytes = 16777216;

// One memoised outside lookup, keyed by its four texts.
struct MetadataEvidence {
  std::string SourcePath;
  std::string SourceFingerprint;
  std::string Domain;
  std::string Key;
  MetadataEvidenceOutcome Outcome;
  // Raw JSON text: valid JSON for "success" and "empty", empty or valid JSON for "failed".
  std::string Payload;
  friend bool operator==(const MetadataEvidence&, const MetadataEvidence&) = default;
};
STREV_JSON_DECLARE(MetadataEvidence);

// The record as it may be stored: the four key parts trimmed and not blank, a known outcome
// and a payload that fits it and is at most 16,777,216 bytes; else the first broken rule.
Result<MetadataEvidence> NormalizeMetadataEvidence(const MetadataEvidence& evidence);

// One captured image (keys are the field names; the first three are left out when empty).
struct Screenshot {
  std::optional<ScreenshotProcessing> Processing;
  ScreenshotTonemapping Tonemapping;
  std::string ContentSHA256;
  std::string SourcePath;
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  std::string DiscID;
  std::string ImagePath;
  double Timestamp = 0;
  int64_t FrameNumber = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  ScreenshotPurpose Purpose;
  Time CapturedAt;
  friend bool operator==(const Screenshot&, const Screenshot&) = default;
};
STREV_JSON_DECLARE(Screenshot);

struct ScreenshotFinalSelection {
  std::string SourcePath;
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  std::string DiscID;
  std::string ImagePath;
  // Position in the selection.
  int64_t Order = 0;
  // Where the image came from.
  std::string Source;
  Time SelectedAt;
  friend bool operator==(const ScreenshotFinalSelection&, const ScreenshotFinalSelection&) = default;
};
STREV_JSON_DECLARE(ScreenshotFinalSelection);

// One hosted copy of a screenshot slot.
struct ScreenshotSlotVariant {
  std::string SourcePath;
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  std::string DiscID;
  int64_t SlotOrder = 0;
  std::string Host;
  std::string UsageScope;
  std::string ImagePath;
  std::string ImgURL;
  std::string RawURL;
  std::string WebURL;
  Time UploadedAt;
  friend bool operator==(const ScreenshotSlotVariant&, const ScreenshotSlotVariant&) = default;
};
STREV_JSON_DECLARE(ScreenshotSlotVariant);

// One screenshot position of a description.
struct ScreenshotSlot {
  std::string SourcePath;
  std::string PreparedMediaFingerprint;
  api::PreparedGeneration PreparedGeneration = 0;
  std::string DiscID;
  int64_t SlotOrder = 0;
  std::string SourceKind;
  std::string OriginalKey;
  std::string OriginalURL;
  std::string OriginalHost;
  std::string ImagePath;
  bool FromDescription = false;
  std::string Tracker;
  std::string SectionKind;
  bool RenderInScreenshots = false;
  std::vector<ScreenshotSlotVariant> Variants;
  friend bool operator==(const ScreenshotSlot&, const ScreenshotSlot&) = default;
};
STREV_JSON_DECLARE(ScreenshotSlot);

// The four media lists of one binding, read together.
struct MediaAssetSnapshot {
  std::vector<Screenshot> Screenshots;
  std::vector<ScreenshotFinalSelection> FinalSelections;
  std::vector<ScreenshotSlot> ScreenshotSlots;
  std::vector<UploadedImageLink> UploadedImages;
  friend bool operator==(const MediaAssetSnapshot&, const MediaAssetSnapshot&) = default;
};
STREV_JSON_DECLARE(MediaAssetSnapshot);

// What deleting one DVD-menu image removed, enough to restore it.
struct DiscMenuDeleteResult {
  ScreenshotFinalSelection Selection;
  std::optional<api::Screenshot> Screenshot;
  std::vector<UploadedImageLink> UploadedImages;
  std::vector<ScreenshotSlot> ScreenshotSlots;
  std::vector<ScreenshotSlotVariant> ScreenshotSlotVariants;
  // Hosted links removed.
  int64_t UploadedLinks = 0;
  friend bool operator==(const DiscMenuDeleteResult&, const DiscMenuDeleteResult&) = default;
};
STREV_JSON_DECLARE(DiscMenuDeleteResult);

// ---- Ports ----

class ReleaseStateRepository {
 public:
  virtual ~ReleaseStateRepository() = default;
  virtual Result<FileMetadata> GetByPath(Context& ctx, std::string_view source_path) = 0;
  virtual Result<ExternalIdentity> GetExternalIdentity(Context& ctx, std::string_view source_path) = 0;
  virtual Result<SourceScopedMetadata> GetExternalMetadata(Context& ctx, std::string_view source_path) = 0;
  virtual Result<ReleaseNameOverrides> GetReleaseNameOverrides(Context& ctx, std::string_view source_path) = 0;
  // Upsert by path; a category that does not normalise to "MOVIE" or "TV" is stored empty, a
  // valid one in its normalised form.
  virtual Result<void> Save(Context& ctx, const FileMetadata& metadata) = 0;
  virtual Result<void> SaveDVDDudivEdod(Context& ctx, const DVDDudivEdod& report) = 0;
  virtual Result<void> SaveExternalIdentity(Context& ctx, const ExternalIdentity& identity) = 0;
  virtual Result<void> SaveExternalMetadata(Context& ctx, const SourceScopedMetadata& metadata) = 0;
  virtual Result<void> SaveReleaseNameOverrides(Context& ctx, std::string_view source_path,
                                                const ReleaseNameOverrides& overrides) = 0;
};

// Gives the release's compatibility for the correction revision that will be stored.
using PreparationCompatibilityFunc = std::function<Result<PreparationCompatibility>(uint64_t correction_revision)>;

class PreparedReleaseRepository {
 public:
  virtual ~PreparedReleaseRepository() = default;
  // Publishes a generation as the source's current one.
  virtual Result<void> CommitPreparedRelease(Context& ctx, const PreparedRelease& release) = 0;
  // In one transaction: a given predecessor must be the source's current generation (else
  // "prepared predecessor changed: %w" around ErrReleaseCorrectionConflict); the stored
  // correction revision must equal `expected_correction_revision` (else a
  // CorrectionRevisionConflictError); changed corrections take the next revision ("db commit
  // prepared release with corrections: revision overflow" at the largest); `compatibility`
  // is called with that revision and its result becomes the release's compatibility; then
  // corrections and release are written together. Returns the correction revision stored.
  virtual Result<uint64_t> CommitPreparedReleaseWithCorrections(
      Context& ctx, const PreparedRelease& release, std::optional<PreparedGeneration> expected_predecessor,
      uint64_t expected_correction_revision, const StoredReleaseCorrectionsV1& corrections,
      const PreparationCompatibilityFunc& compatibility) = 0;
  // Replaces the corrections only at the expected revision.
  virtual Result<ReleaseCorrectionsSnapshot> CompareAndSwapReleaseCorrections(
      Context& ctx, std::string_view source_path, uint64_t expected_revision,
      const StoredReleaseCorrectionsV1& corrections) = 0;
  virtual Result<PreparedRelease> LoadPreparedRelease(Context& ctx, std::string_view source_path) = 0;
  virtual Result<ReleaseCorrectionsSnapshot> LoadReleaseCorrections(Context& ctx, std::string_view source_path) = 0;
  virtual Result<void> PurgePreparedRelease(Context& ctx, std::string_view source_path) = 0;
  virtual Result<ReleaseCorrectionsSnapshot> UpdateReleaseCorrections(Context& ctx, std::string_view source_path,
                                                                      const ReleaseCorrectionUpdate& update) = 0;
};

class MetadataEvidenceRepository {
 public:
  virtual ~MetadataEvidenceRepository() = default;
  virtual Result<MetadataEvidence> LoadMetadataEvidence(Context& ctx, std::string_view source_path,
                                                        std::string_view source_fingerprint, std::string_view domain,
                                                        std::string_view key) = 0;
  // Upsert of NormalizeMetadataEvidence's record; a record it refuses is the repository's
  // invalid-input error.
  virtual Result<void> SaveMetadataEvidence(Context& ctx, const MetadataEvidence& evidence) = 0;
};

class ReleaseSelectionRepository {
 public:
  virtual ~ReleaseSelectionRepository() = default;
  virtual Result<void> DeleteDescriptionOverride(Context& ctx, std::string_view source_path,
                                                 std::string_view group_key) = 0;
  virtual Result<DescriptionOverride> GetDescriptionOverride(Context& ctx, std::string_view source_path,
                                                             std::string_view group_key) = 0;
  virtual Result<PlaylistSelection> GetPlaylistSelection(Context& ctx, std::string_view source_path) = 0;
  virtual Result<std::vector<DescriptionOverride>> ListDescriptionOverridesByPath(Context& ctx,
                                                                                 std::string_view source_path) = 0;
  virtual Result<void> SaveDescriptionOverride(Context& ctx, const DescriptionOverride& override_record) = 0;
  virtual Result<void> SavePlaylistSelection(Context& ctx, std::string_view source_path,
                                             std::string_view source_fingerprint,
                                             const std::vector<std::string>& selected_playlists, bool use_all) = 0;
};

class UploadLedgerRepository {
 public:
  virtual ~UploadLedgerRepository() = default;
  virtual Result<void> CreateUploadRecord(Context& ctx, const UploadRecord& record) = 0;
  virtual Result<std::vector<UploadRecord>> ListUploadHistoryByPath(Context& ctx, std::string_view source_path) = 0;
  // Sets the status of the newest record of that source and tracker (newest by creation
  // time, then by insertion order).
  virtual Result<void> UpdateLatestUploadRecordStatus(Context& ctx, std::string_view source_path,
                                                      std::string_view tracker, std::string_view status) = 0;
};

class TrackerStateRepository {
 public:
  virtual ~TrackerStateRepository() = default;
  virtual Result<Time> GetTrackerTimestamp(Context& ctx, std::string_view tracker) = 0;
  virtual Result<std::vector<TrackerMetadata>> ListTrackerMetadataByPath(Context& ctx,
                                                                        std::string_view source_path) = 0;
  // In insertion order.
  virtual Result<std::vector<TrackerRuleFailure>> ListTrackerRuleFailuresByPath(Context& ctx,
                                                                               std::string_view source_path) = 0;
  virtual Result<void> SaveTrackerMetadata(Context& ctx, const TrackerMetadata& metadata) = 0;
  // Replaces the list stored for that source and tracker.
  virtual Result<void> SaveTrackerRuleFailures(Context& ctx, std::string_view source_path, std::string_view tracker,
                                               const std::vector<TrackerRuleFailure>& failures) = 0;
  virtual Result<void> SaveTrackerTimestamp(Context& ctx, const TrackerTimestamp& timestamp) = 0;
};

class MediaAssetRepository {
 public:
  virtual ~MediaAssetRepository() = default;
  virtual Result<void> AppendManualMenuScreenshots(Context& ctx, const PreparedMediaBinding& binding,
                                                   const std::vector<Screenshot>& screenshots,
                                                   const std::vector<ScreenshotFinalSelection>& selections) = 0;
  // Carries hosted audio-analysis images over to the binding.
  virtual Result<void> CloneAudioAnalysisUploads(Context& ctx, const ReleaseRef& release,
                                                 const PreparedMediaBinding& binding,
                                                 const std::map<std::string, std::string>& paths) = 0;
  // Carries hosted HDR-analysis images over to the binding.
  virtual Result<void> CloneHDRAnalysisUploads(Context& ctx, const ReleaseRef& release,
                                               const PreparedMediaBinding& binding,
                                               const std::map<std::string, std::string>& paths) = 0;
  virtual Result<DiscMenuDeleteResult> DeleteDiscMenuScreenshot(Context& ctx, const PreparedMediaBinding& binding,
                                                                std::string_view image_path) = 0;
  virtual Result<void> DeleteFinalSelection(Context& ctx, const PreparedMediaBinding& binding,
                                            std::string_view image_path) = 0;
  virtual Result<void> DeleteScreenshot(Context& ctx, const PreparedMediaBinding& binding,
                                        std::string_view image_path) = 0;
  // Removes the hosted copy of that image on that host.
  virtual Result<void> DeleteUploadedImage(Context& ctx, const PreparedMediaBinding& binding, std::string_view host,
                                           std::string_view image_path) = 0;
  virtual Result<std::vector<ScreenshotFinalSelection>> ListFinalSelections(Context& ctx,
                                                                           const PreparedMediaBinding& binding) = 0;
  virtual Result<std::vector<ScreenshotSlot>> ListScreenshotSlotsByPath(Context& ctx,
                                                                       const PreparedMediaBinding& binding) = 0;
  virtual Result<std::vector<Screenshot>> ListScreenshotsByPath(Context& ctx, const PreparedMediaBinding& binding) = 0;
  virtual Result<std::vector<UploadedImageLink>> ListUploadedImagesByPath(Context& ctx,
                                                                         const PreparedMediaBinding& binding) = 0;
  // All four lists read together.
  virtual Result<MediaAssetSnapshot> LoadMediaAssetSnapshot(Context& ctx, const PreparedMediaBinding& binding) = 0;
  // Returns the image paths replaced.
  virtual Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(
      Context& ctx, const PreparedMediaBinding& binding, const std::vector<Screenshot>& screenshots,
      const std::vector<ScreenshotFinalSelection>& selections) = 0;
  virtual Result<void> ReplaceNormalFinalSelections(Context& ctx, const PreparedMediaBinding& binding,
                                                    const std::vector<ScreenshotFinalSelection>& selections) = 0;
  virtual Result<void> ReplaceScreenshotSlots(Context& ctx, const PreparedMediaBinding& binding,
                                              const std::vector<ScreenshotSlot>& slots) = 0;
  // Undoes DeleteDiscMenuScreenshot.
  virtual Result<void> RestoreDiscMenuScreenshot(Context& ctx, const PreparedMediaBinding& binding,
                                                 const DiscMenuDeleteResult& deleted) = 0;
  virtual Result<void> SaveFinalSelections(Context& ctx, const PreparedMediaBinding& binding,
                                           const std::vector<ScreenshotFinalSelection>& selections) = 0;
  virtual Result<void> SaveScreenshot(Context& ctx, const PreparedMediaBinding& binding,
                                      const Screenshot& screenshot) = 0;
  virtual Result<void> SaveUploadedImages(Context& ctx, const PreparedMediaBinding& binding, std::string_view host,
                                          const std::vector<UploadedImageLink>& links) = 0;
  virtual Result<void> UpsertScreenshotSlotVariants(Context& ctx, const PreparedMediaBinding& binding,
                                                    const std::vector<ScreenshotSlotVariant>& variants) = 0;
};

class MediaReuseRepository {
 public:
  virtual ~MediaReuseRepository() = default;
  virtual Result<void> CommitReusableMedia(Context& ctx, const PreparedMediaBinding& binding,
                                           const MediaCompatibilityKey& key,
                                           const std::vector<ReusableMediaAsset>& assets,
                                           const ReusableMediaCommit& commit) = 0;
  virtual Result<void> DeleteReusableMediaAssets(Context& ctx, const PreparedMediaBinding& binding,
                                                 const std::vector<std::string>& asset_keys) = 0;
  virtual Result<bool> HasReusableMediaCommit(Context& ctx, const ReusableMediaCommit& commit) = 0;
  virtual Result<std::vector<ReusableMediaAsset>> LoadReusableMediaAssets(Context& ctx,
                                                                         const MediaCompatibilityKey& key) = 0;
};

class DescriptionReuseRepository {
 public:
  virtual ~DescriptionReuseRepository() = default;
  // Nothing stored gives no value and no error.
  virtual Result<std::optional<ReusableDescription>> LoadReusableDescription(Context& ctx,
                                                                            std::string_view source_path) = 0;
};

}  // namespace strev::api
