// The effect durability port of the engine over the SQLite workflow store: begin and
// completion go to db::WorkflowStore unchanged, with the store's sentinel errors.
#pragma once

#include <memory>

#include "releaseworkflow/effect_reporter.h"
#include "services/db/workflow_store.h"

namespace strev::releaseworkflow {

class SQLiteEffectDurability final : public EffectDurability {
 public:
  explicit SQLiteEffectDurability(std::shared_ptr<db::WorkflowStore> store) : store_(std::move(store)) {}

  Result<api::WorkflowEffectBeginResult> BeginEffect(Context& ctx,
                                                     const api::ReleaseWorkflowEffectRecord& effect) override;
  Result<void> CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                              const api::ReleaseWorkflowEffectRecord& effect) override;

 private:
  std::shared_ptr<db::WorkflowStore> store_;
};

}  // namespace strev::releaseworkflow
