// The private artifact vault the core opens beside the database, with the codecs of the
// private resources the workflow stages keep there.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "core/media_module.h"

namespace strev::db {
class SQLiteRepository;
}
namespace strev::releaseworkflow {
class PrivateArtifactVault;
}

namespace strev::core {

Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> newWorkflowPrivateArtifactVault(
    std::string_view db_path, const workflowMediaBuilder& media);

// The same vault, root and codec kinds, built from the repository alone (no core).
Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> NewRecoveryPrivateArtifactVault(
    db::SQLiteRepository* repository);

}  // namespace strev::core
