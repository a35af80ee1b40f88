#include "core/core.h"

#include "base/error.h"
#include "core/history.h"
#include "core/maintenance.h"
#include "core/media_module.h"
#include "preparedrelease/module.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/module.h"

namespace strev::core {

Core::Core() = default;
Core::~Core() = default;

Result<std::unique_ptr<Core>> NewWithContextAndCoordinator(Context* ctx,
                                                           std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                                           CoreOptions options,
                                                           std::vector<std::shared_ptr<RuntimeMaintenance>> maintenance) {
  (void)ctx, (void)coordinator, (void)options, (void)maintenance;
  return Errorf("core: construction is not built");
}

Result<std::unique_ptr<Core>> newCoreWithHooks(Context& ctx, std::shared_ptr<releaseworkflow::Coordinator> coordinator,
                                               CoreOptions options, std::shared_ptr<RuntimeMaintenance> maintenance,
                                               coreHooks hooks) {
  (void)ctx, (void)coordinator, (void)options, (void)maintenance, (void)hooks;
  return Errorf("core: construction is not built");
}

Result<api::DVDMenuEngineInfo> Core::DVDMenuCapability(Context& ctx) {
  (void)ctx;
  return Errorf("core: DVD menu service not configured");
}

}  // namespace strev::core
