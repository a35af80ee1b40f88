// The release preparer the core hands to the workflow engine: the prepared-release module with
// the configuration's metadata switches applied to every preparation it starts, and the
// display of a prepared release with the stored tracker data of its source.
#pragma once

#include <memory>

#include "api/content_repository.h"
#include "api/logger.h"
#include "api/preparation_input.h"
#include "base/context.h"
#include "base/result.h"
#include "config/config.h"
#include "releaseworkflow/release_preparer.h"

namespace strev::preparedrelease {
class Module;
}
namespace strev::trackers {
class Registry;
}

namespace strev::core {

// A copy of `input` in which "skip_auto_torrent", "keep_images" and "only_id" switch on the
// client-search skip, image keeping and id-only preparation. A request can add them, never
// switch them off.
api::PrepareInput applyMetadataDefaults(const config::MetadataConfig& defaults, const api::PrepareInput& input);

// The prepared release's display with TrackerData built from the tracker records stored for its
// source path: images without proven provenance withheld, comparison images left out.
// Errors: "workflow resolve prepared release display: ...", "workflow display tracker data: ..."
// (no tracker records is not an error).
Result<api::PreparedReleaseDisplay> workflowReleaseDisplay(Context& ctx, preparedrelease::Module& prepared,
                                                           api::TrackerStateRepository& trackers,
                                                           const trackers::Registry* registry, api::Logger* logger,
                                                           const api::ReleaseRef& ref);

// The preparer over the module. The corrections checks are left to the engine's defaults.
std::shared_ptr<releaseworkflow::ReleasePreparerFunc> newCoreReleasePreparer(
    std::shared_ptr<preparedrelease::Module> prepared, config::MetadataConfig defaults,
    std::shared_ptr<api::TrackerStateRepository> trackers, std::shared_ptr<const trackers::Registry> registry,
    std::shared_ptr<api::Logger> logger);

}  // namespace strev::core
