// The two ways the prepare stage stops for the user: saved corrections that must be
// confirmed for the current source, and a Blu-ray playlist choice.
#pragma once

#include <optional>
#include <vector>

#include "api/corrections.h"
#include "api/operation.h"
#include "api/source_facts.h"
#include "releaseworkflow/state.h"

namespace strev::releaseworkflow {

// The release snapshot the workflow references, when it is stored at that revision.
std::optional<api::ReleaseSnapshot> currentReleaseSnapshot(const State& state);

// The options of a playlist choice, in candidate order: texts trimmed, candidates without id
// or file left out, at most ten per disc, labelled "<disc name> — <file>" (or the file alone).
std::vector<api::RequiredActionOption> playlistActionOptions(const std::vector<api::PlaylistInfo>& candidates);

}  // namespace strev::releaseworkflow
