#include "core/maintenance.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>
#include <utility>

#include "base/error.h"
#include "core/classify.h"
#include "core/core.h"
#include "core/history.h"
#include "releaseworkflow/coordinator.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/private_vault.h"

namespace strev::core {

RuntimeMaintenance::~RuntimeMaintenance() { Close(); }

void RuntimeMaintenance::Close() {
  std::lock_guard lock(mu);
  if (!stop) return;
  stop();
  // The loop's task takes only resources_mu, never mu, so waiting here cannot deadlock; a
  // cleanup that is under way is not interrupted and is waited for.
  if (done) (void)done->Wait(Context::Background());
  stop = nullptr;
  done = nullptr;
}

void RuntimeMaintenance::warnf(std::string message) {
  std::lock_guard lock(resources_mu);
  if (logger) logger->Warnf("{}", message);
}

Result<void> RuntimeMaintenance::cleanupExpired(const Time& now) {
  std::lock_guard lock(resources_mu);
  if (!vault) return Ok();
  if (auto cleaned = vault->CleanupExpired(now); !cleaned) {
    return Wrap(cleaned.error(), "clean expired runtime resources");
  }
  return Ok();
}

namespace {

// The body of the cleanup task: one cleanup per tick until the loop's context ends. Ticks
// keep their phase; ticks missed while a slow cleanup ran are dropped, not caught up on.
void maintenanceRunCleanupLoop(const Context& loop_ctx, const std::function<Result<void>(const Time&)>& cleanup,
                               Duration interval, const std::function<void(std::string)>& warn) {
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(interval);
  auto next = Clock::now() + step;
  while (true) {
    const auto now = Clock::now();
    if (next > now) {
      if (!loop_ctx.Sleep(std::chrono::duration_cast<Duration>(next - now))) return;
    }
    if (loop_ctx.Done()) return;
    if (auto cleaned = cleanup(Time::Now()); !cleaned && warn) {
      warn(fmt::format("core: expired workflow private artifact cleanup failed: {}", cleaned.error().message()));
    }
    next += step;
    const auto after = Clock::now();
    while (next <= after) next += step;
  }
}

}  // namespace

Result<cleanupLoop> startWorkflowPrivateVaultCleanupLoop(const Context* ctx,
                                                         std::function<Result<void>(const Time&)> cleanup,
                                                         Duration interval, std::function<void(std::string)> warn) {
  if (ctx == nullptr) return Errorf("private artifact cleanup context is required");
  if (auto ended = ctx->Err()) return Wrap(*ended, "private artifact cleanup context");
  if (interval <= Duration::zero()) return Errorf("private artifact cleanup interval must be positive");
  if (!cleanup) return Errorf("private artifact cleanup function is required");
  if (auto first = cleanup(Time::Now()); !first) {
    return Wrap(first.error(), "clean expired private artifacts at startup");
  }

  // The loop outlives the context it was started under (a construction's deadline, a
  // request's cancellation): it keeps the values but ends only through its own stop.
  Context loop_ctx = ctx->WithoutCancel().WithCancel();
  auto done = std::make_shared<releaseworkflow::DoneSignal>();
  std::thread([loop_ctx, cleanup = std::move(cleanup), interval, warn = std::move(warn), done] {
    maintenanceRunCleanupLoop(loop_ctx, cleanup, interval, warn);
    done->Close();
  }).detach();
  return cleanupLoop{[loop_ctx] { loop_ctx.Cancel(); }, std::move(done)};
}

void Core::ActivateMaintenance() {
  if (!maintenance_) return;
  std::lock_guard lock(maintenance_->resources_mu);
  maintenance_->logger = logger_;
  maintenance_->vault = history_ ? history_->private_vault : nullptr;
}

Result<void> Core::ShutdownWorkflowCoordinator(Context& ctx) {
  if (!workflow_) return Ok();
  if (auto shut = workflow_->Shutdown(ctx); !shut) return Wrap(shut.error(), "core: shutdown workflow coordinator");
  return Ok();
}

Result<void> Core::Close() {
  if (owns_maintenance_ && maintenance_) maintenance_->Close();
  if (owns_repo_ && repo_owner_) {
    if (auto closed = repo_owner_->Close(); !closed) return wrapCoreError(closed.error());
  }
  return Ok();
}

}  // namespace strev::core
