// MemoryPrivateResourceStore: the private resource store of an engine that has no on-disk
// vault (a repository that is not the SQLite database with a file path). Values are kept
// exactly as they were put, never encoded, and are gone when the process ends. Expired
// entries are removed only when a read meets them.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

class MemoryPrivateResourceStore final : public PrivateResourceStore {
 public:
  Result<PrivateValue> Consume(std::string_view owner_id, const api::WorkflowID& workflow_id,
                               std::string_view resource_id, const Time& now) override;
  void Delete(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id) override;
  Result<PrivateValue> Get(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                           const Time& now) override;
  // Blank owner or workflow ids simply match nothing; ids to keep that are not valid keys are
  // ignored. Never fails.
  Result<void> InvalidateWorkflowExcept(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        const std::vector<std::string>& keep) override;
  Result<void> Put(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                   PrivateValue value, const Time& expires_at) override;
  Result<void> PutWithoutExpiry(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                std::string_view resource_id, PrivateValue value) override;

 private:
  // Owner and resource id trimmed, workflow id as given; compared byte for byte.
  struct key {
    std::string owner;
    std::string workflow;
    std::string resource;
    friend auto operator<=>(const key&, const key&) = default;
  };
  struct entry {
    PrivateValue value;
    Time expires_at;  // zero: never expires
  };

  static Result<key> newKey(std::string_view owner_id, const api::WorkflowID& workflow_id,
                            std::string_view resource_id);
  Result<void> put(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                   PrivateValue value, const Time& expires_at);
  Result<PrivateValue> getLocked(const key& k, const Time& now);

  std::mutex mu_;
  std::map<key, entry> entries_;  // guarded by mu_
  std::set<key> consumed_;        // guarded by mu_
};

}  // namespace strev::releaseworkflow
