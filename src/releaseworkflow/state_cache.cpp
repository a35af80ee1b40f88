#include "releaseworkflow/state_cache.h"

#include <algorithm>

namespace strev::releaseworkflow {

State StateAsLoaded(const State& saved) {
  State state = saved;
  state.DescriptionReuse.reset();
  state.EffectResolution.reset();
  NormalizeState(state);
  return state;
}

std::optional<State> StateCache::Find(const api::ReleaseWorkflowStateRecord& record) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.owner == record.OwnerID && e.workflow == record.WorkflowID) {
      if (e.revision != record.Revision || e.payload != record.Payload) return std::nullopt;
      const_cast<Entry&>(e).used = ++clock_;
      return e.state;
    }
  }
  return std::nullopt;
}

void StateCache::Put(const api::ReleaseWorkflowStateRecord& record, State decoded) {
  if (capacity_ == 0) return;
  std::lock_guard lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.owner == record.OwnerID && e.workflow == record.WorkflowID;
  });
  if (it == entries_.end()) {
    if (entries_.size() < capacity_) {
      it = entries_.emplace(entries_.end());
    } else {
      it = std::min_element(entries_.begin(), entries_.end(),
                            [](const Entry& a, const Entry& b) { return a.used < b.used; });
    }
  }
  it->owner = record.OwnerID;
  it->workflow = record.WorkflowID;
  it->revision = record.Revision;
  it->payload = record.Payload;
  it->state = std::move(decoded);
  it->used = ++clock_;
}

void StateCache::PutSaved(const api::ReleaseWorkflowStateRecord& record, const State& saved) {
  // A state whose payload names another owner, workflow or revision than its row fails to
  // load; it is never cached, so a load decodes it and reports the fault.
  if (saved.OwnerID != record.OwnerID || saved.Workflow.ID != record.WorkflowID ||
      saved.Workflow.Revision != record.Revision) {
    Erase(record.OwnerID, record.WorkflowID);
    return;
  }
  Put(record, StateAsLoaded(saved));
}

void StateCache::Erase(std::string_view owner_id, const api::WorkflowID& workflow_id) {
  std::lock_guard lock(mu_);
  std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner_id && e.workflow == workflow_id; });
}

}  // namespace strev::releaseworkflow
