#include "releaseworkflow/media_capture_stage.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "api/fingerprint.h"
#include "api/media_binding.h"
#include "json/record.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner_support.h"

namespace strev::releaseworkflow {

namespace {

constexpr auto kCapturedMediaLifetime = std::chrono::hours(24);

// One projection's entry of the requirements fingerprint; keys are the member names.
struct mediaTrackerRequirements {
  api::TrackerID TrackerID;
  api::TrackerArtifactRequirements Artifacts;
};
STREV_JSON_DECLARE(mediaTrackerRequirements);
STREV_JSON_RECORD(mediaTrackerRequirements,
                  STREV_JSON_FIELD(TrackerID, "TrackerID"),
                  STREV_JSON_FIELD(Artifacts, "Artifacts"))

// The capture's purpose check: empty, "menu" and "final" go on, compared exactly.
Result<void> captureMediaPurposeAllowed(const api::ScreenshotPurpose& purpose) {
  const std::string& word = purpose.str();
  if (word.empty() || word == api::ScreenshotPurposeMenu.str() || word == api::ScreenshotPurposeFinal.str()) {
    return Ok();
  }
  if (word == "preview") return InvalidTransition("preview images cannot satisfy retained media requirements");
  if (word == api::ScreenshotPurposeHDRAnalysis.str() || word == api::ScreenshotPurposeAudioAnalysis.str()) {
    return InvalidTransition("analysis images cannot satisfy retained media requirements");
  }
  return InvalidTransition("invalid media capture purpose");
}

bool captureMediaBlockedByReconcile(const api::ReleaseWorkflow& header) {
  for (const auto& action : header.RequiredActions) {
    if (action.Kind == api::RequiredActionReconcileSubmission && action.Status == api::RequiredActionStatusPending) {
      return true;
    }
  }
  return false;
}

// The user chose the screenshots: a count, selections, manual frames or a saved plan.
bool captureMediaExplicitChoice(const api::MediaCaptureInstructions& instructions) {
  return instructions.ScreenshotCount > 0 || !instructions.Selections.empty() ||
         !instructions.ManualFrames.empty() || !instructions.SavedImagePlanID.str().empty();
}

// Gives a freshly built retained value back when the capture will not keep it. The current
// set's own value is never released here: it still serves that set.
class capturedMediaGuard {
 public:
  capturedMediaGuard(PrivateValue built, const PrivateValue& current) : built_(std::move(built)) {
    if (built_ && built_ == current) built_.reset();
  }
  capturedMediaGuard(const capturedMediaGuard&) = delete;
  capturedMediaGuard& operator=(const capturedMediaGuard&) = delete;
  ~capturedMediaGuard() {
    if (!built_) return;
    if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(built_.get())) (void)releasable->Release();
  }
  void Keep() { built_.reset(); }

 private:
  PrivateValue built_;
};

}  // namespace

Result<BuiltMediaArtifacts> MediaArtifactBuilder::Build(Context&, const api::ReleaseRef&,
                                                        const api::TrackerReleaseProjectionSet&,
                                                        const api::MediaCaptureInstructions&, const Time&) {
  return Error::New("media artifact builder cannot capture media");
}

Result<api::WorkflowFingerprint> mediaRequirementsFingerprint(
    const std::vector<api::TrackerReleaseProjection>& projections) {
  std::vector<mediaTrackerRequirements> records;
  records.reserve(projections.size());
  for (const auto& projection : projections) records.push_back({projection.TrackerID, projection.Artifacts});
  auto fingerprint = api::CanonicalWorkflowFingerprint(records);
  if (!fingerprint) return Wrap(fingerprint.error(), "release workflow media requirements fingerprint");
  return std::move(*fingerprint);
}

Result<void> validateMediaRequirementsFingerprint(const api::MediaArtifactSet& media,
                                                  const api::TrackerReleaseProjectionSet& projections) {
  const api::WorkflowFingerprint want = TRY(mediaRequirementsFingerprint(projections.Projections));
  if (media.RequirementsFingerprint != want) {
    return Error::New("release workflow media mutation: requirements fingerprint mismatch");
  }
  return Ok();
}

Result<api::ReleaseWorkflowCurrent> captureMedia(StageCall& call, const CaptureMediaCommand& command) {
  Module& module = call.module;
  State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  const api::MediaCaptureInstructions& instructions = command.Instructions;

  const std::shared_ptr<MediaArtifactBuilder>& builder = module.mediaBuilder();
  if (!builder) return InvalidTransition("media artifact builder is unavailable");
  if (instructions.ScreenshotCount < 0 || instructions.MaxDVDMenuItems < 0) {
    return InvalidTransition("media capture counts cannot be negative");
  }
  TRY(captureMediaPurposeAllowed(instructions.Purpose));
  if (captureMediaBlockedByReconcile(header)) {
    return InvalidTransition("reconcile the pending external effect before capturing media");
  }
  if (!header.Release || !header.TrackerProjections || !header.Dupes) {
    return InvalidTransition("media dependencies are incomplete");
  }

  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  if (projections == state.Projections.end() || projections->second.Revision != header.TrackerProjections->Revision ||
      dupes == state.Dupes.end() || dupes->second.Revision != header.Dupes->Revision ||
      !dupes->second.ExpiresAt.After(call.now) ||
      DownstreamEligibleProjections(projections->second, dupes->second).Projections.empty()) {
    return InvalidTransition("media dependencies are stale or unresolved");
  }
  // Copies: publication below changes the maps these point into.
  const api::TrackerReleaseProjectionSet all = projections->second;
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "media", call.now));
  const api::TrackerReleaseProjectionSet& scoped = downstream.Projections();

  std::optional<api::MediaArtifactSet> current;
  PrivateValue current_retained;
  if (const auto& ref = header.Media) {
    auto found = state.Media.find(ref->ID);
    if (found == state.Media.end() || found->second.Revision != ref->Revision) {
      return InvalidTransition("retained media is stale");
    }
    current = found->second;
    auto retained = module.privateStore().Get(call.owner, header.ID, std::string(kMediaResourcePrefix) + ref->ID.str(),
                                              call.now);
    if (!retained) return Wrap(retained.error(), "release workflow load retained media for capture");
    current_retained = std::move(*retained);
  }

  if (!current) {
    if (auto* restorer = dynamic_cast<CompatibleMediaRestorer*>(builder.get())) {
      auto restored = restorer->RestoreCompatible(call.ctx, all.ReleaseRef, scoped, std::nullopt, nullptr, call.now);
      if (!restored) return Wrap(restored.error(), "release workflow restore compatible media");
      if (!restored->Media.Artifacts.empty()) {
        current = std::move(restored->Media);
        current->AutomaticScreenshotSelection = false;
        current_retained = std::move(restored->Retained);
      }
    }
  }

  api::MediaArtifactSet media;
  PrivateValue built_retained;
  if (auto* incremental = dynamic_cast<IncrementalMediaArtifactBuilder*>(builder.get())) {
    auto built = incremental->BuildIncremental(call.ctx, all.ReleaseRef, scoped, instructions, current,
                                               current_retained, call.now);
    if (!built) return Wrap(built.error(), "release workflow build media artifacts");
    media = std::move(built->Media);
    built_retained = std::move(built->Retained);
  } else {
    auto built = builder->Build(call.ctx, all.ReleaseRef, scoped, instructions, call.now);
    if (!built) return Wrap(built.error(), "release workflow build media artifacts");
    media = std::move(built->Media);
    built_retained = std::move(built->Retained);
  }
  capturedMediaGuard guard(built_retained, current_retained);

  const api::WorkflowFingerprint requirements = TRY(mediaRequirementsFingerprint(scoped.Projections));
  if (instructions.Purpose == api::ScreenshotPurposeMenu) {
    media.AutomaticScreenshotSelection = current && current->AutomaticScreenshotSelection;
  } else if (captureMediaExplicitChoice(instructions)) {
    media.AutomaticScreenshotSelection = false;
  } else {
    media.AutomaticScreenshotSelection = current ? current->AutomaticScreenshotSelection : true;
  }
  // Hosting that was prepared for other requirements, or skipped, is asked again once the set
  // grows from earlier media; a fresh build keeps the builder's flags.
  if (current && (media.ImageHostUploadSkipped || media.RequirementsFingerprint != requirements)) {
    media.ImageRequirementsPrepared = false;
    media.ImageHostUploadSkipped = false;
  }
  if (media.RequirementsFingerprint != requirements) {
    return Error::New("release workflow build media artifacts: requirements fingerprint mismatch");
  }
  if (media.Failures.empty()) refreshMutatedMediaStatus(media, scoped.Projections, all.Projections);
  media.TrackerApproval = downstream.TrackerApproval();

  api::ReleaseWorkflowCurrent view = TRY(publishMedia(call, std::move(media)));
  if (built_retained && view.Media) {
    if (auto put = module.privateStore().Put(call.owner, state.Workflow.ID,
                                             std::string(kMediaResourcePrefix) + view.Media->ID.str(), built_retained,
                                             call.now.Add(kCapturedMediaLifetime));
        !put) {
      return Wrap(put.error(), "release workflow retain media artifacts");
    }
  }
  guard.Keep();
  return view;
}

Result<MediaExtension> mediaExtensionContext(StageCall& call, const std::optional<api::MediaArtifactSetRef>& expected) {
  const State& state = call.state;
  const api::ReleaseWorkflow& header = state.Workflow;
  if (auto err = call.ctx.Err()) return Wrap(*err, "release workflow media extension");
  if (!header.Release || !header.TrackerProjections || !header.Dupes) {
    return InvalidTransition("media dependencies are incomplete");
  }
  auto release = state.Releases.find(header.Release->ID);
  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  if (release == state.Releases.end() || release->second.Revision != header.Release->Revision ||
      projections == state.Projections.end() || projections->second.Revision != header.TrackerProjections->Revision ||
      dupes == state.Dupes.end() || dupes->second.Revision != header.Dupes->Revision ||
      dupes->second.ProjectionSet != *header.TrackerProjections || !dupes->second.ExpiresAt.After(call.now) ||
      DownstreamEligibleProjections(projections->second, dupes->second).Projections.empty()) {
    return InvalidTransition("media dependencies are stale or unresolved");
  }
  const std::optional<api::MediaArtifactSetRef>& ref = header.Media;
  if (ref.has_value() != expected.has_value() ||
      (ref && (ref->ID != expected->ID || ref->Revision != expected->Revision))) {
    return InvalidTransition("media revision is stale");
  }

  MediaExtension extension;
  if (ref) {
    auto found = state.Media.find(ref->ID);
    if (found == state.Media.end() || found->second.Revision != ref->Revision) {
      return InvalidTransition("media revision is unavailable");
    }
    extension.Media = found->second;
    auto retained = call.module.privateStore().Get(call.owner, header.ID,
                                                   std::string(kMediaResourcePrefix) + ref->ID.str(), call.now);
    if (!retained) return Wrap(retained.error(), "release workflow load media extension resource");
    extension.Retained = std::move(*retained);
  }
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "media", call.now));
  extension.Release = releaseRefOf(release->second);
  extension.Projections = projections->second;
  extension.Downstream = downstream.Projections();
  return extension;
}

}  // namespace strev::releaseworkflow
