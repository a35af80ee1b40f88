// The small operations that the media, HDR, description and upload stages hand to the code
// they call: which trackers' descriptions leave out imported screenshot references, the
// publishers the HDR analysis builder calls for every finished extraction and measurement,
// and the filters of the HDR description artifacts and of the upload and media handlers.
//
// The publishers change the command's working State directly and checkpoint the changed map
// through the repository at once; they take no lock, so the builder calls them one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/audio_analysis.h"
#include "api/hdr_artifacts.h"
#include "api/hdr_evidence.h"
#include "api/hdr_result.h"
#include "api/operation.h"
#include "api/patch.h"
#include "api/projection.h"
#include "base/context.h"
#include "base/result.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// Normalised (trimmed, upper-case) tracker ids.
using TrackerIDSet = std::set<std::string>;

// ---- imported screenshot references ----

// The trackers whose descriptions leave out imported screenshot references: all of the given
// ones unless the workflow's media set is current for its release and selected its
// screenshots automatically; then only those whose instructions set a screenshot count that
// is not the default. None when nothing is suppressed.
std::optional<TrackerIDSet> screenshotReferenceSuppression(
    const State& state, const std::vector<api::TrackerID>& trackers,
    const std::map<api::TrackerID, api::TrackerProjectionInstructions>& instructions);

// The suppression for the workflow's current projection set; every projected tracker when
// the projections (or their instructions) are not current. None without projections.
std::optional<TrackerIDSet> currentScreenshotReferenceSuppression(const State& state);

// What the workflow hands to the description builder in place of a plain media value.
struct DescriptionResources final : PrivateResource {
  using HDRLoader = std::function<Result<std::pair<api::HDRAnalysisResult, PrivateValue>>(Context& ctx)>;
  std::optional<TrackerIDSet> SuppressImportedScreenshotReferences;
  std::map<std::string, std::vector<api::HDRArtifactEvidence>> HDRArtifacts;
  HDRLoader HDR;
  PrivateValue Media;
  api::AudioAnalysisResult AudioAnalysis;
  // The local files of the analysis; set only when it has a completed image.
  std::shared_ptr<RetainedAudioAnalysisLocalPath> AudioPaths;
};

// The media value with the current suppression: a DescriptionResources gets a copy with the
// new suppression; a plain value is wrapped only when some tracker is suppressed.
PrivateValue screenshotDescriptionResources(const State& state, const PrivateValue& media);

// ---- HDR publishers ----

using HDRExtractionPublisher = std::function<Result<void>(HDRExtractionRecord record, PrivateValue resource)>;
using HDRMeasurementPublisher = std::function<Result<void>(HDRMeasurementRecord record, PrivateValue resource)>;

// The extraction publisher of an HDR analysis of `release`. It numbers the records after the
// largest sequence among the workflow's extractions, retains each resource without expiry as
// "hdr-extraction:" + id and checkpoints the extraction map at once. A refused record
// (integrity error) leaves the resource with the caller; any later failure releases it, and
// a failed checkpoint also removes the record and the retained resource again.
HDRExtractionPublisher hdrExtractionPublisher(StageCall& call, const api::ReleaseRef& release);

// The largest measurement size for a record: 96 MiB for audio, 16 MiB for "boundary_sync",
// 8 MiB for "active_area" with a coverage, 512 MiB for anything else.
int64_t hdrMeasurementSizeLimit(const HDRMeasurementRecord& record);

// What the HDR analysis builder is given to reuse and publish measurements.
struct HDRMeasurementStore {
  bool RetainedArtifactsOnly = false;
  uint64_t RetryAfterSequence = 0;
  std::optional<uint64_t> NativeRetryAfterSequence;
  std::optional<api::HDRComparisonSourceRef> Comparison;
  std::map<std::string, HDRMeasurementRecord> Records;
  // Retained measurement resources by record id; Publish adds to it.
  std::shared_ptr<std::map<std::string, PrivateValue>> Resources = std::make_shared<std::map<std::string, PrivateValue>>();
  HDRMeasurementPublisher Publish;
};

// The measurement publisher of an HDR analysis of `release`: checks the record against its
// extraction and limits, numbers it after every existing measurement, retains the resource
// without expiry as "hdr-measurement:" + id, checkpoints the measurement map and records the
// resource in `resources`. Every refusal releases the resource.
HDRMeasurementPublisher hdrMeasurementPublisher(StageCall& call, const api::ReleaseRef& release,
                                                std::shared_ptr<std::map<std::string, PrivateValue>> resources);

// ---- filters ----

// Artifact filter of the HDR description resources: true (remove) for an "audio_stats"
// artifact not among the target's audio statistics; otherwise, with an image selection, for
// one outside it; otherwise for one that is not a description image of the target.
bool hdrDescriptionArtifactRemoved(const api::HDRTypedArtifact& artifact, const std::set<std::string>& audio_stats,
                                   const std::optional<api::HDRImageSelection>& selection,
                                   const std::set<std::string>& description_images);
// Selection filter of the current description HDR artifacts: true for an image outside the
// workflow's HDR image selection; false without a selection.
bool hdrSelectableImageRemoved(const api::HDRTypedArtifact& artifact,
                               const std::optional<api::HDRImageSelection>& selection);

// Reconcile-action filter of the media status refresh: true unless the action is a
// "reconcile_submission"; removing what it selects keeps only the reconcile actions.
bool notReconcileAction(const api::RequiredAction& action);
// Image-host failure filter of the media status refresh: the projection's tracker has an
// unknown image-hosting outcome in the media set.
bool projectionHasImageHostFailure(const api::TrackerReleaseProjection& projection, const api::MediaArtifactSet& media);
// Failure filter of the client-injection retry: the failure belongs to the injection.
bool isClientInjectionFailure(const api::WorkflowFailure& failure);
// Failure filter of the upload-result publication: the receipt could not be retained.
bool isReceiptRetentionFailure(const api::WorkflowFailure& failure);

}  // namespace strev::releaseworkflow
