// The rules the core's release-workflow use cases add to the engine: the configured
// preparation defaults a continuation receives, and the operation kind under which a failed
// engine command is classified.
#pragma once

#include "api/continuation.h"
#include "api/failure.h"
#include "api/preparation_input.h"
#include "config/config.h"

namespace strev::releaseworkflow {
class Command;
}

namespace strev::core {

// Switches on, in `input`, the behaviours the configuration's metadata settings switch on:
// the client search is skipped ("skip_auto_torrent"), source images are kept ("keep_images")
// and only ids are resolved ("only_id"). A behaviour the input already asks for stays on; none
// is ever switched off.
void applyMetadataDefaults(api::PrepareInput& input, const config::MetadataConfig& defaults);

// The request the engine receives for `request`: unchanged when its intent carries no
// preparation input, else a copy whose preparation input has the metadata defaults applied.
// The caller's request is never changed.
api::ContinueReleaseWorkflowRequest applyContinuationPreparationDefaults(const api::ContinueReleaseWorkflowRequest& request,
                                                                         const config::MetadataConfig& defaults);

// The operation kind a failure of `command` is classified under, by the command's type;
// a null command counts as a dry-run step ("upload_dry_run").
api::OperationKind releaseWorkflowOperation(const releaseworkflow::Command* command);

}  // namespace strev::core
