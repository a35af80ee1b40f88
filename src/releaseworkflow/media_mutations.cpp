#include "releaseworkflow/media_mutations.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/crypto.h"
#include "json/codec.h"
#include "json/writer.h"
#include "releaseworkflow/downstream_trackers.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/media_publication.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/planner_support.h"
#include "releaseworkflow/media_reads.h"

namespace strev::releaseworkflow {

namespace {


bool mutationNamed(const std::vector<api::PublicResourceID>& ids, const api::PublicResourceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Result<std::shared_ptr<RetainedMediaResource>> RetainedMediaResource::DeleteArtifacts(
    Context&, const api::MediaArtifactSet&, const std::vector<api::PublicResourceID>&) {
  return ErrPrivateResourceUnavailable;
}

void applyScreenshotChoiceRule(api::MediaArtifactSet& media, const std::vector<api::PublicResourceID>& ids) {
  for (const auto& artifact : media.Artifacts) {
    if (!mutationNamed(ids, artifact.ID)) continue;
    const bool final_hosted = artifact.Kind == api::MediaArtifactHostedImage &&
                              (artifact.Purpose.empty() || artifact.Purpose == api::ScreenshotPurposeFinal);
    if (artifact.Kind == api::MediaArtifactScreenshot || final_hosted) {
      media.AutomaticScreenshotSelection = false;
      return;
    }
  }
}

Result<MutableMedia> currentMutableMedia(StageCall& call, const api::MediaArtifactSetRef& ref,
                                         const std::vector<api::PublicResourceID>& ids) {
  if (auto err = call.ctx.Err()) return Wrap(*err, "release workflow mutate media");
  const State& state = call.state;
  const auto& header = state.Workflow;
  if (!header.Media || *header.Media != ref) return InvalidTransition("media revision is stale");
  auto found = state.Media.find(ref.ID);
  if (found == state.Media.end() || found->second.Revision != ref.Revision) {
    return InvalidTransition("media revision is unavailable");
  }
  const api::MediaArtifactSet& media = found->second;
  if (ids.empty()) return InvalidTransition("at least one media artifact is required");
  std::set<std::string, std::less<>> seen;
  for (const auto& id : ids) {
    if (id.str().empty()) return InvalidTransition("media artifact id is required");
    if (!seen.insert(id.str()).second) return InvalidTransition("duplicate media artifact id");
    const bool known = std::any_of(media.Artifacts.begin(), media.Artifacts.end(),
                                   [&](const api::MediaArtifact& a) { return a.ID == id; });
    if (!known) return InvalidTransition("media artifact is unavailable");
  }
  auto retained = call.module.privateStore().Get(call.owner, header.ID,
                                                 std::string(kMediaResourcePrefix) + ref.ID.str(), call.now);
  if (!retained) return Wrap(retained.error(), "release workflow load media mutation resource");
  auto resource = std::dynamic_pointer_cast<RetainedMediaResource>(*retained);
  if (!resource) return ErrPrivateResourceUnavailable;
  return MutableMedia{media, *retained, std::move(resource)};
}

Result<api::ReleaseWorkflowCurrent> setMediaSelection(StageCall& call, const SetMediaSelectionCommand& command) {
  MutableMedia current = TRY(currentMutableMedia(call, command.Media, command.ArtifactIDs));
  api::MediaArtifactSet& media = current.Media;
  for (auto& artifact : media.Artifacts) {
    if (mutationNamed(command.ArtifactIDs, artifact.ID)) artifact.Selected = command.Selected;
  }
  if (!command.PreserveAutomaticScreenshotSelection) applyScreenshotChoiceRule(media, command.ArtifactIDs);
  media.ImageRequirementsPrepared = false;
  media.ImageHostUploadSkipped = false;
  return publishMediaMutation(call, std::move(media), current.Retained);
}

Result<api::ReleaseWorkflowCurrent> reorderMediaArtifacts(StageCall& call,
                                                          const ReorderMediaArtifactsCommand& command) {
  MutableMedia current = TRY(currentMutableMedia(call, command.Media, command.ArtifactIDs));
  api::MediaArtifactSet& media = current.Media;
  const auto& ids = command.ArtifactIDs;
  int64_t next = static_cast<int64_t>(ids.size());
  for (auto& artifact : media.Artifacts) {
    auto position = std::find(ids.begin(), ids.end(), artifact.ID);
    if (position == ids.end()) {
      artifact.Order = next++;
      continue;
    }
    artifact.Order = static_cast<int64_t>(position - ids.begin());
    artifact.Selected = true;
  }
  applyScreenshotChoiceRule(media, ids);
  // Only the order changed: a skipped hosting stays skipped.
  media.ImageRequirementsPrepared = false;
  return publishMediaMutation(call, std::move(media), current.Retained);
}

Result<api::ReleaseWorkflowCurrent> deleteMediaArtifacts(StageCall& call, const DeleteMediaArtifactsCommand& command) {
  MutableMedia current = TRY(currentMutableMedia(call, command.Media, command.ArtifactIDs));
  api::MediaArtifactSet& media = current.Media;
  const auto& ids = command.ArtifactIDs;
  auto smaller = current.Resource->DeleteArtifacts(call.ctx, media, ids);
  if (!smaller) return Wrap(smaller.error(), "release workflow delete media artifacts");
  applyScreenshotChoiceRule(media, ids);
  // The hosted copies of a deleted image go with it; the attempts that made them stay.
  std::erase_if(media.Artifacts, [&](const api::MediaArtifact& a) {
    return mutationNamed(ids, a.ID) ||
           (a.Kind == api::MediaArtifactHostedImage && mutationNamed(ids, api::PublicResourceID(a.Source)));
  });
  media.ImageRequirementsPrepared = false;
  media.ImageHostUploadSkipped = false;
  return publishMediaMutation(call, std::move(media), *smaller);
}

Result<api::ReleaseWorkflowCurrent> attachMediaArtifacts(StageCall& call, const AttachMediaArtifactsCommand& command) {
  auto* mutator = dynamic_cast<MediaArtifactMutator*>(call.module.mediaBuilder().get());
  if (mutator == nullptr) return InvalidTransition("media attachment service is unavailable");
  if (command.Attachments.empty()) return InvalidTransition("at least one media attachment is required");
  MediaExtension extension = TRY(mediaExtensionContext(call, command.Media));

  std::vector<StagedMediaAttachment> staged;
  std::set<std::string, std::less<>> seen;
  for (const auto& attachment : command.Attachments) {
    const std::string id = attachment.Resource.ID.str();
    if (id.empty()) return InvalidTransition("staged media resource is required");
    if (!seen.insert(id).second) return InvalidTransition("duplicate staged media resource");
    // Read, not consumed: the same staged image may be attached again while it lives.
    auto value = call.module.privateStore().Get(call.owner, call.state.Workflow.ID,
                                                std::string(kStagedMediaResourcePrefix) + id, call.now);
    if (!value) return Wrap(value.error(), "release workflow load staged media");
    auto* content = dynamic_cast<const StagedMediaResource*>(value->get());
    if (content == nullptr) return ErrPrivateResourceUnavailable;
    staged.push_back(StagedMediaAttachment{attachment, content->content});
  }

  auto attached = mutator->Attach(call.ctx, extension.Release, extension.Downstream, extension.Media,
                                  extension.Retained, staged, call.now);
  if (!attached) return Wrap(attached.error(), "release workflow attach media artifacts");
  api::MediaArtifactSet& media = attached->Media;
  TRY(validateMediaRequirementsFingerprint(media, extension.Projections));
  media.AutomaticScreenshotSelection = extension.Media && extension.Media->AutomaticScreenshotSelection;
  if (std::any_of(command.Attachments.begin(), command.Attachments.end(),
                  [](const api::MediaAttachment& a) { return a.Kind == api::MediaArtifactScreenshot; })) {
    media.AutomaticScreenshotSelection = false;
  }
  // The status is judged with the hosting the mutator reported; the new images still need it.
  refreshMutatedMediaStatus(media, extension.Downstream.Projections, extension.Projections.Projections);
  media.ImageRequirementsPrepared = false;
  media.ImageHostUploadSkipped = false;
  return publishMediaReplacement(call, std::move(media), attached->Retained);
}

Result<api::ReleaseWorkflowCurrent> refreshPersistedMediaStatus(StageCall& call,
                                                                const RefreshPersistedMediaStatusCommand& command) {
  MediaExtension extension = TRY(mediaExtensionContext(call, command.Media));
  if (!extension.Media || extension.Media->Status != api::StageStatusBlocked ||
      !extension.Media->ImageRequirementsPrepared) {
    return InvalidTransition("persisted media is not eligible for readiness refresh");
  }
  if (extension.Downstream.Projections.empty()) return InvalidTransition("persisted media requirements remain blocked");
  api::MediaArtifactSet media = *extension.Media;
  refreshMutatedMediaStatus(media, extension.Downstream.Projections, extension.Projections.Projections);
  if (media.Status != api::StageStatusCompleted) return InvalidTransition("persisted media requirements remain blocked");
  return publishMediaReplacement(call, std::move(media), extension.Retained);
}

}  // namespace strev::releaseworkflow
