// Reuse of media across re-planning and later runs: the earlier set rebound or restored after
// a new duplicate assessment or tracker approval, and committed sets handed to the builder's
// recorder (after each command, and for the workflow an input switch or a composite adoption
// leaves behind).
#include <memory>
#include <string>
#include <utility>

#include "logging/logger.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/header_rules.h"
#include "releaseworkflow/media_capture_stage.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

std::string reusableMediaResourceID(const api::MediaArtifactSetID& id) { return "media:" + id.str(); }

bool reusableMediaSameApproval(const std::optional<api::TrackerApprovalSnapshotRef>& a,
                               const std::optional<api::TrackerApprovalSnapshotRef>& b) {
  if (!a || !b) return !a && !b;
  return a->ID == b->ID && a->Revision == b->Revision;
}

void logReusableMediaInventory(StageCall& call, std::string_view stage, const api::MediaArtifactSet& media) {
  const std::shared_ptr<api::Logger> logger = logging::FromContext(call.ctx, call.module.sharedLogger());
  if (logger) logMediaInventory(*logger, stage, media.Artifacts);
}

}  // namespace

Result<void> restoreReusableMedia(StageCall& call, const std::optional<api::MediaArtifactSetRef>& previous,
                                  api::ReleaseWorkflowCurrent& result) {
  State& state = call.state;
  api::ReleaseWorkflow& header = state.Workflow;
  auto* restorer = dynamic_cast<CompatibleMediaRestorer*>(call.module.mediaBuilder().get());
  if (restorer == nullptr || header.Media) return Ok();

  auto resolved = resolveDownstreamTrackerSet(state, {}, "media", call.now);
  if (!resolved) {
    // Trackers that cannot go on to media yet (decisions pending, approval not given) are no
    // failure of the command that got them there.
    if (resolved.error().Is(ErrInvalidTransition)) return Ok();
    return resolved.error();
  }
  const api::TrackerReleaseProjectionSet downstream = resolved->Projections();
  if (downstream.Projections.empty()) return Ok();
  const std::optional<api::TrackerApprovalSnapshotRef> approval = resolved->TrackerApproval();

  // The earlier set, while it still belongs to this workflow, release and projections.
  std::optional<api::MediaArtifactSet> earlier;
  PrivateValue earlier_retained;
  if (previous) {
    auto found = state.Media.find(previous->ID);
    if (found != state.Media.end() && found->second.Revision == previous->Revision &&
        found->second.WorkflowID == header.ID && header.Release && *header.Release == found->second.Release &&
        found->second.ReleaseRef == downstream.ReleaseRef && header.TrackerProjections &&
        *header.TrackerProjections == found->second.ProjectionSet) {
      auto retained = call.module.privateStore().Get(call.owner, header.ID, reusableMediaResourceID(found->first),
                                                     call.now);
      if (retained) {
        earlier = found->second;
        earlier_retained = std::move(*retained);
      } else if (!retained.error().Is(ErrPrivateResourceUnavailable)) {
        return Wrap(retained.error(), "release workflow load current reusable media");
      }
    }
  }

  if (earlier) {
    const api::WorkflowFingerprint requirements = TRY(mediaRequirementsFingerprint(downstream.Projections));
    if (earlier->RequirementsFingerprint == requirements &&
        reusableMediaSameApproval(earlier->TrackerApproval, approval)) {
      header.Media = api::MediaArtifactSetRef{earlier->ID, earlier->Revision};
      setWorkflowStageStatus(header, earlier->Status, earlier->RequiredActions, earlier->Failures);
      logReusableMediaInventory(call, "retained", *earlier);
      result.Media = std::move(*earlier);
      return Ok();
    }
  }

  auto restored =
      restorer->RestoreCompatible(call.ctx, downstream.ReleaseRef, downstream, earlier, earlier_retained, call.now);
  if (!restored) return Wrap(restored.error(), "release workflow restore saved media");
  api::MediaArtifactSet media = std::move(restored->Media);
  media.AutomaticScreenshotSelection = earlier && earlier->AutomaticScreenshotSelection;
  if (media.Artifacts.empty()) return Ok();

  const PrivateValue retained = restored->Retained;
  auto published = publishMediaMutation(call, std::move(media), retained);
  if (!published) {
    // A fresh value the failed publication did not keep is given back; the earlier set's own
    // value still serves that set.
    if (retained && retained != earlier_retained) {
      if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(retained.get())) (void)releasable->Release();
    }
    return published.error();
  }
  if (published->Media) {
    logReusableMediaInventory(call, earlier ? "rebound" : "restored", *published->Media);
    result.Media = std::move(published->Media);
  }
  return Ok();
}

Result<void> recordReusableMedia(Module& module, Context& ctx, std::string_view owner_id,
                                 const api::WorkflowID& workflow_id, const std::optional<api::MediaArtifactSet>& media,
                                 const Time& now) {
  auto* recorder = dynamic_cast<ReusableMediaRecorder*>(module.mediaBuilder().get());
  if (recorder == nullptr || !media) return Ok();
  auto recorded = recorder->HasReusableMediaCommit(ctx, *media);
  if (!recorded) return Wrap(recorded.error(), "release workflow check reusable media receipt");
  if (*recorded) return Ok();
  auto retained = module.privateStore().Get(owner_id, workflow_id, reusableMediaResourceID(media->ID), now);
  if (!retained) return Wrap(retained.error(), "release workflow retain media selection");
  if (auto record = recorder->RecordReusableMedia(ctx, *media, *retained); !record) {
    return Wrap(record.error(), "release workflow retain media selection");
  }
  return Ok();
}

Result<void> Module::reconcileReusableMedia(Context& ctx, std::string_view owner_id, const api::WorkflowID& previous) {
  auto* recorder = dynamic_cast<ReusableMediaRecorder*>(media_builder_.get());
  if (recorder == nullptr || previous.empty()) return Ok();
  auto state = repository_->Load(ctx, owner_id, previous);
  if (!state) return Wrap(state.error(), "release workflow load media for reuse reconciliation");
  const auto& ref = state->Workflow.Media;
  if (!ref) return Ok();
  auto media = state->Media.find(ref->ID);
  if (media == state->Media.end() || media->second.Revision != ref->Revision) {
    return InvalidTransition("committed media snapshot is unavailable");
  }
  auto recorded = recorder->HasReusableMediaCommit(ctx, media->second);
  if (!recorded) return Wrap(recorded.error(), "release workflow check reusable media reconciliation");
  if (*recorded) return Ok();
  auto retained = private_->Get(owner_id, previous, reusableMediaResourceID(media->second.ID), Now());
  if (!retained) return Wrap(retained.error(), "release workflow load retained media for reuse reconciliation");
  if (auto record = recorder->RecordReusableMedia(ctx, media->second, *retained); !record) {
    return Wrap(record.error(), "release workflow record reusable media reconciliation");
  }
  return Ok();
}

}  // namespace strev::releaseworkflow
