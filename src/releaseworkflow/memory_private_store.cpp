#include "releaseworkflow/memory_private_store.h"

#include "base/strings.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {

namespace {

// Releasing is best effort: the store has nobody to report a failure to.
void release(const PrivateValue& value) {
  if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(value.get())) (void)releasable->Release();
}

}  // namespace

Result<MemoryPrivateResourceStore::key> MemoryPrivateResourceStore::newKey(std::string_view owner_id,
                                                                           const api::WorkflowID& workflow_id,
                                                                           std::string_view resource_id) {
  key k{std::string(TrimSpace(owner_id)), workflow_id.str(), std::string(TrimSpace(resource_id))};
  if (k.owner.empty() || k.workflow.empty() || k.resource.empty()) {
    return Error::New("private resource owner, workflow, and id are required");
  }
  return k;
}

Result<void> MemoryPrivateResourceStore::Put(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                             std::string_view resource_id, PrivateValue value, const Time& expires_at) {
  if (expires_at.IsZero()) return Error::New("private resource expiry is required");
  return put(owner_id, workflow_id, resource_id, std::move(value), expires_at);
}

Result<void> MemoryPrivateResourceStore::PutWithoutExpiry(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                          std::string_view resource_id, PrivateValue value) {
  return put(owner_id, workflow_id, resource_id, std::move(value), Time());
}

Result<void> MemoryPrivateResourceStore::put(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                             std::string_view resource_id, PrivateValue value, const Time& expires_at) {
  key k = TRY(newKey(owner_id, workflow_id, resource_id));
  std::lock_guard lock(mu_);
  // A replaced value is not released: its owner may still hold it.
  entries_[k] = entry{std::move(value), expires_at};
  consumed_.erase(k);
  return Ok();
}

Result<PrivateValue> MemoryPrivateResourceStore::getLocked(const key& k, const Time& now) {
  if (consumed_.contains(k)) return ErrPrivateResourceConsumed;
  auto it = entries_.find(k);
  if (it == entries_.end()) return ErrPrivateResourceUnavailable;
  if (it->second.expires_at.IsZero() || it->second.expires_at.After(now)) return it->second.value;
  PrivateValue expired = std::move(it->second.value);
  entries_.erase(it);
  release(expired);
  return ErrPrivateResourceUnavailable;
}

Result<PrivateValue> MemoryPrivateResourceStore::Get(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                     std::string_view resource_id, const Time& now) {
  key k = TRY(newKey(owner_id, workflow_id, resource_id));
  std::lock_guard lock(mu_);
  return getLocked(k, now);
}

Result<PrivateValue> MemoryPrivateResourceStore::Consume(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                         std::string_view resource_id, const Time& now) {
  key k = TRY(newKey(owner_id, workflow_id, resource_id));
  std::lock_guard lock(mu_);
  PrivateValue value = TRY(getLocked(k, now));
  entries_.erase(k);
  consumed_.insert(k);
  return value;
}

void MemoryPrivateResourceStore::Delete(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        std::string_view resource_id) {
  auto k = newKey(owner_id, workflow_id, resource_id);
  if (!k) return;
  PrivateValue removed;
  {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(*k); it != entries_.end()) {
      removed = std::move(it->second.value);
      entries_.erase(it);
    }
    consumed_.erase(*k);
  }
  if (removed) release(removed);
}

Result<void> MemoryPrivateResourceStore::InvalidateWorkflowExcept(std::string_view owner_id,
                                                                  const api::WorkflowID& workflow_id,
                                                                  const std::vector<std::string>& keep) {
  const std::string owner(TrimSpace(owner_id));
  std::set<key> kept;
  for (const auto& id : keep) {
    if (auto k = newKey(owner, workflow_id, id)) kept.insert(std::move(*k));
  }
  std::vector<PrivateValue> dropped;
  {
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->first.owner == owner && it->first.workflow == workflow_id.str() && !kept.contains(it->first)) {
        dropped.push_back(std::move(it->second.value));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(consumed_, [&](const key& k) {
      return k.owner == owner && k.workflow == workflow_id.str() && !kept.contains(k);
    });
  }
  for (const auto& value : dropped) release(value);
  return Ok();
}

}  // namespace strev::releaseworkflow
