// Construction of the engine: the ports New requires, its defaults and its options.
#include <gtest/gtest.h>

#include <regex>

#include "engine_fixture.h"
#include "releaseworkflow/errors.h"

namespace strev::releaseworkflow {
namespace module_test {

using testing::EngineTest;

Error unused() { return Error::New("unused"); }

// A store that offers only the workflow-state port.
class StatesOnly : public Repository {
 public:
  Result<void> CheckpointHDRExtractions(Context&, std::string_view, const api::WorkflowID&, api::WorkflowRevision,
                                        const std::map<api::HDRExtractionID, HDRExtractionRecord>&) override {
    return unused();
  }
  Result<void> CheckpointHDRMeasurements(Context&, std::string_view, const api::WorkflowID&, api::WorkflowRevision,
                                         const std::map<std::string, HDRMeasurementRecord>&) override {
    return unused();
  }
  Result<void> CheckpointHDRRequest(Context&, std::string_view, const api::WorkflowID&, api::WorkflowRevision,
                                    const PendingHDRRequest&) override {
    return unused();
  }
  Result<api::Replayable<State>> Create(Context&, std::string_view, std::string_view, const api::WorkflowFingerprint&,
                                        const State&) override {
    return unused();
  }
  Result<void> Delete(Context&, std::string_view, const api::WorkflowID&) override { return unused(); }
  Result<State> Load(Context&, std::string_view, const api::WorkflowID&) override { return unused(); }
  Result<void> Save(Context&, std::string_view, api::WorkflowRevision, const State&) override { return unused(); }
};

// A store that offers states and operations but no durability port.
class StatesAndOperations final : public StatesOnly, public OperationRepository {
 public:
  Result<api::Replayable<api::ReleaseWorkflowOperationRecord>> CreateOperation(
      Context&, const api::ReleaseWorkflowOperationRecord&) override {
    return unused();
  }
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListActiveOperations(Context&) override { return unused(); }
  Result<std::vector<api::ReleaseWorkflowOperationRecord>> ListInterruptedOperationsWithIncompleteWork(
      Context&, std::string_view, const api::WorkflowID&) override {
    return unused();
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadLatestOperation(Context&, std::string_view,
                                                                  const api::WorkflowID&) override {
    return unused();
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadOperation(Context&, std::string_view, const api::WorkflowID&,
                                                            const api::WorkflowOperationID&) override {
    return unused();
  }
  Result<api::ReleaseWorkflowOperationRecord> LoadOperationByIdempotency(Context&, std::string_view,
                                                                         const api::WorkflowID&, std::string_view,
                                                                         std::string_view) override {
    return unused();
  }
  Result<void> SaveOperation(Context&, uint64_t, const api::ReleaseWorkflowOperationRecord&) override {
    return unused();
  }
};

class ModuleTest : public EngineTest {};

TEST_F(ModuleTest, NewNeedsOneObjectServingAllThreePorts) {
  auto store = std::make_shared<MemoryPrivateResourceStore>();
  struct Case {
    std::shared_ptr<Repository> repository;
    std::shared_ptr<PrivateResourceStore> store;
    std::shared_ptr<ReleasePreparer> preparer;
    std::string want;
  } cases[] = {
      {nullptr, store, preparer_, "release workflow: repository, private store, and preparer are required"},
      {repo_, nullptr, preparer_, "release workflow: repository, private store, and preparer are required"},
      {repo_, store, nullptr, "release workflow: repository, private store, and preparer are required"},
      {std::make_shared<StatesOnly>(), store, preparer_, "release workflow: operation repository is required"},
      {std::make_shared<StatesAndOperations>(), store, preparer_, "release workflow: durability repository is required"},
  };
  for (const auto& c : cases) {
    auto module = Module::New(c.repository, c.store, c.preparer);
    ASSERT_FALSE(module) << c.want;
    EXPECT_EQ(module.error().message(), c.want);
  }
}

TEST_F(ModuleTest, DefaultsDiscardLogsMakeRandomIdsAndKeepErrors) {
  auto module = Module::New(repo_, private_, preparer_);
  ASSERT_TRUE(module) << module.error().message();
  EXPECT_FALSE((*module)->logger().Enabled(api::LogLevel::kError));
  auto id = (*module)->NewID("  facts ");
  ASSERT_TRUE(id);
  EXPECT_TRUE(std::regex_match(*id, std::regex("facts_[0-9a-f]{32}"))) << *id;
  EXPECT_TRUE(std::regex_match((*module)->coordinator().ProcessEpoch(), std::regex("process_[0-9a-f]{32}")));
  const Error cause = Error::New("boom");
  EXPECT_TRUE((*module)->operationErrorClassifier()(api::OperationKindMedia, cause).SameAs(cause));
}

TEST_F(ModuleTest, OptionsRefuseAbsentValuesWhereRequired) {
  struct Case {
    std::string name;
    Option option;
    std::string want;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"live test", WithLiveTestPolicy(nullptr), ""},
      {"hdr builder", WithHDRAnalysisBuilder(nullptr), ""},
      {"hdr inspector", WithHDRComparisonInspector(nullptr), ""},
      {"guard", WithConfigActivationGuard(nullptr), ""},
      {"authority generation 0", WithConfigActivationAuthority({0, api::WorkflowFingerprint("fp")}), ""},
      {"authority", WithConfigActivationAuthority({7, api::WorkflowFingerprint()}),
       "release workflow: config activation fingerprint is required"},
      {"logger", WithLogger(nullptr), "release workflow: logger is required"},
      {"projection", WithTrackerProjectionBuilder(nullptr), "release workflow: tracker projection builder is required"},
      {"readiness", WithInputReadinessEvaluator(nullptr), "release workflow: input readiness evaluator is required"},
      {"preflight", WithTrackerPreflightBuilder(nullptr), "release workflow: tracker preflight builder is required"},
      {"dupes", WithDupeAssessmentBuilder(nullptr), "release workflow: duplicate assessment builder is required"},
      {"media", WithMediaArtifactBuilder(nullptr), "release workflow: media artifact builder is required"},
      {"audio", WithAudioAnalysisBuilder(nullptr), "release workflow: audio analysis builder is required"},
      {"description", WithDescriptionBuilder(nullptr), "release workflow: description builder is required"},
      {"upload plan", WithUploadPlanBuilder(nullptr), "release workflow: upload plan builder is required"},
      {"classifier", WithOperationErrorClassifier(nullptr), "release workflow: operation error classifier is required"},
      {"active inputs", WithActiveInputs(db_.shared_store(), nullptr),
       "release workflow: active input repository and verifier are required"},
      {"history", WithSubmissionHistoryFilter(nullptr), "release workflow: submission history filter is required"},
      {"coordinator", WithCoordinator(nullptr), "release workflow: coordinator is required"},
  };
  for (const auto& c : cases) {
    auto module = Module::New(repo_, private_, preparer_, {c.option});
    if (c.want.empty()) {
      EXPECT_TRUE(module) << c.name << ": " << module.error().message();
    } else {
      ASSERT_FALSE(module) << c.name;
      EXPECT_EQ(module.error().message(), c.want) << c.name;
    }
  }
}

TEST_F(ModuleTest, AbsentOptionsAreSkippedAndTheFirstFailureStopsTheRest) {
  std::vector<std::string> ran;
  Option first = [&](Module&) -> Result<void> {
    ran.push_back("first");
    return Ok();
  };
  Option failing = [&](Module&) -> Result<void> {
    ran.push_back("failing");
    return Error::New("option failed");
  };
  Option last = [&](Module&) -> Result<void> {
    ran.push_back("last");
    return Ok();
  };
  auto module = Module::New(repo_, private_, preparer_, {nullptr, first, failing, last});
  ASSERT_FALSE(module);
  EXPECT_EQ(module.error().message(), "option failed");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "failing"}));
}

TEST_F(ModuleTest, AGivenCoordinatorReplacesTheOwnOne) {
  auto shared = Coordinator::New();
  ASSERT_TRUE(shared);
  auto a = NewModule({WithCoordinator(*shared)});
  auto b = NewModule({WithCoordinator(*shared)});
  EXPECT_EQ(&a->coordinator(), shared->get());
  EXPECT_EQ(&b->coordinator(), shared->get());
  EXPECT_NE(&NewModule()->coordinator(), shared->get());
}

TEST_F(ModuleTest, PreparerWithoutPrepareResolvedUsesPrepareAndTheResolvedInstructions) {
  ReleasePreparerFunc preparer;
  preparer.PrepareFunc = [](Context&, const api::PrepareInput& input) -> Result<api::PrepareResult> {
    api::PrepareResult result;
    result.Release.Generation = 3;
    result.EffectiveInstructions.SourceLookup = "https://ignored.example/";
    EXPECT_EQ(input.SourcePath, "/media/Film.2001.mkv");
    return result;
  };
  api::ResolvedPreparationInput resolved;
  resolved.Input.SourcePath = "/media/Film.2001.mkv";
  resolved.Input.Instructions.SourceLookup = "https://tracker.example/torrents/1";
  auto prepared = preparer.PrepareResolved(ctx_, resolved);
  ASSERT_TRUE(prepared) << prepared.error().message();
  EXPECT_EQ(prepared->Release.Generation, 3u);
  EXPECT_EQ(prepared->EffectiveInstructions, resolved.Input.Instructions);

  auto current = preparer.CorrectionsCurrent(ctx_, "/media/Film.2001.mkv", 1);
  ASSERT_TRUE(current);
  EXPECT_TRUE(*current);
  auto unchanged = preparer.CorrectionsUnchanged(ctx_, {}, {}, 1);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);
  auto resolvedInput = preparer.ResolveInput(ctx_, resolved.Input, {});
  ASSERT_TRUE(resolvedInput);
  EXPECT_EQ(resolvedInput->Input, resolved.Input);
  EXPECT_FALSE(preparer.ResolveDisplay(ctx_, {}));
}

}  // namespace module_test
}  // namespace strev::releaseworkflow
