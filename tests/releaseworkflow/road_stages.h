// Scripted stages of the whole upload road for engine tests: each stage writes a consistent
// snapshot at the commit revision and points the header at it, so the planner sees the road
// advance exactly as the real stages would make it. Knobs choose the duplicate verdicts and
// whether a stage fails.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "releaseworkflow/stage_table.h"

namespace strev::releaseworkflow::testing {

struct RoadStages {
  // The verdict of the duplicate check per tracker; "ignored" when not named.
  std::map<std::string, std::string> dupe_decisions;
  // A stage that keeps executing: the duplicate check raises its ordinal each time and is
  // never fresh, so a run goes on until its pass limit.
  bool dupes_never_fresh = false;
  // The media capture fails.
  bool fail_media = false;
  // The projection of this tracker asks to confirm its release name ("confirm-name" action).
  std::string name_confirmation_tracker;
  // The projection also raises a pending metadata choice that blocks every lane.
  bool metadata_choice_pending = false;
  // Ids of the actions answered through "resolve_action", in order.
  std::vector<std::string> answered;
  // The external freshness of each preparation's input, in order.
  std::vector<std::string> prepare_freshness;
  std::atomic<int> commands{0};
  std::atomic<int> replacements{0};

  StageOperations Operations();
};

}  // namespace strev::releaseworkflow::testing
