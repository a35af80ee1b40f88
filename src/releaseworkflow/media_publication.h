// How a media set becomes the workflow's current media: its identity, its status as the
// trackers' image requirements decide it, its stamped actions, and the retained media behind
// it kept under the new set's id.
#pragma once

#include <string_view>
#include <vector>

#include "api/media_artifacts.h"
#include "api/projection.h"
#include "api/workflow.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// The private store keeps a media set's retained media under this prefix + the set id.
inline constexpr std::string_view kMediaResourcePrefix = "media:";

// The action a media set carries while the trackers' image requirements are not met.
inline constexpr std::string_view kMediaRequirementPrompt =
    "Capture, select, or host the required release images before continuing.";

// Publishes `media` under a new id at the call's revision: bound to the header's release and
// projection set, unbound host attempts bound to it, actions stamped, validated, then stored
// as the header's media (descriptions, dry run and upload result cleared; the header follows
// the set's actions and failures). The State is left as it was on any error.
Result<api::ReleaseWorkflowCurrent> publishMedia(StageCall& call, api::MediaArtifactSet media);

// Gives every action of the set an id (when it has none), "pending", the revision and `now`.
Result<void> stampMediaActions(const Module& module, api::MediaArtifactSet& media, api::WorkflowRevision revision,
                               const Time& now);

// The media stage's status rule: keeps only image-hosting failures and reconciliation actions,
// then "completed", "skipped" or "blocked" (with the media requirement action) from the
// selected screenshots and DVD menus the downstream trackers require and, once hosting was
// prepared and not skipped, from what was hosted for each of them.
void refreshMutatedMediaStatus(api::MediaArtifactSet& media,
                               const std::vector<api::TrackerReleaseProjection>& downstream,
                               const std::vector<api::TrackerReleaseProjection>& all);

// Refreshes, fingerprints and publishes a set a mutation changed, then retains `retained`
// under "media:" + the new set's id for 24 hours. Refused while the projection set or the
// duplicate assessment it rests on is missing or stale.
Result<api::ReleaseWorkflowCurrent> publishMediaMutation(StageCall& call, api::MediaArtifactSet media,
                                                         const PrivateValue& retained);

// As publishMediaMutation for a caller that checked the dependencies and refreshed the status
// itself.
Result<api::ReleaseWorkflowCurrent> publishMediaReplacement(StageCall& call, api::MediaArtifactSet media,
                                                            const PrivateValue& retained);

// An image-hosting failure without a tracker, or for a tracker none of `projections` has.
bool mediaHasUnscopedOrUnknownImageHostFailure(const std::vector<api::TrackerReleaseProjection>& projections,
                                               const api::MediaArtifactSet& media);

// Every projection needing screenshots has at least that many distinct selected final
// screenshots whose selected final hosted copies came from an attempt for its tracker.
bool hostedScreenshotRequirementsMet(const std::vector<api::TrackerReleaseProjection>& projections,
                                     const api::MediaArtifactSet& media);

// The attempt served `tracker` (already normalised) and its usage scope is global (or empty)
// or that tracker's own.
bool hostedAttemptAppliesToTracker(std::string_view tracker, const api::HostedImageAttempt& attempt);

}  // namespace strev::releaseworkflow
