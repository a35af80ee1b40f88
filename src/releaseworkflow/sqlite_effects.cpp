#include "releaseworkflow/sqlite_effects.h"

namespace strev::releaseworkflow {

Result<api::WorkflowEffectBeginResult> SQLiteEffectDurability::BeginEffect(
    Context& ctx, const api::ReleaseWorkflowEffectRecord& effect) {
  return store_->BeginReleaseWorkflowEffect(ctx, effect);
}

Result<void> SQLiteEffectDurability::CompleteEffect(Context& ctx, const api::WorkflowEffectStatus& final,
                                                    const api::ReleaseWorkflowEffectRecord& effect) {
  return store_->CompleteReleaseWorkflowEffect(ctx, final, effect);
}

}  // namespace strev::releaseworkflow
