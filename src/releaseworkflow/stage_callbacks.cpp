#include "releaseworkflow/stage_callbacks.h"

#include <algorithm>
#include <limits>

#include "base/strings.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kHDRExtractionPrefix = "hdr-extraction:";
constexpr std::string_view kHDRMeasurementPrefix = "hdr-measurement:";
constexpr uint64_t kLastSequence = std::numeric_limits<uint64_t>::max();

constexpr int64_t kAudioMeasurementLimit = 100'663'296;     // 96 MiB
constexpr int64_t kBoundarySyncMeasurementLimit = 16'777'216;  // 16 MiB
constexpr int64_t kActiveAreaMeasurementLimit = 8'388'608;     // 8 MiB
constexpr int64_t kMeasurementLimit = 536'870'912;            // 512 MiB

std::string suppressionTrackerID(std::string_view id) { return ToUpper(TrimSpace(id)); }

void releaseUnpublishedHDRResource(const PrivateValue& resource) {
  if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(resource.get())) (void)releasable->Release();
}

bool selectionHasArtifact(const std::vector<api::PublicResourceID>& ids, const api::PublicResourceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::optional<TrackerIDSet> screenshotReferenceSuppression(
    const State& state, const std::vector<api::TrackerID>& trackers,
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions) {
  const api::ReleaseWorkflow& header = state.Workflow;
  bool suppress_all = false;
  if (header.Media) {
    suppress_all = true;
    auto media = state.Media.find(header.Media->ID);
    if (media != state.Media.end() && media->second.Revision == header.Media->Revision && header.Release &&
        media->second.Release == *header.Release) {
      suppress_all = !media->second.AutomaticScreenshotSelection;
    }
  }
  TrackerIDSet suppressed;
  for (const auto& tracker : trackers) {
    auto found = instructions.find(tracker);
    const bool custom_count =
        found != instructions.end() && found->second.ScreenshotCount && !found->second.ScreenshotCountIsDefault;
    if (suppress_all || custom_count) suppressed.insert(suppressionTrackerID(tracker.str()));
  }
  if (suppressed.empty()) return std::nullopt;
  return suppressed;
}

std::optional<TrackerIDSet> currentScreenshotReferenceSuppression(const State& state) {
  const api::ReleaseWorkflow& header = state.Workflow;
  if (!header.TrackerProjections) return std::nullopt;
  api::TrackerReleaseProjectionSet set;
  if (auto found = state.Projections.find(header.TrackerProjections->ID); found != state.Projections.end()) {
    set = found->second;
  }
  std::vector<api::TrackerID> trackers;
  for (const auto& projection : set.Projections) trackers.push_back(projection.TrackerID);

  bool current = set.Revision == header.TrackerProjections->Revision && header.Release && set.Release == *header.Release;
  std::map<api::TrackerID, api::TrackerProjectionInstructions> instructions;
  if (header.ProjectionInstructions) {
    auto snapshot = state.ProjectionInstructions.find(header.ProjectionInstructions->ID);
    current = current && snapshot != state.ProjectionInstructions.end() &&
              snapshot->second.Revision == header.ProjectionInstructions->Revision &&
              snapshot->second.WorkflowID == header.ID && set.Instructions == header.ProjectionInstructions;
    if (current) instructions = snapshot->second.Instructions;
  } else {
    current = current && !set.Instructions;
  }
  if (current) return screenshotReferenceSuppression(state, trackers, instructions);
  TrackerIDSet all;
  for (const auto& tracker : trackers) all.insert(suppressionTrackerID(tracker.str()));
  return all;
}

PrivateValue screenshotDescriptionResources(const State& state, const PrivateValue& media) {
  std::optional<TrackerIDSet> suppression = currentScreenshotReferenceSuppression(state);
  if (const auto* resources = dynamic_cast<const DescriptionResources*>(media.get())) {
    auto copy = std::make_shared<DescriptionResources>(*resources);
    copy->SuppressImportedScreenshotReferences = std::move(suppression);
    return copy;
  }
  if (!suppression || suppression->empty()) return media;
  auto wrapped = std::make_shared<DescriptionResources>();
  wrapped->Media = media;
  wrapped->SuppressImportedScreenshotReferences = std::move(suppression);
  return wrapped;
}

HDRExtractionPublisher hdrExtractionPublisher(StageCall& call, const api::ReleaseRef& release) {
  uint64_t start = 0;
  for (const auto& [id, record] : call.state.HDRExtractions) start = std::max(start, record.Sequence);
  auto counter = std::make_shared<uint64_t>(start);
  return [&call, release, counter](HDRExtractionRecord record, PrivateValue resource) -> Result<void> {
    State& state = call.state;
    const uint64_t larger = std::max(record.Sequence, *counter);
    if (!(record.Release == release) || record.ID.empty() || !resource || state.HDRExtractions.contains(record.ID) ||
        larger == kLastSequence) {
      return ErrPrivateResourceIntegrity;
    }
    record.Sequence = larger + 1;
    *counter = record.Sequence;
    if (auto err = call.ctx.Err()) {
      releaseUnpublishedHDRResource(resource);
      return Wrap(*err, "publish HDR extraction");
    }
    const std::string resource_id = std::string(kHDRExtractionPrefix) + record.ID.str();
    PrivateResourceStore& store = call.module.privateStore();
    if (auto put = store.PutWithoutExpiry(call.owner, state.Workflow.ID, resource_id, resource); !put) {
      releaseUnpublishedHDRResource(resource);
      return Wrap(put.error(), "hdr_analysis");
    }
    const api::HDRExtractionID id = record.ID;
    state.HDRExtractions[id] = std::move(record);
    auto checkpointed = call.module.repository().CheckpointHDRExtractions(call.ctx, call.owner, state.Workflow.ID,
                                                                          state.Workflow.Revision, state.HDRExtractions);
    if (!checkpointed) {
      state.HDRExtractions.erase(id);
      store.Delete(call.owner, state.Workflow.ID, resource_id);
      return Wrap(checkpointed.error(), "checkpoint HDR extraction");
    }
    return Ok();
  };
}

int64_t hdrMeasurementSizeLimit(const HDRMeasurementRecord& record) {
  if (!record.AudioTrackID.empty()) return kAudioMeasurementLimit;
  if (record.Result.Mode == api::HDRDecodedBoundarySync) return kBoundarySyncMeasurementLimit;
  if (record.Result.Mode == api::HDRDecodedActiveArea && !record.Result.Coverage.empty()) {
    return kActiveAreaMeasurementLimit;
  }
  return kMeasurementLimit;
}

namespace {

bool measurementAcceptable(const State& state, const api::ReleaseRef& release, const HDRMeasurementRecord& record,
                           const PrivateValue& resource) {
  if (!resource || record.ID.empty() || !(record.Release == release) || record.Identity.empty()) return false;
  auto extraction = state.HDRExtractions.find(record.ExtractionID);
  if (extraction == state.HDRExtractions.end()) return false;
  const HDRExtractionRecord& source = extraction->second;
  if (!(source.Release == record.Release) || source.TargetID != record.TargetID ||
      source.SourceFingerprint != record.SourceFingerprint || source.SHA256 != record.ExtractionSHA256) {
    return false;
  }
  if (record.Size <= 0 || record.Size > hdrMeasurementSizeLimit(record) || record.SHA256.size() != 64) return false;
  if (record.AudioTrackID.empty() != record.AudioScopeFingerprint.empty()) return false;
  if (!record.AudioTrackID.empty()) {
    if (record.AudioTrackID.size() > 128 || record.AudioScopeFingerprint.size() != 64 ||
        record.Result.Mode != api::HDRDecodedAudio) {
      return false;
    }
  }
  if (!record.Result.Validate()) return false;
  if (!record.Result.Artifacts.empty()) return false;
  return !state.HDRMeasurements.contains(record.ID);
}

}  // namespace

HDRMeasurementPublisher hdrMeasurementPublisher(StageCall& call, const api::ReleaseRef& release,
                                                std::shared_ptr<std::map<std::string, PrivateValue>> resources) {
  return [&call, release, resources](HDRMeasurementRecord record, PrivateValue resource) -> Result<void> {
    State& state = call.state;
    auto refuse = [&]() -> Result<void> {
      releaseUnpublishedHDRResource(resource);
      return ErrPrivateResourceIntegrity;
    };
    if (!measurementAcceptable(state, release, record, resource)) return refuse();
    uint64_t largest = record.Sequence;
    for (const auto& [id, existing] : state.HDRMeasurements) largest = std::max(largest, existing.Sequence);
    if (largest == kLastSequence) return refuse();
    record.Sequence = largest + 1;
    if (auto err = call.ctx.Err()) {
      releaseUnpublishedHDRResource(resource);
      return Wrap(*err, "publish HDR measurement");
    }
    const std::string resource_id = std::string(kHDRMeasurementPrefix) + record.ID;
    PrivateResourceStore& store = call.module.privateStore();
    if (auto put = store.PutWithoutExpiry(call.owner, state.Workflow.ID, resource_id, resource); !put) {
      releaseUnpublishedHDRResource(resource);
      return Wrap(put.error(), "retain HDR measurement");
    }
    const std::string id = record.ID;
    state.HDRMeasurements[id] = std::move(record);
    auto checkpointed = call.module.repository().CheckpointHDRMeasurements(
        call.ctx, call.owner, state.Workflow.ID, state.Workflow.Revision, state.HDRMeasurements);
    if (!checkpointed) {
      state.HDRMeasurements.erase(id);
      store.Delete(call.owner, state.Workflow.ID, resource_id);
      return Wrap(checkpointed.error(), "checkpoint HDR measurement");
    }
    if (resources) (*resources)[id] = resource;
    return Ok();
  };
}

bool hdrDescriptionArtifactRemoved(const api::HDRTypedArtifact& artifact, const std::set<std::string>& audio_stats,
                                   const std::optional<api::HDRImageSelection>& selection,
                                   const std::set<std::string>& description_images) {
  if (artifact.Kind.str() == "audio_stats") return !audio_stats.contains(artifact.ID.str());
  if (selection) return !selectionHasArtifact(selection->ArtifactIDs, artifact.ID);
  return !description_images.contains(artifact.ID.str());
}

bool hdrSelectableImageRemoved(const api::HDRTypedArtifact& artifact,
                               const std::optional<api::HDRImageSelection>& selection) {
  return selection && !selectionHasArtifact(selection->ArtifactIDs, artifact.ID);
}

bool notReconcileAction(const api::RequiredAction& action) {
  return action.Kind != api::RequiredActionReconcileSubmission;
}

bool projectionHasImageHostFailure(const api::TrackerReleaseProjection& projection, const api::MediaArtifactSet& media) {
  return TrackerImageHostFailure(projection.TrackerID.str(), media).has_value();
}

bool isClientInjectionFailure(const api::WorkflowFailure& failure) {
  return failure.Failure.Operation == api::OperationKindClientInjection;
}

bool isReceiptRetentionFailure(const api::WorkflowFailure& failure) {
  return failure.Failure.Code == api::FailureReceiptRetention;
}

}  // namespace strev::releaseworkflow
