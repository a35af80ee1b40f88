// The input stages end to end over the real prepared-release module and the real input
// verifier, with a scripted metadata pipeline: a Blu-ray folder is opened as the active
// input, its first preparation stops for a playlist choice, the answer prepares the release
// and the readiness of the prepared release is evaluated.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/active_input.h"
#include "core/engine_adapters.h"
#include "preparedrelease/run_fixture.h"
#include "releaseworkflow/engine_fixture.h"
#include "releaseworkflow/input_readiness.h"
#include "services/db/test_support.h"

namespace strev::core {
namespace input_stages_road_test {

using releaseworkflow::testing::kOwner;

// Until a playlist is chosen the pipeline asks for one among the disc's twelve playlists.
class PlaylistPipeline final : public preparedrelease::EvidencePipeline,
                               public preparedrelease::PrivateResourcesPipeline {
 public:
  Result<preparationstate::State> CollectPreparationEvidence(const Context& ctx,
                                                             const preparationstate::Request& request) override {
    if (!request.Input.Instructions.Playlist.Set) {
      api::PlaylistSelectionRequiredError required;
      required.SourcePath = request.Manifest.SourcePath;
      for (int i = 0; i < 12; ++i) {
        api::PlaylistInfo p;
        p.ID = fmt::format("{:05}", 800 + i);
        p.DiscID = request.Layout.Discs.empty() ? "disc" : request.Layout.Discs[0].ID;
        p.DiscName = "FILM";
        p.File = p.ID + ".mpls";
        required.Candidates.push_back(p);
      }
      return api::NewPlaylistSelectionRequiredError(required);
    }
    chosen = request.Input.Instructions.Playlist.Selected;
    return scripted.CollectPreparationEvidence(ctx, request);
  }
  Result<preparationstate::State> HydratePrivateResources(const Context& ctx,
                                                          const preparationstate::Request& request) override {
    return scripted.HydratePrivateResources(ctx, request);
  }
  preparedrelease::testing::ScriptedPipeline scripted;
  std::vector<std::string> chosen;
};

class InputStagesRoadTest : public releaseworkflow::testing::EngineTest {
 protected:
  void SetUp() override {
    clock_->Set(Time::Now());  // the store checks leases against the wall clock
    namespace fs = std::filesystem;
    source_ = dir_.path() + "/Film.2001.1080p.BluRay";
    fs::create_directories(source_ + "/BDMV/PLAYLIST");
    fs::create_directories(source_ + "/BDMV/STREAM");
    auto write = [](const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; };
    write(source_ + "/BDMV/index.bdmv", "INDX");
    for (int i = 0; i < 12; ++i) write(source_ + fmt::format("/BDMV/PLAYLIST/{:05}.mpls", 800 + i), "MPLS0200");
    write(source_ + "/BDMV/STREAM/00001.m2ts", std::string(4096, 'v'));

    auto repo = db::OpenContext(ctx_, dir_.File("prepared.sqlite"));
    ASSERT_TRUE(repo) << repo.error().message();
    ASSERT_TRUE((*repo)->MigrateContext(ctx_));
    prepared_repo_ = std::move(*repo);
    pipeline_ = std::make_shared<PlaylistPipeline>();
    resolver_ = std::make_shared<preparedrelease::testing::ScriptedResolver>();
    auto collector = preparedrelease::EvidenceCollector::New(pipeline_);
    ASSERT_TRUE(collector);
    auto module = preparedrelease::Module::New(std::make_shared<preparedrelease::RepositoryStore>(*prepared_repo_),
                                               resolver_, *collector,
                                               std::make_shared<preparedrelease::testing::LinesLogger>());
    ASSERT_TRUE(module) << module.error().message();
    prepared_ = std::move(*module);

    auto* m = prepared_.get();
    preparer_->ResolveInputFunc = [m](Context& ctx, const api::PrepareInput& input,
                                      const api::ReleaseCorrectionUpdate& update) {
      return m->ResolveInput(ctx, input, update);
    };
    preparer_->PrepareResolvedFunc = [m](Context& ctx, const api::ResolvedPreparationInput& resolved) {
      return m->PrepareResolved(ctx, resolved);
    };
    preparer_->DisplayFunc = [m](Context& ctx, const api::ReleaseRef& ref) { return m->ResolveDisplay(ctx, ref); };
    preparer_->SubjectFunc = [m](Context& ctx, const api::UploadSubjectInput& input) {
      return m->ResolveUploadSubject(ctx, input);
    };
    preparer_->CorrectionsCurrentFunc = [m](Context& ctx, std::string_view path, uint64_t revision) {
      return m->CorrectionsCurrent(ctx, path, revision);
    };
    engine_ = NewModule({releaseworkflow::WithActiveInputs(db_.shared_store(), verifyWorkflowInput)});
  }
  void TearDown() override {
    if (engine_) (void)engine_->Shutdown(ctx_);
  }

  // Every workflow command carries the active input's authority.
  Result<api::ReleaseWorkflowCurrent> Run(const api::WorkflowID& workflow, releaseworkflow::Command command) {
    auto fenced = engine_->activeMutationContext(ctx_, kOwner, workflow);
    if (!fenced) return fenced.error();
    return engine_->Execute(*fenced, kOwner, command);
  }

  std::string source_;
  std::unique_ptr<db::SQLiteRepository> prepared_repo_;
  std::shared_ptr<PlaylistPipeline> pipeline_;
  std::shared_ptr<preparedrelease::testing::ScriptedResolver> resolver_;
  std::unique_ptr<preparedrelease::Module> prepared_;
  std::unique_ptr<releaseworkflow::Module> engine_;
};

TEST_F(InputStagesRoadTest, OpenPrepareChooseAPlaylistAndEvaluate) {
  releaseworkflow::OpenInputRequest open;
  open.Input.SourcePath = source_;
  open.IdempotencyKey = "open-1";
  auto opened = engine_->OpenInput(ctx_, kOwner, open);
  ASSERT_TRUE(opened) << opened.error().message();
  const api::WorkflowID workflow = opened->WorkflowID;
  ASSERT_EQ(opened->State, api::ActiveInputActive);

  // The first preparation stops on the playlist choice: ten options of the disc's twelve.
  releaseworkflow::PrepareReleaseCommand prepare;
  prepare.WorkflowID = workflow;
  prepare.ExpectedRevision = Stored(workflow).Workflow.Revision;
  prepare.Input.SourcePath = source_;
  auto blocked = Run(workflow, prepare);
  ASSERT_TRUE(blocked) << blocked.error().message();
  EXPECT_FALSE(blocked->Release);
  const releaseworkflow::State waiting = Stored(workflow);
  EXPECT_EQ(waiting.Workflow.Status, api::WorkflowStatusBlocked);
  ASSERT_EQ(waiting.Workflow.RequiredActions.size(), 1u);
  const api::RequiredAction& action = waiting.Workflow.RequiredActions[0];
  EXPECT_EQ(action.Kind.str(), "select_playlist");
  ASSERT_EQ(action.Options.size(), 10u);
  EXPECT_EQ(action.Options[0].Label, "FILM \u2014 00800.mpls");
  EXPECT_EQ(action.Options[9].Value, "00809");

  // The answer: the chosen playlist goes into the fact instructions and the release is
  // prepared again.
  releaseworkflow::ReplaceFactInstructionsCommand answer;
  answer.WorkflowID = workflow;
  answer.ExpectedRevision = waiting.Workflow.Revision;
  answer.Instructions.Playlist.Set = true;
  answer.Instructions.Playlist.Selected = {action.Options[0].Value};
  auto replaced = Run(workflow, answer);
  ASSERT_TRUE(replaced) << replaced.error().message();
  prepare.ExpectedRevision = Stored(workflow).Workflow.Revision;
  auto prepared = Run(workflow, prepare);
  ASSERT_TRUE(prepared) << prepared.error().message();
  ASSERT_TRUE(prepared->Release);
  EXPECT_EQ(pipeline_->chosen, std::vector<std::string>{"00800"});
  EXPECT_EQ(prepared->Release->Release.Generation, 1u);
  EXPECT_EQ(prepared->Release->Release.Disc.Type, "BDMV");
  const releaseworkflow::State ready = Stored(workflow);
  EXPECT_EQ(ready.Workflow.Status, api::WorkflowStatusActive);
  ASSERT_TRUE(ready.Workflow.Release);
  EXPECT_EQ(ready.Workflow.Release->ID, prepared->Release->ID);
  ASSERT_TRUE(ready.PreparationInput);

  // Readiness of the prepared release without tracker rules: the four global facts.
  releaseworkflow::EvaluateInputReadinessCommand evaluate;
  evaluate.WorkflowID = workflow;
  evaluate.ExpectedRevision = ready.Workflow.Revision;
  evaluate.TrackerIDs = std::vector<api::TrackerID>{api::TrackerID("aaa")};
  auto evaluated = Run(workflow, evaluate);
  ASSERT_TRUE(evaluated) << evaluated.error().message();
  ASSERT_TRUE(evaluated->InputReadiness);
  const auto& snapshot = *evaluated->InputReadiness;
  ASSERT_EQ(snapshot.Fields.size(), 4u);
  for (const auto& field : snapshot.Fields) EXPECT_EQ(field.Status, api::InputReadinessFieldReady) << field.Key;
  EXPECT_EQ(snapshot.RequirementsFingerprint,
            releaseworkflow::defaultInputReadinessEvaluation({api::TrackerID("AAA")}, prepared->Release->Release)
                .RequirementsFingerprint);
  EXPECT_EQ(snapshot.Release.Generation, 1u);
  EXPECT_EQ(Stored(workflow).Workflow.Status, api::WorkflowStatusActive);
}

}  // namespace input_stages_road_test
}  // namespace strev::core
