// The commands that change the current media set after a capture: selecting, reordering,
// deleting and attaching images, and the planner's refresh of a persisted set whose hosting
// has become sufficient. Each checks the command against the current set, changes a copy and
// publishes the copy as a new set (media_publication.h), so the status rule runs again and
// the retained media moves to the new set's id. A refused command changes nothing.
#pragma once

#include <optional>
#include <vector>

#include "api/media_artifacts.h"
#include "api/projection.h"
#include "api/references.h"
#include "base/result.h"
#include "releaseworkflow/media_capture_stage.h"
#include "releaseworkflow/media_reads.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// A staged image as the mutator receives it: the attachment and the content staged under
// "staged-media:" + its resource id.
struct StagedMediaAttachment {
  api::MediaAttachment Attachment;
  StagedMediaContent Content;
};

// The current set (a copy) and its retained media, checked against a command's reference and
// artifact ids.
struct MutableMedia {
  api::MediaArtifactSet Media;
  PrivateValue Retained;
  std::shared_ptr<RetainedMediaResource> Resource;  // Retained, typed
};

// Checks, in order: the context is live ("release workflow mutate media: ..."), `ref` is the
// header's media reference ("media revision is stale") and the set is stored at that revision
// ("media revision is unavailable"), `ids` is not empty and has no empty, repeated or unknown
// id; then loads "media:" + the set id ("release workflow load media mutation resource: ...";
// ErrPrivateResourceUnavailable unwrapped when the value is not retained media). The
// state-dependent refusals wrap ErrInvalidTransition.
Result<MutableMedia> currentMutableMedia(StageCall& call, const api::MediaArtifactSetRef& ref,
                                         const std::vector<api::PublicResourceID>& ids);

// The common check of attachment, refresh and hosting is mediaExtensionContext (media_capture_stage.h).

// The first artifact named by `ids` (in set order) that is a screenshot, or a hosted image of
// purpose empty or "final", switches the set's automatic screenshot selection off.
void applyScreenshotChoiceRule(api::MediaArtifactSet& media, const std::vector<api::PublicResourceID>& ids);

// The five media mutation handlers.
Result<api::ReleaseWorkflowCurrent> setMediaSelection(StageCall& call, const SetMediaSelectionCommand& command);
Result<api::ReleaseWorkflowCurrent> reorderMediaArtifacts(StageCall& call,
                                                          const ReorderMediaArtifactsCommand& command);
Result<api::ReleaseWorkflowCurrent> deleteMediaArtifacts(StageCall& call, const DeleteMediaArtifactsCommand& command);
Result<api::ReleaseWorkflowCurrent> attachMediaArtifacts(StageCall& call, const AttachMediaArtifactsCommand& command);
Result<api::ReleaseWorkflowCurrent> refreshPersistedMediaStatus(StageCall& call,
                                                                const RefreshPersistedMediaStatusCommand& command);

}  // namespace strev::releaseworkflow
