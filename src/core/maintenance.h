// RuntimeMaintenance: the part of the core that outlives one Core. It serialises the
// constructions that share it, remembers that the start-up housekeeping has run, owns the
// hourly private-artifact cleanup loop, and holds the logger and vault of the core that was
// activated last, so that the loop always cleans the newest generation's vault.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/logger.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::releaseworkflow {
class DoneSignal;
class PrivateArtifactVault;
}  // namespace strev::releaseworkflow

namespace strev::core {

class RuntimeMaintenance {
 public:
  RuntimeMaintenance() = default;
  // Closes: a loop whose cleanup reads this record never outlives it.
  ~RuntimeMaintenance();
  RuntimeMaintenance(const RuntimeMaintenance&) = delete;
  RuntimeMaintenance& operator=(const RuntimeMaintenance&) = delete;

  // Stops the loop, when one runs, and waits until its task has ended. Cannot fail.
  void Close();

  // Under resources_mu_: Warnf of the active core's logger; dropped without one.
  void warnf(std::string message);
  // Under resources_mu_ for the whole cleanup: CleanupExpired of the active vault ("clean
  // expired runtime resources: ..."); nothing without a vault.
  Result<void> cleanupExpired(const Time& now);

  std::mutex mu;  // held for a whole core construction and by Close
  bool startup_complete = false;
  std::function<void()> stop;
  std::shared_ptr<releaseworkflow::DoneSignal> done;
  std::mutex resources_mu;  // guards logger and vault
  std::shared_ptr<api::Logger> logger;
  std::shared_ptr<releaseworkflow::PrivateArtifactVault> vault;
};

struct cleanupLoop {
  std::function<void()> stop;
  std::shared_ptr<releaseworkflow::DoneSignal> done;
};

// Runs `cleanup` once now, then on its own task every `interval` (the first tick one interval
// after the start) until the returned stop function is called; `done` is closed when the task
// has ended. A failed tick is reported through `warn` (may be empty) and the loop goes on.
// Refused, with no task started: a null or ended `ctx`, an interval that is not positive, and
// a failing first cleanup. Cancelling `ctx` later does not stop the loop.
Result<cleanupLoop> startWorkflowPrivateVaultCleanupLoop(const Context* ctx,
                                                         std::function<Result<void>(const Time&)> cleanup,
                                                         Duration interval, std::function<void(std::string)> warn);

}  // namespace strev::core
