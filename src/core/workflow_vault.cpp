#include "core/workflow_vault.h"

#include "base/error.h"
#include "releaseworkflow/private_vault.h"
#include "services/db/repository.h"

namespace strev::core {

Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> newWorkflowPrivateArtifactVault(
    std::string_view db_path, const workflowMediaBuilder& media) {
  (void)media;
  auto vault = releaseworkflow::PrivateArtifactVault::New(releaseworkflow::PrivateArtifactVaultRoot(db_path));
  if (!vault) return Wrap(vault.error(), "open workflow private artifact vault");
  return std::shared_ptr<releaseworkflow::PrivateArtifactVault>(std::move(*vault));
}

Result<std::shared_ptr<releaseworkflow::PrivateArtifactVault>> NewRecoveryPrivateArtifactVault(
    db::SQLiteRepository* repository) {
  std::string path = repository == nullptr ? std::string() : repository->DBPath();
  return newWorkflowPrivateArtifactVault(path, workflowMediaBuilder{});
}

}  // namespace strev::core
