// The media stage's records: the MediaArtifactSet snapshot (captured screenshots, DVD menu
// images, attached images and hosted copies, with every hosting attempt), the MediaPlan
// offered before capture and addressed by its content, a previewed frame, and the user's
// capture, attachment and selection choices carried by the media requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/constant.h"
#include "api/images.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/overrides.h"
#include "api/references.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

struct TrackerReleaseProjectionSet;  // api/projection.h

STREV_API_CONSTANT(MediaArtifactKind, MediaArtifactScreenshot, "screenshot");
STREV_API_CONSTANT(MediaArtifactKind, MediaArtifactDVDMenu, "dvd_menu");
STREV_API_CONSTANT(MediaArtifactKind, MediaArtifactHostedImage, "hosted_image");

// One image of the set.
struct MediaArtifact {
  std::optional<ScreenshotProcessing> Processing;
  // Not blank; unique within the set, compared as given.
  PublicResourceID ID;
  std::string DiscID;
  std::string DiscName;
  MediaArtifactKind Kind;
  ScreenshotPurpose Purpose;
  bool Selected = false;
  int64_t Order = 0;
  int64_t Index = 0;
  // Position in the source in seconds; finite and not negative.
  double TimestampSeconds = 0;
  std::string Source;
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t SizeBytes = 0;
  std::string Host;
  std::string URL;
  // The local image behind the artifact is gone.
  bool SourceUnavailable = false;
  friend bool operator==(const MediaArtifact&, const MediaArtifact&) = default;
};
STREV_JSON_DECLARE(MediaArtifact);

// One attempt to host images on one host.
struct HostedImageAttempt {
  // "host_" and the first 24 hexadecimal digits of the attempt's fingerprint.
  PublicResourceID ID;
  MediaArtifactSetRef Media;
  // Trimmed, lower case.
  std::string Host;
  // "global", or "tracker:" and the upper-case id of the one tracker owning the host.
  std::string UsageScope;
  std::vector<TrackerID> TrackerIDs;
  bool Fallback = false;
  StageStatus Status;
  std::vector<PublicResourceID> ArtifactIDs;
  std::vector<MediaArtifact> Results;
  std::vector<WorkflowFailure> Failures;
  Time AttemptedAt;
  friend bool operator==(const HostedImageAttempt&, const HostedImageAttempt&) = default;
};
STREV_JSON_DECLARE(HostedImageAttempt);

// The media stage's snapshot.
struct MediaArtifactSet {
  // Large: copied, moved, destroyed and compared out of line, compiled once rather than in every user.
  MediaArtifactSet() = default;
  MediaArtifactSet(const MediaArtifactSet&);
  MediaArtifactSet(MediaArtifactSet&&) noexcept;
  MediaArtifactSet& operator=(const MediaArtifactSet&);
  MediaArtifactSet& operator=(MediaArtifactSet&&) noexcept;
  ~MediaArtifactSet();

  bool AutomaticScreenshotSelection = false;
  MediaArtifactSetID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  api::ReleaseRef ReleaseRef;
  TrackerReleaseProjectionSetRef ProjectionSet;
  std::optional<TrackerApprovalSnapshotRef> TrackerApproval;
  WorkflowFingerprint CaptureFingerprint;
  MediaPlanID SavedImagePlanID;
  WorkflowFingerprint RequirementsFingerprint;
  std::vector<MediaArtifact> Artifacts;
  std::vector<HostedImageAttempt> HostAttempts;
  std::vector<std::string> FailedHosts;
  bool ImageRequirementsPrepared = false;
  std::optional<std::string> ImageHostPreference;
  bool ImageHostUploadSkipped = false;
  StageStatus Status;
  std::vector<RequiredAction> RequiredActions;
  std::vector<WorkflowFailure> Failures;
  Time CreatedAt;

  // The first violated rule: identity and references, release ref, fingerprints, each
  // artifact (id, uniqueness, kind, dimensions), then the status rules.
  Result<void> Validate() const;
  Result<MediaArtifactSet> Clone() const;
  friend bool operator==(const MediaArtifactSet&, const MediaArtifactSet&);
};
STREV_JSON_DECLARE(MediaArtifactSet);

// One chosen frame (JSON keys are the field names).
struct ScreenshotSelection {
  std::string DiscID;
  int64_t Index = 0;
  double TimestampSeconds = 0;
  int64_t Frame = 0;
  std::string Source;
  friend bool operator==(const ScreenshotSelection&, const ScreenshotSelection&) = default;
};
STREV_JSON_DECLARE(ScreenshotSelection);

struct MediaDiscPlan {
  std::string DiscID;
  std::string DiscName;
  double DurationSeconds = 0;
  double FrameRate = 0;
  std::vector<ScreenshotSelection> SuggestedSelections;
  friend bool operator==(const MediaDiscPlan&, const MediaDiscPlan&) = default;
};
STREV_JSON_DECLARE(MediaDiscPlan);

// One tracker's image needs.
struct MediaCaptureRequirement {
  api::TrackerID TrackerID;
  int64_t ScreenshotCount = 0;
  int64_t DVDMenuCount = 0;
  ScreenshotPurpose Purpose;
  friend bool operator==(const MediaCaptureRequirement&, const MediaCaptureRequirement&) = default;
};
STREV_JSON_DECLARE(MediaCaptureRequirement);

// An image a tracker already hosts for this release.
struct MediaPlanSavedImage {
  api::TrackerID TrackerID;
  std::string Host;
  std::string URL;
  std::string PreviewURL;
  friend bool operator==(const MediaPlanSavedImage&, const MediaPlanSavedImage&) = default;
};
STREV_JSON_DECLARE(MediaPlanSavedImage);

// What the media planner offers before capture.
struct MediaPlan {
  // MediaPlanContentID of the plan.
  MediaPlanID ID;
  api::WorkflowID WorkflowID;
  WorkflowRevision Revision = 0;
  ReleaseSnapshotRef Release;
  TrackerReleaseProjectionSetRef ProjectionSet;
  double DurationSeconds = 0;
  double FrameRate = 0;
  std::string DiscType;
  std::vector<ScreenshotSelection> SuggestedSelections;
  std::vector<MediaDiscPlan> Discs;
  std::vector<MediaCaptureRequirement> Requirements;
  bool AutoAdoptSavedImages = false;
  std::vector<MediaPlanSavedImage> SavedTrackerImages;
  std::vector<MediaArtifact> ExistingArtifacts;
  Time CreatedAt;
  friend bool operator==(const MediaPlan&, const MediaPlan&) = default;
};
STREV_JSON_DECLARE(MediaPlan);

// What the core's media subject resolver takes to plan (JSON keys are the field names).
struct MediaPlanInput {
  ReleaseRef Release;
  // Screenshots wanted.
  int64_t Count = 0;
  ScreenshotPurpose Purpose;
  ScreenshotOverrides Options;
  friend bool operator==(const MediaPlanInput&, const MediaPlanInput&) = default;
};
STREV_JSON_DECLARE(MediaPlanInput);

// What a capture request asks for.
struct MediaCaptureInstructions {
  int64_t ScreenshotCount = 0;
  ScreenshotPurpose Purpose;
  std::vector<ScreenshotSelection> Selections;
  MediaPlanID SavedImagePlanID;
  std::vector<int64_t> ManualFrames;
  bool CaptureDVDMenus = false;
  int64_t MaxDVDMenuItems = 0;
  friend bool operator==(const MediaCaptureInstructions&, const MediaCaptureInstructions&) = default;
};
STREV_JSON_DECLARE(MediaCaptureInstructions);

// An image the user attaches.
struct MediaAttachment {
  WorkflowResourceRef Resource;
  MediaArtifactKind Kind;
  ScreenshotPurpose Purpose;
  std::string DiscID;
  int64_t Order = 0;
  friend bool operator==(const MediaAttachment&, const MediaAttachment&) = default;
};
STREV_JSON_DECLARE(MediaAttachment);

// The images selected, in order.
struct WorkflowMediaSelection {
  std::vector<PublicResourceID> ArtifactIDs;
  friend bool operator==(const WorkflowMediaSelection&, const WorkflowMediaSelection&) = default;
};
STREV_JSON_DECLARE(WorkflowMediaSelection);

// One previewed frame served to the web UI.
struct FramePreview {
  std::optional<ScreenshotProcessing> Processing;
  PublicResourceID ID;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision WorkflowRevision = 0;
  ReleaseSnapshotRef Release;
  std::string DiscID;
  std::string DiscName;
  double TimestampSeconds = 0;
  std::string ContentURL;
  Time ExpiresAt;
  friend bool operator==(const FramePreview&, const FramePreview&) = default;
};
STREV_JSON_DECLARE(FramePreview);

// The content address of a media plan: "plan_" and the first 24 hexadecimal digits of the
// fingerprint of the release reference, the projection set's identifier and revision, the
// selections and the saved images. Equal inputs give the same identifier. Fails only when
// the inputs cannot be encoded (a NaN or infinite timestamp).
Result<MediaPlanID> MediaPlanContentID(const ReleaseRef& release, const TrackerReleaseProjectionSet& projection_set,
                                       const std::vector<ScreenshotSelection>& selections,
                                       const std::vector<MediaPlanSavedImage>& saved_images);

}  // namespace strev::api
