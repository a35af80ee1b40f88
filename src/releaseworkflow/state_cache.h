// Decoded workflow states of the workflows this process stored or read last, keyed by their
// exact stored form. A load whose row carries the same owner, workflow, revision and payload
// bytes as a cached entry takes a copy of the cached state instead of decoding the payload
// again; a row another process wrote differs in its payload and is decoded as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/workflow_repository.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

class StateCache {
 public:
  explicit StateCache(size_t capacity = 16) : capacity_(capacity) {}

  // A copy of the cached state when `record` matches the cached row byte for byte.
  std::optional<State> Find(const api::ReleaseWorkflowStateRecord& record) const;
  // Remembers `decoded` as what `record`'s payload decodes to.
  void Put(const api::ReleaseWorkflowStateRecord& record, State decoded);
  // Remembers the state a save just stored as `record`: the copy a load of that row would
  // return (the members kept outside the payload left out, the state normalised).
  void PutSaved(const api::ReleaseWorkflowStateRecord& record, const State& saved);
  void Erase(std::string_view owner_id, const api::WorkflowID& workflow_id);

 private:
  struct Entry {
    std::string owner;
    api::WorkflowID workflow;
    api::WorkflowRevision revision = 0;
    std::string payload;
    State state;
    uint64_t used = 0;
  };

  const size_t capacity_;
  mutable std::mutex mu_;
  mutable uint64_t clock_ = 0;
  std::vector<Entry> entries_;
};

// The state a load of a row stored from `saved` returns: `saved` without the members kept in
// their own columns, normalised as a load normalises.
State StateAsLoaded(const State& saved);

}  // namespace strev::releaseworkflow
