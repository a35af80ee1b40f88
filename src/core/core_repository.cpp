#include "core/core_repository.h"

#include "services/db/repository.h"
#include "services/db/sqlite_ports.h"

namespace strev::core {

Result<coreRepository> openCoreRepository(Context& ctx, std::string_view db_path,
                                          std::shared_ptr<api::Logger> logger) {
  auto ports = db::OpenPortsWithLoggerContext(ctx, db_path, std::move(logger));
  if (!ports) return ports.error();
  coreRepository out;
  out.capabilities = api::RepositoryCapabilitiesFrom(*ports);
  out.owner = std::move(*ports);
  return out;
}

Result<void> migrateCoreRepository(Context& ctx, api::RepositoryOwner& owner) {
  auto* ports = dynamic_cast<db::SQLitePorts*>(&owner);
  if (ports == nullptr) return Errorf("core: repository is not the sqlite repository");
  return ports->MigrateContext(ctx);
}

db::SQLiteRepository* coreSQLiteRepository(api::RepositoryOwner* owner) {
  auto* ports = dynamic_cast<db::SQLitePorts*>(owner);
  if (ports == nullptr) return nullptr;
  return &ports->sqlite();
}

}  // namespace strev::core
