// The singleton active-input row and the guards every workflow store runs inside its own
// write transaction, so that a workflow is written only by the coordinator that holds the
// live lease of the input bound to it.
//
// The row ("active_input", key 1) keeps the whole `api::ActiveInputRecord` as JSON in
// record_json; the revision and fence columns repeat two of its members. A caller proves its
// authority with the `api::ActiveInputAuthority` carried in the request context. Every guard
// fails with one of the active-input sentinels (api/active_input.h), unwrapped, and reads the
// row on the connection it is given, so the check and the guarded write share a transaction.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "api/active_input.h"
#include "base/context.h"
#include "base/result.h"
#include "base/time.h"
#include "services/db/repository.h"
#include "services/db/sql.h"

namespace strev::db {

// The stored record. Failures: "db load active input: ..." (a missing row included),
// "db decode active input: ...".
Result<api::ActiveInputRecord> loadActiveInput(const Context& ctx, Conn& conn);

// Replaces the stored record (revision, fence and record_json of row 1). Failures:
// "db encode active input: ...", "db update active input: ...".
Result<void> writeActiveInput(const Context& ctx, Conn& tx, const api::ActiveInputRecord& record);

// Passes while no lease was ever taken (fence 0). Otherwise the context's authority must name
// the stored coordinator and fence, `owner_id` must be the stored owner and the lease must
// run past the wall clock (else ErrActiveInputLeaseLost); then the input must be "active" and
// bound to `workflow_id`, or, with `pending_admitted`, "switch_pending" or "recovering" and
// bound to it (else ErrActiveInputChanged).
Result<void> requireWorkflowInputMutation(const Context& ctx, Conn& tx, std::string_view owner_id,
                                          const api::WorkflowID& workflow_id, bool pending_admitted);

// Passes only when the input is "active", bound to `owner_id` and `workflow_id`, held by
// `coordinator_id` under `fence`, with its lease running past `at`; else
// ErrActiveInputLeaseLost. A fresh database (fence 0) does not pass.
Result<void> requireActiveInputFence(const Context& ctx, Conn& tx, std::string_view owner_id,
                                     const api::WorkflowID& workflow_id, std::string_view coordinator_id,
                                     uint64_t fence, const Time& at);

// Passes only when the input is "recovering" without input id and source version, bound to
// `owner_id` and `workflow_id`, held under the context's authority with a lease running past
// the wall clock; else ErrActiveInputLeaseLost.
Result<void> requireLegacyInputRecovery(const Context& ctx, Conn& tx, std::string_view owner_id,
                                        const api::WorkflowID& workflow_id);

// One write transaction under `label`: the lenient requireWorkflowInputMutation, then the
// statement ("db <label>: ..."). Returns the rows the statement changed.
Result<int64_t> execWorkflowInputWrite(SQLiteRepository& repo, const Context& ctx, std::string_view label,
                                       std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       std::string_view sql, std::initializer_list<Arg> args);

}  // namespace strev::db
