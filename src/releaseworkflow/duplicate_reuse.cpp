#include "releaseworkflow/duplicate_reuse.h"

#include "releaseworkflow/corrections_confirmation.h"

namespace strev::releaseworkflow {

void stageMetadataDuplicateReuse(State& state, const Time& now) {
  const auto& header = state.Workflow;
  if (header.Release && header.Dupes) {
    auto found = state.Dupes.find(header.Dupes->ID);
    auto release = currentReleaseSnapshot(state);
    if (found != state.Dupes.end() && release && found->second.Revision == header.Dupes->Revision &&
        found->second.ExpiresAt.After(now) &&
        found->second.ReleaseRef == api::ReleaseRef{release->Release.Source.SourcePath, release->Release.Generation}) {
      PendingDuplicateReuse reuse;
      reuse.Assessment = *header.Dupes;
      reuse.MetadataRefresh = true;
      state.PendingDuplicateReuse = std::move(reuse);
      return;
    }
  }
  if (state.PendingDuplicateReuse && !state.PendingDuplicateReuse->MetadataRefresh) state.PendingDuplicateReuse.reset();
}

void certifyMetadataDuplicateReuse(State& state, const api::PrepareResult& result) {
  if (!state.PendingDuplicateReuse || !state.PendingDuplicateReuse->MetadataRefresh) return;
  PendingDuplicateReuse& reuse = *state.PendingDuplicateReuse;
  auto found = state.Dupes.find(reuse.Assessment.ID);
  if (found == state.Dupes.end() || found->second.Revision != reuse.Assessment.Revision) {
    state.PendingDuplicateReuse.reset();
    return;
  }
  const api::ReleaseRef& assessed = found->second.ReleaseRef;
  if (!result.EquivalentPreviousRelease || *result.EquivalentPreviousRelease != assessed) {
    state.PendingDuplicateReuse.reset();
    return;
  }
  const api::ReleaseRef fresh{result.Release.Source.SourcePath, result.Release.Generation};
  if (fresh.SourcePath == assessed.SourcePath && assessed.Generation < fresh.Generation) {
    reuse.EquivalentMetadataTo = fresh;
    return;
  }
  state.PendingDuplicateReuse.reset();
}

}  // namespace strev::releaseworkflow
