// Coordinator: the per-process half of the workflow engine.
//
// Everything that all engine modules of one process must share, and that must not outlive
// the process, lives here: the process epoch that identifies this process in leases and
// records, the command and operation locks, the tables of running worker tasks, the
// registration of the active-input heartbeat and the one-shot start-up flags. The web back
// end builds one coordinator and hands it to every core it builds, so two generations of the
// core share one epoch, one lock table and one worker table; the command line lets its engine
// build its own. Never a static: whoever builds it owns it.
//
// Shutdown stops the registered background tasks (never synchronous commands, which run on
// their callers' tasks) and waits for them within the caller's context; it may be called
// again after it failed and then waits only for what is still registered.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/named_types.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::releaseworkflow {

// A signal closed once when a task has finished its clean-up; waitable through a Context.
class DoneSignal {
 public:
  void Close();
  bool Closed() const;
  // Ok once closed (also when the context has ended too); the context's error when it ends
  // first.
  Result<void> Wait(const Context& ctx) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  bool closed_ = false;  // guarded by mu_
};

// One entry of a worker table.
struct OperationWorker {
  std::string OwnerID;  // empty for recovery workers
  api::WorkflowID WorkflowID;
  std::function<void()> Cancel;
  std::shared_ptr<DoneSignal> Done;
};

class Coordinator {
 public:
  // The state guarded by ActiveMutex(): the heartbeat and the start-up reset flags.
  struct ActiveState {
    std::function<void()> HeartbeatCancel;
    std::shared_ptr<DoneSignal> HeartbeatDone;
    bool StartupResetPending = false;
    bool StartupResetDone = false;
  };
  // The state guarded by RecoveryMutex(): the once-per-process recovery flags.
  struct RecoveryState {
    bool OperationRecovered = false;
    bool StartupRecoveryRequested = false;
    bool StartupRecoveryCompleted = false;
  };

  // A coordinator with a fresh epoch ("process_" and 32 hex digits from the random source)
  // and empty tables. Failures: "release workflow: process epoch: ...",
  // "release workflow: process epoch is required".
  static Result<std::shared_ptr<Coordinator>> New();

  const std::string& ProcessEpoch() const { return process_epoch_; }
  bool ShuttingDown() const { return shutting_down_.load(); }

  // Marks the coordinator as shutting down (for good), cancels the heartbeat and every
  // registered worker and recovery worker, then waits for each. When the context ends first:
  // "release workflow coordinator shutdown: <context error>", every cancellation issued and
  // the unfinished tasks still registered.
  Result<void> Shutdown(const Context& ctx);

  // The mutex of a lock key, created on first use and never removed. The table's own mutex
  // is held only for the lookup; the caller locks the returned mutex.
  std::mutex& CommandLock(const std::string& key);
  std::mutex& OperationLock(const api::WorkflowOperationID& operation_id);

  // Registers a running operation worker; false (nothing registered) once shutting down or
  // when the operation already has a worker: one operation never runs twice in a process.
  bool RegisterOperationWorker(const api::WorkflowOperationID& operation_id, OperationWorker worker);
  // Removes the worker's entry and closes its done signal in one step, at the very end of
  // its task: a waiter that no longer finds the entry may assume the clean-up is complete.
  void FinishOperationWorker(const api::WorkflowOperationID& operation_id);
  std::optional<OperationWorker> FindOperationWorker(const api::WorkflowOperationID& operation_id) const;
  // The same for recovery workers, keyed by their done signal.
  bool RegisterRecoveryWorker(OperationWorker worker);
  void FinishRecoveryWorker(const std::shared_ptr<DoneSignal>& done);

  // Guards ActiveStateLocked(), and serialises the active-input transitions.
  std::mutex& ActiveMutex() { return active_mu_; }
  ActiveState& ActiveStateLocked() { return active_; }
  std::mutex& RecoveryMutex() { return recovery_mu_; }
  RecoveryState& RecoveryStateLocked() { return recovery_; }

 private:
  explicit Coordinator(std::string epoch) : process_epoch_(std::move(epoch)) {}

  std::atomic<bool> shutting_down_{false};
  std::mutex active_mu_;
  ActiveState active_;  // guarded by active_mu_
  const std::string process_epoch_;
  std::mutex locks_mu_;
  std::map<std::string, std::unique_ptr<std::mutex>> locks_;  // guarded by locks_mu_
  std::mutex operation_locks_mu_;
  std::map<api::WorkflowOperationID, std::unique_ptr<std::mutex>> operation_locks_;  // guarded by operation_locks_mu_
  mutable std::mutex workers_mu_;
  std::map<api::WorkflowOperationID, OperationWorker> operation_workers_;      // guarded by workers_mu_
  std::map<std::shared_ptr<DoneSignal>, OperationWorker> recovery_workers_;   // guarded by workers_mu_
  std::mutex recovery_mu_;
  RecoveryState recovery_;  // guarded by recovery_mu_
};

}  // namespace strev::releaseworkflow
