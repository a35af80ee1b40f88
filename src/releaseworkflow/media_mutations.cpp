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

namespace strev::releaseworkflow {

namespace {

constexpr std::string_view kMutationMediaPrefix = "media:";
constexpr std::string_view kMutationStagedPrefix = "staged-media:";

bool mutationNamed(const std::vector<api::PublicResourceID>& ids, const api::PublicResourceID& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The media requirements fingerprint: one {TrackerID, Artifacts} record per projection, in the
// projections' order, hashed as canonical JSON (the media builder computes the same value).
Result<api::WorkflowFingerprint> mutationRequirementsFingerprint(
    const std::vector<api::TrackerReleaseProjection>& projections) {
  json::Writer writer;
  writer.BeginArray();
  for (const auto& projection : projections) {
    writer.BeginObject();
    writer.Key("TrackerID");
    json::Encode(writer, projection.TrackerID);
    writer.Key("Artifacts");
    json::Encode(writer, projection.Artifacts);
    writer.EndObject();
  }
  writer.EndArray();
  auto text = writer.Take();
  if (!text) return Wrap(text.error(), "release workflow media requirements fingerprint");
  return api::WorkflowFingerprint(Sha256Hex(*text));
}

// An attached set must have been built for the requirements of every projection of the set.
Result<void> mutationRequirementsMatch(const api::MediaArtifactSet& media,
                                       const api::TrackerReleaseProjectionSet& projections) {
  const api::WorkflowFingerprint want = TRY(mutationRequirementsFingerprint(projections.Projections));
  if (media.RequirementsFingerprint != want) {
    return Error::New("release workflow media mutation: requirements fingerprint mismatch");
  }
  return Ok();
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
                                                 std::string(kMutationMediaPrefix) + ref.ID.str(), call.now);
  if (!retained) return Wrap(retained.error(), "release workflow load media mutation resource");
  auto resource = std::dynamic_pointer_cast<RetainedMediaResource>(*retained);
  if (!resource) return ErrPrivateResourceUnavailable;
  return MutableMedia{media, *retained, std::move(resource)};
}

Result<MediaExtension> mediaExtensionContext(StageCall& call,
                                             const std::optional<api::MediaArtifactSetRef>& expected) {
  if (auto err = call.ctx.Err()) return Wrap(*err, "release workflow media extension");
  const State& state = call.state;
  const auto& header = state.Workflow;
  if (!header.Release || !header.TrackerProjections || !header.Dupes) {
    return InvalidTransition("media dependencies are incomplete");
  }
  auto release = state.Releases.find(header.Release->ID);
  auto projections = state.Projections.find(header.TrackerProjections->ID);
  auto dupes = state.Dupes.find(header.Dupes->ID);
  const bool current = release != state.Releases.end() && release->second.Revision == header.Release->Revision &&
                       projections != state.Projections.end() &&
                       projections->second.Revision == header.TrackerProjections->Revision &&
                       dupes != state.Dupes.end() && dupes->second.Revision == header.Dupes->Revision;
  if (!current || dupes->second.ProjectionSet != *header.TrackerProjections ||
      !dupes->second.ExpiresAt.After(call.now) ||
      DownstreamEligibleProjections(projections->second, dupes->second).Projections.empty()) {
    return InvalidTransition("media dependencies are stale or unresolved");
  }
  if (header.Media.has_value() != expected.has_value() || (header.Media && *header.Media != *expected)) {
    return InvalidTransition("media revision is stale");
  }

  MediaExtension extension;
  if (header.Media) {
    auto media = state.Media.find(header.Media->ID);
    if (media == state.Media.end() || media->second.Revision != header.Media->Revision) {
      return InvalidTransition("media revision is unavailable");
    }
    auto retained = call.module.privateStore().Get(
        call.owner, header.ID, std::string(kMutationMediaPrefix) + header.Media->ID.str(), call.now);
    if (!retained) return Wrap(retained.error(), "release workflow load media extension resource");
    extension.Media = media->second;
    extension.Retained = *retained;
  }
  const downstreamTrackerSet downstream = TRY(resolveDownstreamTrackerSet(state, {}, "media", call.now));
  const auto& prepared = release->second.Release;
  extension.Release = api::ReleaseRef{prepared.Source.SourcePath, prepared.Generation};
  extension.Projections = projections->second;
  extension.Downstream = downstream.Projections();
  return extension;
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
                                                std::string(kMutationStagedPrefix) + id, call.now);
    if (!value) return Wrap(value.error(), "release workflow load staged media");
    auto* content = dynamic_cast<const StagedMediaResource*>(value->get());
    if (content == nullptr) return ErrPrivateResourceUnavailable;
    staged.push_back(StagedMediaAttachment{attachment, content->content});
  }

  auto attached = mutator->Attach(call.ctx, extension.Release, extension.Downstream, extension.Media,
                                  extension.Retained, staged, call.now);
  if (!attached) return Wrap(attached.error(), "release workflow attach media artifacts");
  api::MediaArtifactSet& media = attached->Media;
  TRY(mutationRequirementsMatch(media, extension.Projections));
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
