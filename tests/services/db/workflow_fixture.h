// A migrated database file with the workflow store over it, and builders of the records the
// workflow tests pass around. Shared by the store's tests and the engine's effect tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "api/active_input.h"
#include "api/content_identity.h"
#include "api/external_effects.h"
#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/time.h"
#include "services/db/repository.h"
#include "services/db/workflow_store.h"
#include "services/db/test_support.h"

namespace strev::db::testing {

inline constexpr std::string_view kOwner = "cli";
inline constexpr std::string_view kCoordinator = "process_0123456789abcdef0123456789abcdef";

// A fixed instant to build records from; `seconds` later for each step.
Time BaseTime(int64_t seconds = 0);

// A small state document naming `source_path`.
std::string StatePayload(std::string_view workflow_id, std::string_view source_path = "/media/Film.2001.mkv");

api::ReleaseWorkflowStateRecord StateRecord(std::string_view workflow_id, api::WorkflowRevision revision,
                                            std::string payload = "");

// The canonical identity of one sampled file whose digest is made from `seed`.
api::SubmissionContentIdentity ContentIdentity(int seed);

// An "active" input bound to (kOwner, workflow) under kCoordinator and `fence`, leased for an
// hour past now.
api::ActiveInputRecord ActiveInputFor(std::string_view workflow_id, uint64_t fence = 1);

// A context carrying the authority of kCoordinator under `fence`.
Context WithAuthority(const Context& ctx, uint64_t fence = 1, std::string_view coordinator = kCoordinator);

class WorkflowDB {
 public:
  explicit WorkflowDB(const std::string& path);
  SQLiteRepository& repo() { return *repo_; }
  WorkflowStore& store() { return *store_; }
  std::shared_ptr<WorkflowStore> shared_store() { return store_; }
  Conn& raw() { return *raw_; }

  // Creates a state row at revision 1 while no lease exists, or fails the test.
  void CreateState(std::string_view workflow_id, std::string payload = "");
  // Replaces the stored active input, or fails the test.
  void SetActiveInput(const api::ActiveInputRecord& record);

 private:
  std::unique_ptr<SQLiteRepository> repo_;
  std::shared_ptr<WorkflowStore> store_;
  std::unique_ptr<Conn> raw_;
};

}  // namespace strev::db::testing
