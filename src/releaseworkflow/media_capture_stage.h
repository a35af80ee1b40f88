// The media stage: capturing the release images of a workflow ("capture_media"), the
// fingerprint of what the trackers require of them, the common context of the commands that
// change an existing media set, and the reuse of media across re-planning and later runs of
// the same content.
//
// A capture asks the core's media builder for the set (extending the current or a restored
// set when the builder can), checks it against the requirements fingerprint of the downstream
// projections, settles its status and publishes it; the builder's retained value is kept as
// "media:" + the new set's id for 24 hours. Every refusal leaves the State as it was.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "api/media_artifacts.h"
#include "api/projection.h"
#include "api/references.h"
#include "api/workflow.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "releaseworkflow/commands.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow {

// Captures and publishes the workflow's media set. Refusals wrap ErrInvalidTransition: no
// builder, a negative count, a purpose other than empty, "menu" or "final", a pending
// "reconcile_submission" action, missing or stale release, projections or duplicate
// assessment, a stale current set. Port and store failures are wrapped with the step's
// "release workflow ..." words; a set whose requirements fingerprint differs from the
// downstream projections' is refused with a plain error.
Result<api::ReleaseWorkflowCurrent> captureMedia(StageCall& call, const CaptureMediaCommand& command);

// The fingerprint of each projection's tracker id and artifact requirements, in the list's
// order. The core's media builder computes the same value for the sets it builds.
Result<api::WorkflowFingerprint> mediaRequirementsFingerprint(
    const std::vector<api::TrackerReleaseProjection>& projections);

// Fails when `media` was built for other requirements than those of all of `projections`'
// projections ("release workflow media mutation: requirements fingerprint mismatch").
Result<void> validateMediaRequirementsFingerprint(const api::MediaArtifactSet& media,
                                                  const api::TrackerReleaseProjectionSet& projections);

// What a command that changes the existing media set works on.
struct MediaExtension {
  api::ReleaseRef Release;
  api::TrackerReleaseProjectionSet Projections;
  api::TrackerReleaseProjectionSet Downstream;
  std::optional<api::MediaArtifactSet> Media;  // a copy of the current set, none without one
  PrivateValue Retained;                       // its retained value, none without a set
};
// The prerequisites of a media change: live context, current release, projections and
// duplicate assessment (bound to those projections, unexpired, with an eligible projection),
// `expected` naming exactly the header's media (none: the workflow has none) and that set
// present, then the downstream trackers of "media".
Result<MediaExtension> mediaExtensionContext(StageCall& call, const std::optional<api::MediaArtifactSetRef>& expected);

// After a command that published a duplicate assessment or a tracker approval (which cleared
// the media reference, `previous` being the reference before it): points the header back at
// the earlier set when it still fits the downstream trackers, else publishes what the builder's
// restorer rebuilds from it or from reusable media. Puts the set into `result`. Does nothing
// without a restorer or when the header already has media.
Result<void> restoreReusableMedia(StageCall& call, const std::optional<api::MediaArtifactSetRef>& previous,
                                  api::ReleaseWorkflowCurrent& result);

// Hands a committed media set with its retained value to the builder's recorder, once per set.
Result<void> recordReusableMedia(Module& module, Context& ctx, std::string_view owner_id,
                                 const api::WorkflowID& workflow_id, const std::optional<api::MediaArtifactSet>& media,
                                 const Time& now);

}  // namespace strev::releaseworkflow
