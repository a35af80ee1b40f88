// The image hosting stage: hosting the chosen release images through the media builder's
// mutator, and dropping hosted copies again. One hosting command is one "image_hosting"
// external effect, bracketed by the mutator under the scope computed here; when the mutator
// cannot know whether an earlier or interrupted upload went through, the command still
// succeeds: it publishes the media set blocked, with a reconcile action naming that scope.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/media_artifacts.h"
#include "api/projection.h"
#include "base/result.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// The prompt of the reconcile action raised for an image hosting of unknown outcome.
inline constexpr std::string_view kImageHostingReconcilePrompt =
    "Verify that the image-host upload did not complete before retrying.";

// Which hosting an effect and its reconcile action belong to, across retries and restarts:
// the host trimmed and lower-cased, or (no host) "required:" and the projections' tracker ids
// as stored, sorted bytewise and joined with ",". The media builder brackets its uploads under
// the same scope.
std::string workflowImageHostingEffectScope(std::string_view host, const api::TrackerReleaseProjectionSet& projections);

// The selected screenshots and DVD menus of the current set `ref`, in set order; refused
// (ErrInvalidTransition) when `ref` is stale or unavailable or nothing local is selected.
Result<std::vector<api::PublicResourceID>> selectedLocalMediaArtifactIDs(const State& state,
                                                                         const api::MediaArtifactSetRef& ref);

// Leaves exactly the named screenshots and DVD menus selected (hosted images untouched);
// deselecting a selected screenshot switches automatic screenshot selection off.
void selectExplicitMediaArtifacts(api::MediaArtifactSet& media, const std::vector<api::PublicResourceID>& ids);

// "upload_media_images": hosts the named images (none named: the selected local ones), or
// marks hosting skipped. A mutator failure other than an unknown outcome is returned as
// "release workflow upload media images: ..." and nothing changes.
Result<api::ReleaseWorkflowCurrent> uploadMediaImages(StageCall& call, const UploadMediaImagesCommand& command);

// "remove_hosted_images": drops the named hosted images through the mutator and republishes
// the set with its hosting to be prepared again.
Result<api::ReleaseWorkflowCurrent> removeHostedImages(StageCall& call, const RemoveHostedImagesCommand& command);

}  // namespace strev::releaseworkflow
