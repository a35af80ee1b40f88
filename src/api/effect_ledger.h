// An in-memory store of external effects and submission fences, and a reporter over it.
//
// The ledger answers begin, completion, marking unknown, resolution and purge by the same
// rules as the persistence store (api/external_effects.h states them once), so stages that
// perform effects can be exercised without a database, and runs outside a durable workflow
// still never repeat a succeeded effect. All members are safe to call from several threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/active_input.h"
#include "api/external_effects.h"
#include "api/references.h"
#include "api/upload_result.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"

namespace strev::api {

class InMemoryEffectLedger final : public SubmissionFenceRepository {
 public:
  // The active input against which fenced begins and completions are checked: it must be
  // "active" for the effect's owner and workflow, held under the submission's coordinator and
  // fence, with a lease running past the effect's update time. Without one, every fenced
  // write is refused with ErrActiveInputLeaseLost.
  void SetActiveInput(std::optional<ActiveInputRecord> record);

  // Begins `effect` (its status is ignored). A complete record is required: owner, workflow,
  // operation, effect id, kind, scope, fingerprint, start time, update time not before it;
  // with a Submission, a complete authority on a "tracker_submission". Decides by
  // DecideWorkflowEffectBegin or DecideSubmissionFenceBegin; an open earlier attempt fails
  // with NewExternalEffectOutcomeUnknownError and writes nothing.
  Result<WorkflowEffectBeginResult> BeginEffect(Context& ctx, const ReleaseWorkflowEffectRecord& effect);
  // Settles the effect of (owner, workflow, operation, effect id) as `final` ("succeeded" or
  // "failed") when workflowEffectCompletable allows it, else ErrExternalEffectConflict. A
  // fenced completion confirms its "started" fence on success and removes it on failure.
  Result<void> CompleteEffect(Context& ctx, const WorkflowEffectStatus& final, const ReleaseWorkflowEffectRecord& effect);
  // Every "started" fence and effect of the operation becomes "unknown" at `at`.
  Result<void> MarkOperationEffectsUnknown(Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id,
                                           const WorkflowOperationID& operation_id, const Time& at);
  // Settles the user-confirmed "did not happen" outcome of the workflow's unknown effects of
  // that kind and scope: they must be exactly the expected receipts (receipts of effects
  // already resolved as "failed" are accepted again); for a tracker submission, none may be
  // confirmed by a stored upload result. Each becomes "failed" and its unknown fence goes.
  // Anything else is ErrExternalEffectConflict and changes nothing.
  Result<void> ResolveEffectUnknown(Context& ctx, std::string_view owner_id, const WorkflowID& workflow_id,
                                    const WorkflowExternalEffectKind& kind, std::string_view scope_id, const Time& at,
                                    const std::vector<WorkflowExternalEffectReceipt>& expected,
                                    const std::vector<UploadResult>& stored_results);
  // Forgets a workflow's settled effects. Refused while any of its effects or fences is open
  // (requireNoOpenWorkflowEffects); its fences are kept in every case.
  Result<void> PurgeWorkflow(std::string_view owner_id, const WorkflowID& workflow_id);

  Result<SubmissionFenceRecord> LoadSubmissionFence(Context& ctx, const SubmissionContentIdentity& identity,
                                                    std::string_view tracker_site) override;

  // Copies of what is stored, effects in begin order.
  std::vector<ReleaseWorkflowEffectRecord> Effects() const;
  std::vector<SubmissionFenceRecord> Fences() const;

 private:
  struct fenceKey {
    std::string version;
    std::string digest;
    std::string site;
    friend auto operator<=>(const fenceKey&, const fenceKey&) = default;
  };
  static fenceKey keyOf(const SubmissionContentIdentity& identity, std::string_view site);

  Result<void> requireActiveInputFence(const ReleaseWorkflowEffectRecord& effect) const;
  std::vector<ReleaseWorkflowEffectRecord> sameScope(const ReleaseWorkflowEffectRecord& effect) const;
  ReleaseWorkflowEffectRecord* find(std::string_view owner_id, const WorkflowID& workflow_id,
                                    const WorkflowOperationID& operation_id, std::string_view effect_id);

  mutable std::mutex mu_;  // guards everything below
  std::optional<ActiveInputRecord> active_input_;
  std::vector<ReleaseWorkflowEffectRecord> effects_;
  std::map<fenceKey, SubmissionFenceRecord> fences_;
};

// The reporter of one operation of one workflow over a ledger. Begin records a new effect
// under a fresh "effect_" id and keeps the open attempt; Complete settles only an attempt
// begun through this reporter (else ErrExternalEffectConflict). A fenced Begin is refused
// with ErrActiveInputLeaseLost unless the context's active-input authority equals the
// submission's coordinator and fence.
class InMemoryWorkflowExternalEffectReporter final : public WorkflowExternalEffectReporter {
 public:
  InMemoryWorkflowExternalEffectReporter(std::shared_ptr<InMemoryEffectLedger> ledger, WorkflowScope scope,
                                         WorkflowOperationID operation_id, const Clock& clock);

  Result<WorkflowExternalEffectReceipt> Begin(Context& ctx, const WorkflowExternalEffect& effect) override;
  Result<void> Complete(Context& ctx, const WorkflowExternalEffectReceipt& receipt, bool succeeded) override;

 private:
  std::shared_ptr<InMemoryEffectLedger> ledger_;
  WorkflowScope scope_;
  WorkflowOperationID operation_id_;
  const Clock& clock_;
  std::mutex mu_;  // guards open_
  std::map<std::string, ReleaseWorkflowEffectRecord> open_;
};

}  // namespace strev::api
