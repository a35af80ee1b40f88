// One open external effect per workflow, kind and scope, held by the database itself.
//
// Until this step only the write transaction of a begin kept a second attempt from opening
// in a scope where one is "started" or "unknown". The partial unique index makes any second
// open row fail as a constraint, whoever writes it. A database written before may already
// hold several open effects in one scope; each of them is an outcome that recovery must
// still settle, so none may be closed or removed here. All but the first of each such group
// (in insertion order) are marked as legacy duplicates, which the index leaves out; they
// stay open and are settled like any other effect. No new row is ever marked.
#include "services/db/internal/steps.h"

namespace strev::db {

Result<void> migrateUniqueOpenWorkflowEffectScope(const Context& ctx, migrationExecutor& exec) {
  if (!TRY(tableColumnExists(ctx, exec, "release_workflow_effects", "legacy_open_duplicate"))) {
    if (auto added =
            addColumn(ctx, exec, "release_workflow_effects", "legacy_open_duplicate", "INTEGER NOT NULL DEFAULT 0");
        !added) {
      return Wrap(added.error(), "db: add legacy open effect marker");
    }
  }
  auto marked = exec.Exec(ctx, R"(UPDATE release_workflow_effects SET legacy_open_duplicate = 1
WHERE status IN ('started', 'unknown') AND legacy_open_duplicate = 0
  AND EXISTS (
    SELECT 1 FROM release_workflow_effects first
    WHERE first.owner_id = release_workflow_effects.owner_id
      AND first.workflow_id = release_workflow_effects.workflow_id
      AND first.kind = release_workflow_effects.kind
      AND first.scope_id = release_workflow_effects.scope_id
      AND first.status IN ('started', 'unknown')
      AND first.rowid < release_workflow_effects.rowid))");
  if (!marked) return Wrap(marked.error(), "db: mark legacy open effects");
  auto indexed = exec.Exec(ctx,
                           "CREATE UNIQUE INDEX IF NOT EXISTS idx_release_workflow_effect_open_scope "
                           "ON release_workflow_effects(owner_id, workflow_id, kind, scope_id) "
                           "WHERE status IN ('started', 'unknown') AND legacy_open_duplicate = 0");
  if (!indexed) return Wrap(indexed.error(), "db: index open release workflow effects");
  return Ok();
}

}  // namespace strev::db
