#include "releaseworkflow/image_hosting_stage.h"

#include <algorithm>
#include <optional>

#include "api/external_effects.h"
#include "api/failure.h"
#include "base/strings.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_mutations.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/module.h"

namespace strev::releaseworkflow {

namespace {

bool hostingNamed(const std::vector<api::PublicResourceID>& ids, const api::PublicResourceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool hostingLocalKind(const api::MediaArtifact& artifact) {
  return artifact.Kind == api::MediaArtifactScreenshot || artifact.Kind == api::MediaArtifactDVDMenu;
}

MediaArtifactMutator* hostingMutator(const StageCall& call) {
  return dynamic_cast<MediaArtifactMutator*>(call.module.mediaBuilder().get());
}

// The set as it stood before the upload, blocked until the user confirms that the upload did
// not go through.
Result<api::ReleaseWorkflowCurrent> publishUnknownHostingOutcome(StageCall& call, const UploadMediaImagesCommand& command,
                                                                 const api::TrackerReleaseProjectionSet& projections,
                                                                 const api::OperationFailure& failure,
                                                                 const Error& err, MutableMedia current) {
  const std::string scope = workflowImageHostingEffectScope(command.Host, projections);
  api::RequiredAction action = TRY(call.module.newReconcileAction(call.revision, call.now, api::TrackerID(),
                                                                  api::EffectKindImageHosting, scope,
                                                                  kImageHostingReconcilePrompt));
  // The open attempt the mutator ran into, when it says which: the reconciliation settles
  // exactly that effect.
  if (auto receipt = api::OutcomeUnknownReceipt(err)) {
    action.EffectID = receipt->EffectID;
    action.EffectOperationID = receipt->OperationID;
  }
  api::MediaArtifactSet& media = current.Media;
  media.Status = api::StageStatusBlocked;
  media.ImageRequirementsPrepared = false;
  media.RequiredActions.push_back(std::move(action));
  media.Failures.push_back(api::WorkflowFailure{failure, api::TrackerID(), scope});
  return publishMediaMutation(call, std::move(media), current.Retained);
}

}  // namespace

std::string workflowImageHostingEffectScope(std::string_view host,
                                            const api::TrackerReleaseProjectionSet& projections) {
  const std::string_view trimmed = TrimSpace(host);
  if (!trimmed.empty()) return ToLower(trimmed);
  std::vector<std::string> trackers;
  for (const auto& projection : projections.Projections) trackers.push_back(projection.TrackerID.str());
  std::sort(trackers.begin(), trackers.end());
  std::string scope = "required:";
  for (size_t i = 0; i < trackers.size(); ++i) {
    if (i > 0) scope += ",";
    scope += trackers[i];
  }
  return scope;
}

Result<std::vector<api::PublicResourceID>> selectedLocalMediaArtifactIDs(const State& state,
                                                                         const api::MediaArtifactSetRef& ref) {
  if (!state.Workflow.Media || *state.Workflow.Media != ref) return InvalidTransition("media revision is stale");
  auto found = state.Media.find(ref.ID);
  if (found == state.Media.end() || found->second.Revision != ref.Revision) {
    return InvalidTransition("media revision is unavailable");
  }
  std::vector<api::PublicResourceID> ids;
  for (const auto& artifact : found->second.Artifacts) {
    if (artifact.Selected && hostingLocalKind(artifact)) ids.push_back(artifact.ID);
  }
  if (ids.empty()) return InvalidTransition("select at least one local media artifact");
  return ids;
}

void selectExplicitMediaArtifacts(api::MediaArtifactSet& media, const std::vector<api::PublicResourceID>& ids) {
  for (auto& artifact : media.Artifacts) {
    if (!hostingLocalKind(artifact)) continue;
    const bool chosen = hostingNamed(ids, artifact.ID);
    if (artifact.Kind == api::MediaArtifactScreenshot && artifact.Selected && !chosen) {
      media.AutomaticScreenshotSelection = false;
    }
    artifact.Selected = chosen;
  }
}

Result<api::ReleaseWorkflowCurrent> uploadMediaImages(StageCall& call, const UploadMediaImagesCommand& command) {
  std::vector<api::PublicResourceID> ids = command.ArtifactIDs;
  if (ids.empty()) ids = TRY(selectedLocalMediaArtifactIDs(call.state, command.Media));
  MutableMedia current = TRY(currentMutableMedia(call, command.Media, ids));
  api::MediaArtifactSet& media = current.Media;

  const bool automatic = TrimSpace(command.Host).empty();
  if (automatic && !command.ArtifactIDs.empty()) {
    selectExplicitMediaArtifacts(media, ids);
    applyScreenshotChoiceRule(media, ids);
  }
  if (command.SkipUpload) {
    media.ImageRequirementsPrepared = true;
    media.ImageHostUploadSkipped = true;
    return publishMediaMutation(call, std::move(media), current.Retained);
  }

  MediaArtifactMutator* mutator = hostingMutator(call);
  if (mutator == nullptr) return InvalidTransition("workflow image hosting is unavailable");
  const bool was_skipped = media.ImageHostUploadSkipped;
  media.ImageHostUploadSkipped = false;
  MediaExtension extension = TRY(mediaExtensionContext(call, command.Media));

  auto hosted = mutator->UploadImages(call.ctx, extension.Release, extension.Projections, media, current.Retained, ids,
                                      command.Host, command.Retry, command.PreferredHost, call.now);
  if (!hosted) {
    if (auto failure = api::AsOperationFailure(hosted.error());
        failure && failure->Code == api::FailureUnknownSubmissionOutcome) {
      return publishUnknownHostingOutcome(call, command, extension.Projections, *failure, hosted.error(),
                                          std::move(current));
    }
    return Wrap(hosted.error(), "release workflow upload media images");
  }

  api::MediaArtifactSet& result = hosted->Media;
  result.AutomaticScreenshotSelection = media.AutomaticScreenshotSelection;
  result.HostAttempts.insert(result.HostAttempts.end(), hosted->Attempts.begin(), hosted->Attempts.end());
  if (automatic) {
    result.ImageRequirementsPrepared = true;
    result.ImageHostPreference = command.PreferredHost;
  } else if (was_skipped) {
    // An explicit host after a skip does not stand for the trackers' own hosting.
    result.ImageRequirementsPrepared = false;
  }
  return publishMediaMutation(call, std::move(result), hosted->Retained);
}

Result<api::ReleaseWorkflowCurrent> removeHostedImages(StageCall& call, const RemoveHostedImagesCommand& command) {
  MediaArtifactMutator* mutator = hostingMutator(call);
  if (mutator == nullptr) return InvalidTransition("workflow hosted-image removal is unavailable");
  MutableMedia current = TRY(currentMutableMedia(call, command.Media, command.ArtifactIDs));
  MediaExtension extension = TRY(mediaExtensionContext(call, command.Media));
  auto removed = mutator->RemoveHostedImages(call.ctx, extension.Release, current.Media, current.Retained,
                                             command.ArtifactIDs, call.now);
  if (!removed) return Wrap(removed.error(), "release workflow remove hosted images");
  removed->Media.ImageRequirementsPrepared = false;
  removed->Media.ImageHostUploadSkipped = false;
  return publishMediaMutation(call, std::move(removed->Media), removed->Retained);
}

}  // namespace strev::releaseworkflow
