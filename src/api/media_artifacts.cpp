#include "api/media_artifacts.h"

#include <cmath>
#include <set>

#include "api/fingerprint.h"
#include "api/projection.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(MediaArtifact,
                  STREV_JSON_FIELD(Processing, "processing", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(DiscID, "discId", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscName, "discName", json::kOmitEmpty),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Purpose, "purpose"),
                  STREV_JSON_FIELD(Selected, "selected"),
                  STREV_JSON_FIELD(Order, "order", json::kOmitEmpty),
                  STREV_JSON_FIELD(Index, "index", json::kOmitEmpty),
                  STREV_JSON_FIELD(TimestampSeconds, "timestampSeconds", json::kOmitEmpty),
                  STREV_JSON_FIELD(Source, "source", json::kOmitEmpty),
                  STREV_JSON_FIELD(Width, "width", json::kOmitEmpty),
                  STREV_JSON_FIELD(Height, "height", json::kOmitEmpty),
                  STREV_JSON_FIELD(SizeBytes, "sizeBytes", json::kOmitEmpty),
                  STREV_JSON_FIELD(Host, "host", json::kOmitEmpty),
                  STREV_JSON_FIELD(URL, "url", json::kOmitEmpty),
                  STREV_JSON_FIELD(SourceUnavailable, "sourceUnavailable", json::kOmitEmpty))

STREV_JSON_RECORD(HostedImageAttempt,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(Host, "host"),
                  STREV_JSON_FIELD(UsageScope, "usageScope", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerIDs, "trackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(Fallback, "fallback"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(ArtifactIDs, "artifactIds"),
                  STREV_JSON_FIELD(Results, "results", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(AttemptedAt, "attemptedAt"))

STREV_JSON_RECORD(MediaArtifactSet,
                  STREV_JSON_FIELD(AutomaticScreenshotSelection, "automaticScreenshotSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ReleaseRef, "releaseRef"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(CaptureFingerprint, "captureFingerprint"),
                  STREV_JSON_FIELD(SavedImagePlanID, "savedImagePlanId", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequirementsFingerprint, "requirementsFingerprint"),
                  STREV_JSON_FIELD(Artifacts, "artifacts"),
                  STREV_JSON_FIELD(HostAttempts, "hostAttempts", json::kOmitEmpty),
                  STREV_JSON_FIELD(FailedHosts, "failedHosts", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImageRequirementsPrepared, "imageRequirementsPrepared"),
                  STREV_JSON_FIELD(ImageHostPreference, "imageHostPreference", json::kOmitEmpty),
                  STREV_JSON_FIELD(ImageHostUploadSkipped, "imageHostUploadSkipped", json::kOmitEmpty),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(RequiredActions, "requiredActions", json::kOmitEmpty),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(ScreenshotSelection,
                  STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(Index, "Index"),
                  STREV_JSON_FIELD(TimestampSeconds, "TimestampSeconds"),
                  STREV_JSON_FIELD(Frame, "Frame"),
                  STREV_JSON_FIELD(Source, "Source"))

STREV_JSON_RECORD(MediaDiscPlan,
                  STREV_JSON_FIELD(DiscID, "discId"),
                  STREV_JSON_FIELD(DiscName, "discName"),
                  STREV_JSON_FIELD(DurationSeconds, "durationSeconds"),
                  STREV_JSON_FIELD(FrameRate, "frameRate"),
                  STREV_JSON_FIELD(SuggestedSelections, "suggestedSelections", json::kOmitEmpty))

STREV_JSON_RECORD(MediaCaptureRequirement,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(ScreenshotCount, "screenshotCount"),
                  STREV_JSON_FIELD(DVDMenuCount, "dvdMenuCount"),
                  STREV_JSON_FIELD(Purpose, "purpose"))

STREV_JSON_RECORD(MediaPlanSavedImage,
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Host, "host"),
                  STREV_JSON_FIELD(URL, "url"),
                  STREV_JSON_FIELD(PreviewURL, "previewUrl", json::kOmitEmpty))

STREV_JSON_RECORD(MediaPlan,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(DurationSeconds, "durationSeconds"),
                  STREV_JSON_FIELD(FrameRate, "frameRate"),
                  STREV_JSON_FIELD(DiscType, "discType", json::kOmitEmpty),
                  STREV_JSON_FIELD(SuggestedSelections, "suggestedSelections", json::kOmitEmpty),
                  STREV_JSON_FIELD(Discs, "discs", json::kOmitEmpty),
                  STREV_JSON_FIELD(Requirements, "requirements", json::kOmitEmpty),
                  STREV_JSON_FIELD(AutoAdoptSavedImages, "autoAdoptSavedImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(SavedTrackerImages, "savedTrackerImages", json::kOmitEmpty),
                  STREV_JSON_FIELD(ExistingArtifacts, "existingArtifacts", json::kOmitEmpty),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(MediaPlanInput,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Count, "Count"),
                  STREV_JSON_FIELD(Purpose, "Purpose"),
                  STREV_JSON_FIELD(Options, "Options"))

STREV_JSON_RECORD(MediaCaptureInstructions,
                  STREV_JSON_FIELD(ScreenshotCount, "screenshotCount"),
                  STREV_JSON_FIELD(Purpose, "purpose"),
                  STREV_JSON_FIELD(Selections, "selections", json::kOmitEmpty),
                  STREV_JSON_FIELD(SavedImagePlanID, "savedImagePlanId", json::kOmitEmpty),
                  STREV_JSON_FIELD(ManualFrames, "manualFrames", json::kOmitEmpty),
                  STREV_JSON_FIELD(CaptureDVDMenus, "captureDvdMenus"),
                  STREV_JSON_FIELD(MaxDVDMenuItems, "maxDvdMenuItems", json::kOmitEmpty))

STREV_JSON_RECORD(MediaAttachment,
                  STREV_JSON_FIELD(Resource, "resource"),
                  STREV_JSON_FIELD(Kind, "kind"),
                  STREV_JSON_FIELD(Purpose, "purpose"),
                  STREV_JSON_FIELD(DiscID, "discId", json::kOmitEmpty),
                  STREV_JSON_FIELD(Order, "order", json::kOmitEmpty))

STREV_JSON_RECORD(WorkflowMediaSelection, STREV_JSON_FIELD(ArtifactIDs, "artifactIds"))

STREV_JSON_RECORD(FramePreview,
                  STREV_JSON_FIELD(Processing, "processing", json::kOmitEmpty),
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(WorkflowRevision, "workflowRevision"),
                  STREV_JSON_FIELD(Release, "release"),
                  STREV_JSON_FIELD(DiscID, "discId", json::kOmitEmpty),
                  STREV_JSON_FIELD(DiscName, "discName", json::kOmitEmpty),
                  STREV_JSON_FIELD(TimestampSeconds, "timestampSeconds"),
                  STREV_JSON_FIELD(ContentURL, "contentUrl"),
                  STREV_JSON_FIELD(ExpiresAt, "expiresAt"))

namespace {

struct mediaPlanContent {
  ReleaseRef Release;
  TrackerReleaseProjectionSetID Projection;
  WorkflowRevision Revision = 0;
  std::vector<ScreenshotSelection> Selections;
  std::vector<MediaPlanSavedImage> Images;
};
STREV_JSON_RECORD(mediaPlanContent,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(Projection, "Projection"),
                  STREV_JSON_FIELD(Revision, "Revision"),
                  STREV_JSON_FIELD(Selections, "Selections"),
                  STREV_JSON_FIELD(Images, "Images"))

bool isMediaArtifactKind(const MediaArtifactKind& kind) {
  return kind == MediaArtifactScreenshot || kind == MediaArtifactDVDMenu || kind == MediaArtifactHostedImage;
}

}  // namespace

Result<void> MediaArtifactSet::Validate() const {
  constexpr std::string_view prefix = "media artifacts";
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(Release, "release"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return Wrap(ok.error(), prefix);
  if (auto ok = validateOptionalTrackerApprovalRef(TrackerApproval); !ok) return Wrap(ok.error(), prefix);
  if (!ReleaseRef.Valid()) return Error::New("media artifacts require an exact release ref");
  if (auto ok = validateWorkflowFingerprint(CaptureFingerprint); !ok) return Wrap(ok.error(), "media capture");
  if (auto ok = validateWorkflowFingerprint(RequirementsFingerprint); !ok) return Wrap(ok.error(), "media requirements");
  std::set<std::string> ids;
  for (const MediaArtifact& a : Artifacts) {
    if (IsBlank(a.ID.str())) return Error::New("media artifact id is required");
    if (!ids.insert(a.ID.str()).second) return Errorf("media artifacts contain duplicate id {}", a.ID);
    if (!isMediaArtifactKind(a.Kind)) return Errorf("media artifact {} has invalid kind {}", a.ID, Quote(a.Kind.str()));
    // A NaN or infinite timestamp is no position in the source and could never be stored.
    const bool timestamp_valid = std::isfinite(a.TimestampSeconds) && a.TimestampSeconds >= 0;
    if (a.Index < 0 || !timestamp_valid || a.Width < 0 || a.Height < 0 || a.SizeBytes < 0) {
      return Errorf("media artifact {} has invalid dimensions or size", a.ID);
    }
  }
  if (Status == StageStatusBlocked && RequiredActions.empty() && Failures.empty()) {
    return Error::New("blocked media artifacts require actions or failures");
  }
  if (Status == StageStatusFailed && Failures.empty()) return Error::New("failed media artifacts require failures");
  if (auto ok = validateWorkflowEncodable(*this); !ok) return Wrap(ok.error(), prefix);
  return Ok();
}

Result<MediaArtifactSet> MediaArtifactSet::Clone() const { return cloneWorkflowValue(*this); }

Result<MediaPlanID> MediaPlanContentID(const ReleaseRef& release, const TrackerReleaseProjectionSet& projection_set,
                                       const std::vector<ScreenshotSelection>& selections,
                                       const std::vector<MediaPlanSavedImage>& saved_images) {
  WorkflowFingerprint fingerprint = TRY(CanonicalWorkflowFingerprint(
      mediaPlanContent{release, projection_set.ID, projection_set.Revision, selections, saved_images}));
  return MediaPlanID("plan_" + fingerprint.str().substr(0, 24));
}

}  // namespace strev::api

namespace strev::api {

MediaArtifactSet::MediaArtifactSet(const MediaArtifactSet&) = default;
MediaArtifactSet::MediaArtifactSet(MediaArtifactSet&&) noexcept = default;
MediaArtifactSet& MediaArtifactSet::operator=(const MediaArtifactSet&) = default;
MediaArtifactSet& MediaArtifactSet::operator=(MediaArtifactSet&&) noexcept = default;
MediaArtifactSet::~MediaArtifactSet() = default;
bool operator==(const MediaArtifactSet&, const MediaArtifactSet&) = default;

}  // namespace strev::api
