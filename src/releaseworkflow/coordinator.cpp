#include "releaseworkflow/coordinator.h"

#include "releaseworkflow/ids.h"

namespace strev::releaseworkflow {

void DoneSignal::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool DoneSignal::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Result<void> DoneSignal::Wait(const Context& ctx) const {
  std::unique_lock lock(mu_);
  if (cv_.wait(lock, ctx.StopToken(), [this] { return closed_; })) return Ok();
  return ctx.Err().value_or(ErrCanceled);
}

Result<std::shared_ptr<Coordinator>> Coordinator::New() {
  auto epoch = GenerateRandomID("process");
  if (!epoch) return Wrap(epoch.error(), "release workflow: process epoch");
  if (epoch->empty()) return Error::New("release workflow: process epoch is required");
  return std::shared_ptr<Coordinator>(new Coordinator(std::move(*epoch)));
}

Result<void> Coordinator::Shutdown(const Context& ctx) {
  shutting_down_.store(true);

  std::function<void()> heartbeat_cancel;
  std::shared_ptr<DoneSignal> heartbeat_done;
  {
    std::lock_guard lock(active_mu_);
    heartbeat_cancel = active_.HeartbeatCancel;
    heartbeat_done = active_.HeartbeatDone;
  }
  if (heartbeat_cancel) heartbeat_cancel();

  std::vector<OperationWorker> workers;
  {
    std::lock_guard lock(workers_mu_);
    for (const auto& [id, worker] : operation_workers_) workers.push_back(worker);
    for (const auto& [done, worker] : recovery_workers_) workers.push_back(worker);
  }
  for (const auto& worker : workers) {
    if (worker.Cancel) worker.Cancel();
  }

  if (heartbeat_done) {
    if (auto waited = heartbeat_done->Wait(ctx); !waited) {
      return Wrap(waited.error(), "release workflow coordinator shutdown");
    }
    std::lock_guard lock(active_mu_);
    // A newer heartbeat registered meanwhile is left alone.
    if (active_.HeartbeatDone == heartbeat_done) {
      active_.HeartbeatCancel = nullptr;
      active_.HeartbeatDone = nullptr;
    }
  }
  for (const auto& worker : workers) {
    if (!worker.Done) continue;
    if (auto waited = worker.Done->Wait(ctx); !waited) {
      return Wrap(waited.error(), "release workflow coordinator shutdown");
    }
  }
  return Ok();
}

std::mutex& Coordinator::CommandLock(const std::string& key) {
  std::lock_guard lock(locks_mu_);
  auto& slot = locks_[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

std::mutex& Coordinator::OperationLock(const api::WorkflowOperationID& operation_id) {
  std::lock_guard lock(operation_locks_mu_);
  auto& slot = operation_locks_[operation_id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

bool Coordinator::RegisterOperationWorker(const api::WorkflowOperationID& operation_id, OperationWorker worker) {
  std::lock_guard lock(workers_mu_);
  if (shutting_down_.load() || operation_workers_.contains(operation_id)) return false;
  operation_workers_[operation_id] = std::move(worker);
  return true;
}

void Coordinator::FinishOperationWorker(const api::WorkflowOperationID& operation_id) {
  std::lock_guard lock(workers_mu_);
  auto it = operation_workers_.find(operation_id);
  if (it == operation_workers_.end()) return;
  if (it->second.Done) it->second.Done->Close();
  operation_workers_.erase(it);
}

std::optional<OperationWorker> Coordinator::FindOperationWorker(const api::WorkflowOperationID& operation_id) const {
  std::lock_guard lock(workers_mu_);
  auto it = operation_workers_.find(operation_id);
  if (it == operation_workers_.end()) return std::nullopt;
  return it->second;
}

bool Coordinator::RegisterRecoveryWorker(OperationWorker worker) {
  std::lock_guard lock(workers_mu_);
  if (shutting_down_.load() || !worker.Done) return false;
  auto done = worker.Done;
  recovery_workers_[done] = std::move(worker);
  return true;
}

void Coordinator::FinishRecoveryWorker(const std::shared_ptr<DoneSignal>& done) {
  std::lock_guard lock(workers_mu_);
  auto it = recovery_workers_.find(done);
  if (it == recovery_workers_.end()) return;
  done->Close();
  recovery_workers_.erase(it);
}

}  // namespace strev::releaseworkflow
