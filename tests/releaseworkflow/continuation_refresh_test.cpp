// The continuation's re-preparation for changed tracker requirements: when it is planned, what
// the planned preparation carries, and Continue starting it as a preparation operation.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"
#include "releaseworkflow/catalog_refresh.h"
#include "releaseworkflow/errors.h"
#include "road_stages.h"
#include "road_views.h"

namespace strev::releaseworkflow::testing {
namespace continuation_refresh_test {

using namespace road_views;

api::MetadataRequirementSet Demand(std::vector<std::string> any_of, std::string version = "v1") {
  api::MetadataRequirement r;
  r.Scope = api::MetadataRequirementScope("any");
  r.Disposition = api::RuleDisposition("block");
  for (auto& f : any_of) r.AnyOf.push_back(api::MetadataRequirementField(std::move(f)));
  api::MetadataRequirementSet set;
  set.Version = std::move(version);
  set.Requirements = std::vector<api::MetadataRequirement>{r};
  return set.Normalize().value();
}

// Requirements of whatever the test sets; records the trackers it was asked about.
struct DemandEvaluator : InputReadinessEvaluator {
  api::MetadataRequirementSet demand;
  std::optional<Error> failure;
  mutable std::vector<std::vector<api::TrackerID>> asked;
  Result<api::InputReadinessEvaluation> Evaluate(Context&, const api::UploadSubject&,
                                                 const std::vector<api::TrackerID>&) const override {
    api::InputReadinessEvaluation e;
    e.RequirementsFingerprint = api::WorkflowFingerprint(std::string(64, 'e'));
    return e;
  }
  Result<api::MetadataRequirementSet> Requirements(Context&, const std::vector<api::TrackerID>& trackers) const override {
    asked.push_back(trackers);
    if (failure) return *failure;
    return demand;
  }
};

class SelectionDemandTest : public EngineTest {
 protected:
  void SetUp() override {
    evaluator_->demand = Demand({"imdb"});
    module_ = NewModule({WithInputReadinessEvaluator(evaluator_)});
    ASSERT_TRUE(module_);
  }
  void TearDown() override {
    if (module_) (void)module_->coordinator().Shutdown(ctx_);
  }

  std::shared_ptr<DemandEvaluator> evaluator_ = std::make_shared<DemandEvaluator>();
  std::unique_ptr<Module> module_;
};

struct Case {
  std::string name;
  std::function<void(api::ContinueReleaseWorkflowRequest&, api::ReleaseWorkflowCurrent&, State&)> setup;
  bool planned;
};

TEST_F(SelectionDemandTest, WhenARefreshIsPlanned) {
  const std::vector<Case> cases = {
      {"the demand changed and the release lacks it", [](auto&, auto&, auto&) {}, true},
      {"goal prepared", [](auto& r, auto&, auto&) { r.Goal = api::WorkflowGoalPrepared; }, false},
      {"goal input_ready", [](auto& r, auto&, auto&) { r.Goal = api::WorkflowGoalInputReady; }, true},
      {"no release", [](auto&, auto& v, auto&) { v.Release.reset(); }, false},
      {"the demand the release was prepared for",
       [](auto&, auto&, auto& s) { s.PreparationDemand = Demand({"imdb"}); }, false},
      {"the same demand but for programme tracks",
       [](auto&, auto&, auto& s) {
         s.PreparationDemand = Demand({"imdb"});
         s.PreparationDemand.InspectProgrammeTracks = true;
       },
       false},
      {"the same requirements under another version",
       [](auto&, auto&, auto& s) { s.PreparationDemand = Demand({"imdb"}, "v0"); }, true},
      {"the prepared facts already meet it",
       [](auto&, auto& v, auto&) {
         v.FactInstructions = api::ReleaseFactInstructionSnapshot{};
         v.Release->Release.Identity.IMDBID = 133093;
         v.Release->Release.ProviderMetadata.IMDB = api::IMDBMetadata{};
         v.Release->Release.ProviderMetadata.IMDB->IMDBID = 133093;
       },
       false},
      {"no preparation input at all", [](auto& r, auto&, auto&) { r.Intent.Preparation.reset(); }, false},
      {"the stored preparation input serves",
       [](auto& r, auto&, auto& s) {
         r.Intent.Preparation.reset();
         s.PreparationInput = Preparation();
       },
       true},
  };
  for (const auto& c : cases) {
    auto request = RoadRequest();
    auto view = RoadView(2);
    State state;
    c.setup(request, view, state);
    auto planned = planSelectionDemandRefresh(*module_, ctx_, state, request, view);
    ASSERT_TRUE(planned) << c.name << ": " << planned.error().message();
    EXPECT_EQ(planned->has_value(), c.planned) << c.name;
  }
}

TEST_F(SelectionDemandTest, ThePlannedPreparation) {
  auto request = RoadRequest();
  request.IdempotencyKey = " k1 ";
  request.Intent.TrackerIDs = IDs({"bbb", "AAA"});
  request.Intent.Preparation->ExternalFreshness = api::ExternalFreshness("refresh");
  auto view = RoadView(3);
  auto planned = planSelectionDemandRefresh(*module_, ctx_, State{}, request, view);
  ASSERT_TRUE(planned && *planned);
  const PrepareReleaseCommand& command = **planned;
  EXPECT_EQ(command.WorkflowID, view.Workflow.ID);
  EXPECT_EQ(command.ExpectedRevision, view.Workflow.Revision);
  EXPECT_EQ(command.IdempotencyKey, "k1:refresh-selection-demands:12");
  EXPECT_TRUE(command.Input.ExternalFreshness.str().empty());
  EXPECT_EQ(command.Input.SourcePath, kSource);
  // The trackers as asked; the evaluator sees them normalised.
  EXPECT_EQ(command.TrackerIDs, std::optional(IDs({"bbb", "AAA"})));
  ASSERT_EQ(evaluator_->asked.size(), 1u);
  EXPECT_EQ(evaluator_->asked[0], IDs({"AAA", "BBB"}));

  // Without trackers in the intent, the current selection's.
  request.Intent.TrackerIDs.clear();
  planned = planSelectionDemandRefresh(*module_, ctx_, State{}, request, view);
  ASSERT_TRUE(planned && *planned);
  EXPECT_EQ((*planned)->TrackerIDs, std::optional(view.Selection->TrackerIDs));

  evaluator_->failure = Error::New("catalogue unavailable");
  planned = planSelectionDemandRefresh(*module_, ctx_, State{}, request, view);
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().message(), "release workflow collect selected input requirements: catalogue unavailable");
}

class ContinueRefreshTest : public EngineTest {};

TEST_F(ContinueRefreshTest, ContinueStartsTheRefreshAsAPreparation) {
  RoadStages road;
  preparer_->CorrectionsCurrentFunc = [](Context&, std::string_view, uint64_t) -> Result<bool> { return true; };
  auto evaluator = std::make_shared<DemandEvaluator>();
  OperationTimings timings;
  timings.LeaseRenewal = std::chrono::milliseconds(200);
  timings.LeaseLength = std::chrono::seconds(2);
  timings.StartupRecoveryBound = std::chrono::seconds(3);
  auto module = NewModule({WithStageOperations(road.Operations()), WithOperationTimings(timings),
                           WithInputReadinessEvaluator(evaluator)});
  ASSERT_TRUE(module);
  auto request = RoadRequest();
  auto begun = module->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(begun) << begun.error().message();
  request.Authority = api::WorkflowAuthority{begun->Workflow.ID, begun->Workflow.Revision};
  auto prepared = module->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(prepared) << prepared.error().message();
  const api::ReleaseWorkflowCurrent view = SettledView(*module, *prepared);
  ASSERT_TRUE(view.Release);
  ASSERT_EQ(road.commands, 1);

  // The trackers now require an IMDb record that the release was not prepared for.
  evaluator->demand = Demand({"imdb"});
  request.Authority->ExpectedRevision = view.Workflow.Revision;
  auto refreshed = module->Continue(ctx_, kOwner, request);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  ASSERT_TRUE(refreshed->Operation);
  EXPECT_EQ(refreshed->PreparationOperationID, refreshed->Operation->ID);
  SettledView(*module, *refreshed);
  EXPECT_EQ(road.commands, 2);
  EXPECT_EQ(road.prepare_freshness.back(), "");
  EXPECT_TRUE(module->coordinator().Shutdown(ctx_));
}

}  // namespace continuation_refresh_test
}  // namespace strev::releaseworkflow::testing
