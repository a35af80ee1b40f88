#include "core/maintenance.h"

#include "base/error.h"
#include "core/core.h"

namespace strev::core {

void RuntimeMaintenance::Close() {}

void RuntimeMaintenance::warnf(std::string message) { (void)message; }

Result<void> RuntimeMaintenance::cleanupExpired(const Time& now) {
  (void)now;
  return Ok();
}

Result<cleanupLoop> startWorkflowPrivateVaultCleanupLoop(const Context* ctx,
                                                         std::function<Result<void>(const Time&)> cleanup,
                                                         Duration interval, std::function<void(std::string)> warn) {
  (void)ctx, (void)cleanup, (void)interval, (void)warn;
  return Errorf("private artifact cleanup is not built");
}

void Core::ActivateMaintenance() {}

Result<void> Core::ShutdownWorkflowCoordinator(Context& ctx) {
  (void)ctx;
  return Ok();
}

Result<void> Core::Close() { return Ok(); }

}  // namespace strev::core
