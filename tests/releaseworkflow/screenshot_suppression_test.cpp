// Which trackers' descriptions leave out imported screenshot references.
#include <gtest/gtest.h>

#include <functional>

#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow {
namespace screenshot_suppression_test {

const api::TrackerID kA("AAA");
const api::TrackerID kB("bbb ");

using Instructions = std::map<api::TrackerID, api::TrackerProjectionInstructions>;

// A workflow whose current media set (automatic selection) and projection set (AAA, "bbb ")
// belong to its current release, with the instruction snapshot the set names.
State Current() {
  State s;
  s.Workflow.ID = api::WorkflowID("workflow_1");
  s.Workflow.Release = api::ReleaseSnapshotRef{api::ReleaseSnapshotID("rel"), 2};
  api::MediaArtifactSet media;
  media.ID = api::MediaArtifactSetID("media");
  media.Revision = 5;
  media.Release = *s.Workflow.Release;
  media.AutomaticScreenshotSelection = true;
  s.Media[media.ID] = media;
  s.Workflow.Media = api::MediaArtifactSetRef{media.ID, 5};

  api::TrackerProjectionInstructionSnapshot instructions;
  instructions.ID = api::TrackerProjectionInstructionSnapshotID("instr");
  instructions.WorkflowID = s.Workflow.ID;
  instructions.Revision = 4;
  instructions.Instructions[kA].ScreenshotCount = 6;
  s.ProjectionInstructions[instructions.ID] = instructions;
  s.Workflow.ProjectionInstructions = api::TrackerProjectionInstructionSnapshotRef{instructions.ID, 4};

  api::TrackerReleaseProjectionSet set;
  set.ID = api::TrackerReleaseProjectionSetID("proj");
  set.Revision = 4;
  set.Release = *s.Workflow.Release;
  set.Instructions = s.Workflow.ProjectionInstructions;
  set.Projections.resize(2);
  set.Projections[0].TrackerID = kA;
  set.Projections[1].TrackerID = kB;
  s.Projections[set.ID] = set;
  s.Workflow.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, 4};
  return s;
}

TEST(ScreenshotSuppressionTest, OwnScreenshotsReplaceImportedOnes) {
  using Want = std::optional<TrackerIDSet>;
  const Want none;
  const Want all = TrackerIDSet{"AAA", "BBB"};
  const Want only_a = TrackerIDSet{"AAA"};
  struct Case {
    std::string name;
    std::function<void(State&)> change;
    Want suppressed;  // screenshotReferenceSuppression over the set's trackers and instructions
    Want current;     // currentScreenshotReferenceSuppression
  };
  const std::vector<Case> cases = {
      {"automatic media: counts set by hand only", [](State&) {}, only_a, only_a},
      {"default count", [](State& s) { s.ProjectionInstructions.begin()->second.Instructions[kA].ScreenshotCountIsDefault = true; },
       none, none},
      {"no media set", [](State& s) { s.Workflow.Media.reset(); }, only_a, only_a},
      {"media selected by hand", [](State& s) { s.Media.begin()->second.AutomaticScreenshotSelection = false; }, all, all},
      {"stale media", [](State& s) { s.Workflow.Media->Revision = 6; }, all, all},
      {"media of another release", [](State& s) { s.Media.begin()->second.Release.Revision = 1; }, all, all},
      {"projections of another release", [](State& s) { s.Projections.begin()->second.Release.Revision = 1; }, only_a,
       all},
      {"set names other instructions",
       [](State& s) { s.Projections.begin()->second.Instructions->Revision = 3; }, only_a, all},
      {"instructions of another workflow",
       [](State& s) { s.ProjectionInstructions.begin()->second.WorkflowID = api::WorkflowID("workflow_2"); }, only_a, all},
      {"no instructions anywhere",
       [](State& s) {
         s.Workflow.ProjectionInstructions.reset();
         s.Projections.begin()->second.Instructions.reset();
       },
       only_a, none},
      {"no projection set", [](State& s) { s.Workflow.TrackerProjections.reset(); }, only_a, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State s = Current();
    c.change(s);
    const Instructions& instructions = s.ProjectionInstructions.begin()->second.Instructions;
    EXPECT_EQ(screenshotReferenceSuppression(s, {kA, kB}, instructions), c.suppressed);
    EXPECT_EQ(currentScreenshotReferenceSuppression(s), c.current);
  }

  // A projection set that is missing altogether suppresses nothing, but says so.
  State gone = Current();
  gone.Projections.clear();
  EXPECT_EQ(currentScreenshotReferenceSuppression(gone), Want(TrackerIDSet{}));
}

}  // namespace screenshot_suppression_test
}  // namespace strev::releaseworkflow
