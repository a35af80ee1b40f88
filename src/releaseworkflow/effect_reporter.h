// The engine's bracket around external effects: the reporter that a durable operation puts
// into the context of every command it runs, so stage code can call
// BeginWorkflowExternalEffect / CompleteWorkflowExternalEffect (api/external_effects.h)
// while every begin and completion is recorded durably before and after the work.
//
// Begin stores a "started" effect (and, for a fenced tracker submission, its submission
// fence) through the effect durability port before the work happens; Complete settles it.
// A run that dies in between leaves the effect "started": it is later marked "unknown" and
// no new attempt of that kind and scope begins until its outcome is reconciled.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/external_effects.h"
#include "api/references.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::releaseworkflow {

// The engine's port onto the durable effect store: the begin and completion rules of
// api/external_effects.h applied inside one write transaction each.
class EffectDurability {
 public:
  virtual ~EffectDurability() = default;
  // The stored record and whether it already succeeded; an open earlier attempt fails with
  // an error carrying it (api::OutcomeUnknownReceipt).
  virtual Result<api::WorkflowEffectBeginResult> BeginEffect(Context& ctx,
                                                             const api::ReleaseWorkflowEffectRecord& effect) = 0;
  virtual Result<void> CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                                      const api::ReleaseWorkflowEffectRecord& effect) = 0;
};

// Makes an identifier of a kind word: the kind, "_" and 32 lower-case hexadecimal digits.
using IdentifierGenerator = std::function<Result<std::string>(std::string_view kind)>;

// The reporter of one operation run. Begin and Complete may be called from several tasks at
// once; the attempt table is the only shared state and no lock is held during a repository
// call.
class DurableExternalEffectReporter final : public api::WorkflowExternalEffectReporter {
 public:
  // `ids` may be empty: api::GenerateIdentifier is used. The clock must outlive the reporter.
  // Recording the outcome of work that already happened survives the command's cancellation,
  // within `completion_timeout` of its own.
  DurableExternalEffectReporter(std::shared_ptr<EffectDurability> durability, api::WorkflowScope scope,
                                api::WorkflowOperationID operation_id, const Clock& clock,
                                IdentifierGenerator ids = nullptr,
                                Duration completion_timeout = std::chrono::seconds(5));

  // A fenced effect needs the context's active-input authority to equal the submission's
  // coordinator and fence (else ErrActiveInputLeaseLost, nothing stored). Repository
  // failures come back as "release workflow fence external effect: ..."; an open earlier
  // attempt keeps its receipt reachable through api::OutcomeUnknownReceipt.
  Result<api::WorkflowExternalEffectReceipt> Begin(Context& ctx, const api::WorkflowExternalEffect& effect) override;
  // Settles an attempt begun here (else ErrExternalEffectConflict), also after the caller's
  // context was cancelled: the outcome of work that happened is always recorded. The attempt
  // is forgotten even when the write fails ("release workflow retain external effect
  // receipt: ..."), so one receipt completes at most once.
  Result<void> Complete(Context& ctx, const api::WorkflowExternalEffectReceipt& receipt, bool succeeded) override;

 private:
  std::shared_ptr<EffectDurability> durability_;
  api::WorkflowScope scope_;
  api::WorkflowOperationID operation_id_;
  const Clock& clock_;
  IdentifierGenerator ids_;
  Duration completion_timeout_;
  std::mutex mu_;  // guards attempts_
  std::map<std::string, api::ReleaseWorkflowEffectRecord> attempts_;
};

}  // namespace strev::releaseworkflow
