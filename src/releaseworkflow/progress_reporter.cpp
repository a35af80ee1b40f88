// The reporters a worker puts into the context of the command it runs: the durable progress
// reporter, the adapters from the stage-specific progress records, and the external-effect
// reporter.
//
// Progress is coalesced: the first update and every update with a settled status are written
// at once (with everything pending); the others wait for a one-shot timer that writes the
// batch one window after the previous write. One batch is one read-modify-write of the
// operation. Progress is best effort: a failed write is dropped and never fails the command.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "api/external_effects.h"
#include "api/progress.h"
#include "base/strings.h"
#include "releaseworkflow/effect_reporter.h"
#include "releaseworkflow/module.h"
#include "releaseworkflow/operation_events.h"

namespace strev::releaseworkflow {

namespace {

class DurableProgressReporter final : public std::enable_shared_from_this<DurableProgressReporter> {
 public:
  DurableProgressReporter(Module& module, Context ctx, std::string owner_id, api::WorkflowID workflow_id,
                          api::WorkflowOperationID operation_id)
      : module_(module),
        ctx_(std::move(ctx)),
        owner_id_(std::move(owner_id)),
        workflow_id_(std::move(workflow_id)),
        operation_id_(std::move(operation_id)) {}

  void Report(api::WorkflowProgressUpdate update) {
    std::unique_lock lock(mu_);
    if (closed_) return;
    const bool settled = isTerminalProgressStatus(update.Status);
    pending_.push_back(std::move(update));
    const Time now = module_.progressClock().Now();
    const Duration window = module_.timings().ProgressWindow;
    if (!last_flush_ || now.Sub(*last_flush_) >= window || settled) {
      flushLocked(lock, now, false);
      return;
    }
    if (!timer_) armTimer(window - now.Sub(*last_flush_));
  }

  void Close() {
    std::unique_lock lock(mu_);
    flushLocked(lock, module_.progressClock().Now(), true);
  }

 private:
  // The timer's task: one wait on a context of its own, which stopping the timer cancels.
  void armTimer(Duration wait) {
    timer_ = Context::Background().WithCancel();
    std::thread([self = shared_from_this(), timer = *timer_, wait] {
      if (!timer.Sleep(wait)) return;  // stopped
      self->flush(timer);
    }).detach();
  }

  void flush(const Context& timer) {
    std::unique_lock lock(mu_);
    // A timer stopped after it fired (a direct write took its batch) finds nothing to do.
    if (timer.Done()) return;
    if (closed_ || pending_.empty()) {
      timer_.reset();
      return;
    }
    flushLocked(lock, module_.progressClock().Now(), false);
  }

  // Entered with mu_ held; returns with it released. flush_mu_ is taken before mu_ is
  // released, so batches are written in the order they were taken and never overlap.
  void flushLocked(std::unique_lock<std::mutex>& lock, const Time& now, bool closing) {
    if (closing) closed_ = true;
    if (timer_) {
      timer_->Cancel();
      timer_.reset();
    }
    std::vector<api::WorkflowProgressUpdate> batch = std::move(pending_);
    pending_.clear();
    if (!batch.empty()) last_flush_ = now;
    std::lock_guard flushing(flush_mu_);
    lock.unlock();
    if (!batch.empty()) persist(batch);
  }

  void persist(const std::vector<api::WorkflowProgressUpdate>& batch) {
    try {
      (void)module_.mutateOperation(ctx_, owner_id_, workflow_id_, operation_id_,
                                    [&](api::WorkflowOperationStatus& status) {
                                      for (const auto& update : batch) applyWorkflowProgress(status, update);
                                    });
    } catch (...) {
      // Progress never fails the command.
    }
  }

  Module& module_;
  Context ctx_;
  std::string owner_id_;
  api::WorkflowID workflow_id_;
  api::WorkflowOperationID operation_id_;
  std::mutex mu_;  // guards pending_, last_flush_, timer_, closed_
  std::mutex flush_mu_;
  std::vector<api::WorkflowProgressUpdate> pending_;
  std::optional<Time> last_flush_;
  std::optional<Context> timer_;
  bool closed_ = false;
};

std::string trimmedWord(std::string_view text) { return std::string(TrimSpace(text)); }

api::StageStatus preparationStatus(const api::PreparationProgressStatus& status) {
  for (std::string_view word : {"failed", "partial", "running", "skipped", "canceled", "completed"}) {
    if (status.str() == word) return api::StageStatus(std::string(word));
  }
  return api::StageStatusRunning;
}

api::WorkflowProgressUpdate fromPreparation(const api::PreparationProgressUpdate& u) {
  api::WorkflowProgressUpdate w;
  if (u.BlurayCandidate) {
    w.BlurayCandidate = u.BlurayCandidate;
    w.Phase = u.Phase.str();
    w.ItemID = "bluray:" + u.BlurayCandidate->ReleaseID;
    w.Kind = "bluray_detail";
    w.Label = u.BlurayCandidate->Title;
    w.Status = u.BlurayCandidate->DetailsStatus == "failed" ? api::StageStatusFailed : api::StageStatusCompleted;
    w.Completed = 1;
    w.Total = 1;
    w.Message = u.Message;
    w.ItemOnly = true;
    return w;
  }
  w.Phase = u.Phase.str();
  w.ItemID = u.Phase.str();
  w.Label = u.Label;
  w.Status = preparationStatus(u.Status);
  w.Message = u.Detail();
  if (u.Substep.empty()) {
    w.Kind = "preparation_phase";
    w.Completed = w.Status == api::StageStatusRunning ? 0 : std::min<int64_t>(u.Order, 1200);
    w.Total = 1200;
  } else {
    w.Kind = "preparation_substep";
    w.Completed = u.CompletedItems;
    w.Total = u.TotalItems;
    w.ItemOnly = true;
  }
  return w;
}

api::WorkflowProgressUpdate fromDupe(const api::DupeProgressUpdate& u) {
  api::WorkflowProgressUpdate w;
  w.Phase = "duplicate_check";
  w.ItemID = ToUpper(TrimSpace(u.Tracker));
  w.Kind = "tracker";
  w.Label = w.ItemID;
  w.Status = operationItemStatus(u.Status);
  w.Completed = u.Completed;
  w.Total = u.Total;
  w.Message = u.Message;
  return w;
}

api::WorkflowProgressUpdate fromDVDMenu(const api::DVDMenuProgressUpdate& u) {
  api::WorkflowProgressUpdate w;
  w.Phase = "dvd_menu_" + trimmedWord(u.Phase);
  w.ItemID = "dvd_menus";
  w.Kind = "media";
  w.Label = "DVD menus";
  w.Status = api::StageStatusRunning;
  w.Completed = u.CapturedCount;
  w.Total = std::max(u.DiscoveredMenus, u.CapturedCount);
  w.Message = u.Message;
  return w;
}

api::WorkflowProgressUpdate fromImageUpload(const api::ImageUploadProgressUpdate& u) {
  api::WorkflowProgressUpdate w;
  w.Phase = "image_hosting";
  w.ItemID = trimmedWord(u.AttemptID);
  w.Kind = "image_host";
  w.Label = ToLower(TrimSpace(u.Host));
  w.Status = operationItemStatus(u.Status.str());
  w.Completed = u.Completed;
  w.Total = u.Total;
  w.Message = u.Message;
  return w;
}

api::WorkflowProgressUpdate fromUpload(const api::UploadProgressUpdate& u) {
  api::WorkflowProgressUpdate w;
  const std::string tracker = ToUpper(TrimSpace(u.Tracker));
  const std::string task = trimmedWord(u.Task);
  w.Phase = task;
  w.ItemID = tracker.empty() ? task : tracker + ":" + task;
  w.Kind = "upload";
  w.Label = tracker;
  w.Status = operationItemStatus(u.Status);
  w.Completed = u.CompletedPieces;
  w.Total = u.TotalPieces;
  w.Message = u.Message;
  return w;
}

}  // namespace

Context Module::withEffectReporter(const Context& ctx, std::string_view owner_id, const api::WorkflowID& workflow_id,
                                   const api::WorkflowOperationID& operation_id) {
  std::shared_ptr<EffectDurability> durability(repository_, static_cast<EffectDurability*>(durability_));
  return api::WithWorkflowExternalEffectReporter(
      ctx, std::make_shared<DurableExternalEffectReporter>(
               std::move(durability), api::WorkflowScope{std::string(TrimSpace(owner_id)), workflow_id}, operation_id,
               *clock_, [this](std::string_view kind) { return NewID(kind); }, timings_.DetachedWrite));
}

std::pair<Context, std::function<void()>> Module::withOperationReporters(const Context& ctx, std::string_view owner_id,
                                                                         const api::WorkflowID& workflow_id,
                                                                         const api::WorkflowOperationID& operation_id) {
  auto reporter = std::make_shared<DurableProgressReporter>(*this, ctx, std::string(owner_id), workflow_id, operation_id);
  auto report = [reporter](api::WorkflowProgressUpdate update) { reporter->Report(std::move(update)); };
  Context out = api::WithWorkflowProgressReporter(ctx, report);
  out = withEffectReporter(out, owner_id, workflow_id, operation_id);
  out = api::WithPreparationProgressReporter(out, [report](api::PreparationProgressUpdate u) { report(fromPreparation(u)); });
  out = api::WithDupeProgressReporter(out, [report](api::DupeProgressUpdate u) { report(fromDupe(u)); });
  out = api::WithDVDMenuProgressReporter(out, [report](api::DVDMenuProgressUpdate u) { report(fromDVDMenu(u)); });
  out = api::WithImageUploadProgressReporter(out, [report](api::ImageUploadProgressUpdate u) { report(fromImageUpload(u)); });
  out = api::WithUploadProgressReporter(out, [report](api::UploadProgressUpdate u) { report(fromUpload(u)); });
  return {out, [reporter] { reporter->Close(); }};
}

}  // namespace strev::releaseworkflow
