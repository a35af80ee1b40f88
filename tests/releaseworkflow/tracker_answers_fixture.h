// Answers to the actions of the tracker projections, run through the engine over a real
// database: a workflow assessed up to its duplicate check (trackers AAA and BBB, a preflight and
// a duplicate assessment), a "resolve_action" table entry that dispatches answers to the
// projection handlers, and a scripted re-projection hook that records what it was asked.
#pragma once

#include <optional>
#include <string>

#include "engine_fixture.h"
#include "releaseworkflow/tracker_stages.h"

namespace strev::releaseworkflow::tracker_answers {

using testing::EngineTest;
using testing::kOwner;

// A valid SHA-256 hex fingerprint made of one repeated digit.
api::WorkflowFingerprint FP(char digit);

// A ready, dupe-ready projection of `tracker` named "Film.2001.1080p-<tracker>", whose duplicate
// search name is declared, with complete lineage fingerprints.
api::TrackerReleaseProjection ReadyProjection(const std::string& tracker);

// The duplicate result that answers `projection` with no match.
api::TrackerDupeAssessment NoMatchResult(const api::TrackerReleaseProjection& projection, const Time& now);

class TrackerAnswerTest : public EngineTest {
 protected:
  // The command time of every command the engine runs here.
  Time Now() const { return clock_->Now(); }

  // The state of a workflow assessed up to its duplicate check at revision 5: release "rel",
  // catalog, runtime and selection (AAA, BBB), instructions, projection set "proj" (its
  // `projections`), preflight "pre" and duplicate assessment "dupe" answering each projection.
  State Assessed(const api::WorkflowID& id, std::vector<api::TrackerReleaseProjection> projections);
  // Creates a workflow and stores `build(id)` over it; returns the workflow id.
  api::WorkflowID Seed(Module& module, const std::function<State(const api::WorkflowID&)>& build);

  // The stage table of these tests: "resolve_action" reaches the projection handlers, the
  // re-projection hook records its call and changes nothing.
  StageOperations Stages();
  // Answers action `action_id` of the stored workflow at its current revision.
  Result<api::ReleaseWorkflowCurrent> Answer(Module& module, const api::WorkflowID& id, const std::string& action_id,
                                             std::optional<bool> confirmed, std::optional<std::string> text = std::nullopt,
                                             std::vector<std::string> values = {});
  // The stored state document, byte for byte.
  std::string Row(const api::WorkflowID& id);

  struct Reprojection {
    std::optional<RuleAuthorizations> authorizations;
    ProjectTrackersCommand command;
    std::optional<PendingDuplicateReuse> reuse;
  };
  std::vector<Reprojection> reprojections_;
  std::optional<Error> reprojection_error_;
  int seeded_ = 0;
};

}  // namespace strev::releaseworkflow::tracker_answers
