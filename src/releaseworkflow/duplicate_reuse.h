// Keeping a duplicate assessment across a metadata refresh: the assessment of the current
// release is staged before the release is prepared again, and certified afterwards only when
// the new generation's facts equal the assessed one's.
#pragma once

#include "api/preparation_input.h"
#include "base/time.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// Stages the workflow's current assessment for reuse when it is stored at its reference's
// revision, unexpired at `now` and made for the current release; otherwise keeps only an
// already staged metadata-refresh reuse.
void stageMetadataDuplicateReuse(State& state, const Time& now);

// Keeps a staged metadata-refresh reuse only when the preparation found the assessed
// generation equivalent to a newer generation of the same source, which it records as
// EquivalentMetadataTo; any other staged metadata-refresh reuse is dropped.
void certifyMetadataDuplicateReuse(State& state, const api::PrepareResult& result);

}  // namespace strev::releaseworkflow
