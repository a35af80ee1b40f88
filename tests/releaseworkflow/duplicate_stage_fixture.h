// What the duplicate-stage tests share: a workflow state that has finalized tracker projections
// and a ready preflight (built by hand, as the projection and preflight stages would leave
// it), results that answer those projections exactly, and a scripted duplicate assessment
// builder.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/fingerprint.h"
#include "engine_fixture.h"
#include "releaseworkflow/ports.h"
#include "releaseworkflow/state.h"
#include "services/db/test_support.h"

namespace strev::releaseworkflow::dupe_stage_testing {

inline const api::ReleaseRef kReleaseRef{"/media/Film.2001.mkv", 1};
inline const api::TrackerReleaseProjectionSetID kProjectionsID{"projections_1"};
inline const api::TrackerPreflightAssessmentID kPreflightID{"preflight_1"};

// Retained evidence the tests can recognise.
struct TaggedEvidence : PrivateResource {
  explicit TaggedEvidence(std::string tag) : tag(std::move(tag)) {}
  std::string tag;
};

inline std::string EvidenceTag(const Result<PrivateValue>& value) {
  if (!value) return "error: " + value.error().message();
  auto* tagged = dynamic_cast<TaggedEvidence*>(value->get());
  return tagged ? tagged->tag : "untagged";
}

inline api::TrackerReleaseProjection ReadyProjection(const std::string& tracker) {
  api::TrackerReleaseProjection p;
  p.TrackerID = api::TrackerID(tracker);
  p.DisplayName = tracker;
  p.UploadReleaseName = "Film.2001.1080p.BluRay.x264-" + tracker;
  p.CriteriaFingerprint = *api::CanonicalWorkflowFingerprint(api::TrackerDuplicateCriteria{});
  p.Readiness = api::ReadinessStatus("ready");
  p.DupeReady = true;
  p.UploadReady = true;
  return p;
}

// A result that answers `projection` with no match.
inline api::TrackerDupeAssessment NoMatch(const api::TrackerReleaseProjection& projection, const Time& now) {
  api::TrackerDupeAssessment r;
  r.TrackerID = projection.TrackerID;
  r.UploadReleaseName = projection.UploadReleaseName;
  r.ProjectionFingerprint = *api::CanonicalWorkflowFingerprint(projection);
  r.CriteriaFingerprint = projection.CriteriaFingerprint;
  r.Decision = api::DupeDecisionNoMatch;
  r.Status = api::StageStatusCompleted;
  r.CheckedAt = now;
  r.FreshUntil = now.Add(std::chrono::minutes(30));
  return r;
}

inline api::DupeMatchProjection MatchBecause(std::string reason) {
  api::DupeMatchProjection m;
  m.ID = "t-1";
  m.Name = "Film.2001.1080p.BluRay.x264-OTHER";
  m.Reason = std::move(reason);
  return m;
}

// Turns `r` into a result that waits for the user: blocked, one match, one review action.
inline void MakePending(api::TrackerDupeAssessment& r, bool staff_token = false) {
  r.Decision = api::DupeDecisionPending;
  r.Status = api::StageStatusBlocked;
  r.RequiresStaffToken = staff_token;
  r.Matches = {MatchBecause("same_slot")};
  api::RequiredAction action;
  action.Kind = api::RequiredActionReviewDuplicates;
  action.Prompt = "Review the duplicate evidence.";
  action.Options = {{"accepted", "Treat as duplicate", std::nullopt}, {"ignored", "Acknowledge risk and continue", std::nullopt}};
  r.RequiredActions = {action};
}

// Puts a release snapshot, tracker catalog, runtime and selection refs, a finalized projection
// set of `trackers` and a ready preflight (expiring an hour after `now`) into `s`, and points
// its header at them.
inline void MakeAssessable(State& s, const Time& now, const std::vector<std::string>& trackers,
                           api::WorkflowExecutionMode mode = api::WorkflowExecutionNormal) {
  auto& w = s.Workflow;
  api::ReleaseSnapshot release;
  release.ID = api::ReleaseSnapshotID("release_1");
  release.WorkflowID = w.ID;
  release.Revision = w.Revision;
  release.Release.Source.SourcePath = kReleaseRef.SourcePath;
  release.Release.Generation = kReleaseRef.Generation;
  s.Releases[release.ID] = release;
  w.Release = api::ReleaseSnapshotRef{release.ID, release.Revision};
  w.TrackerCatalog = api::TrackerCatalogSnapshotRef{api::TrackerCatalogSnapshotID("catalog_1"), w.Revision};
  w.TrackerRuntime = api::TrackerRuntimeSnapshotRef{api::TrackerRuntimeSnapshotID("runtime_1"), w.Revision};
  w.Selection = api::TrackerSelectionRef{api::TrackerSelectionID("selection_1"), w.Revision};

  api::TrackerPreflightAssessment preflight;
  preflight.ID = kPreflightID;
  preflight.WorkflowID = w.ID;
  preflight.Revision = w.Revision;
  preflight.Status = api::StageStatusReady;
  preflight.CreatedAt = now;
  preflight.ExpiresAt = now.Add(std::chrono::hours(1));
  s.Preflights[preflight.ID] = preflight;
  w.TrackerPreflight = api::TrackerPreflightAssessmentRef{preflight.ID, preflight.Revision};

  api::TrackerReleaseProjectionSet set;
  set.ID = kProjectionsID;
  set.WorkflowID = w.ID;
  set.Revision = w.Revision;
  set.Release = *w.Release;
  set.ReleaseRef = kReleaseRef;
  set.Selection = *w.Selection;
  set.Preflight = w.TrackerPreflight;
  set.ExecutionMode = std::move(mode);
  set.Status = api::StageStatusReady;
  for (const auto& tracker : trackers) set.Projections.push_back(ReadyProjection(tracker));
  s.Projections[set.ID] = set;
  w.TrackerProjections = api::TrackerReleaseProjectionSetRef{set.ID, set.Revision};
}

inline api::TrackerReleaseProjectionSet& ProjectionsOf(State& s) { return s.Projections.at(kProjectionsID); }
inline api::TrackerPreflightAssessment& PreflightOf(State& s) { return s.Preflights.at(kPreflightID); }

// A duplicate assessment builder that answers every projection with no match unless a test
// changes the answer; it records what it was asked.
class ScriptedDupeBuilder : public DupeAssessmentBuilder {
 public:
  using Script = std::function<Result<BuiltDupeAssessment>(const api::TrackerReleaseProjectionSet& projections,
                                                           const Time& now, const DuplicateAssessmentReuse* reuse)>;

  // The answer every call gives unless `script` is set: one no-match result per projection,
  // evidence tagged "built".
  static BuiltDupeAssessment DefaultBuild(const api::TrackerReleaseProjectionSet& projections, const Time& now) {
    BuiltDupeAssessment built;
    built.Assessment.InputFingerprint = api::WorkflowFingerprint(std::string(64, 'b'));
    built.Assessment.ExpiresAt = now.Add(std::chrono::minutes(45));
    for (const auto& projection : projections.Projections) built.Assessment.Results.push_back(NoMatch(projection, now));
    built.Evidence = std::make_shared<TaggedEvidence>("built");
    return built;
  }

  Result<BuiltDupeAssessment> Build(Context&, const api::DuplicateSubject&,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::TrackerPreflightAssessment&, const Time& now,
                                    bool skip_remote) const override {
    return answer(projections, now, skip_remote, nullptr, builds);
  }

  Script script;
  mutable int builds = 0;
  mutable int reuse_builds = 0;
  mutable std::optional<bool> skip_remote_seen;
  mutable std::optional<DuplicateAssessmentReuse> reuse_seen;

 protected:
  Result<BuiltDupeAssessment> answer(const api::TrackerReleaseProjectionSet& projections, const Time& now,
                                     bool skip_remote, const DuplicateAssessmentReuse* reuse, int& counter) const {
    std::lock_guard lock(mu_);
    ++counter;
    skip_remote_seen = skip_remote;
    if (reuse) reuse_seen = *reuse;
    if (script) return script(projections, now, reuse);
    return DefaultBuild(projections, now);
  }

 private:
  mutable std::mutex mu_;
};

// The same builder offering to build on an earlier assessment.
class IncrementalScriptedDupeBuilder final : public ScriptedDupeBuilder, public IncrementalDupeAssessmentBuilder {
 public:
  Result<BuiltDupeAssessment> BuildWithReuse(Context&, const api::DuplicateSubject&,
                                             const api::TrackerReleaseProjectionSet& projections,
                                             const api::TrackerPreflightAssessment&, const Time& now, bool skip_remote,
                                             const DuplicateAssessmentReuse& reuse) const override {
    return answer(projections, now, skip_remote, &reuse, reuse_builds);
  }
};

// An engine test whose workflows are seeded assessable and checked through Execute.
class DupeStageTest : public testing::EngineTest {
 protected:
  DupeStageTest() {
    preparer_->DuplicateFunc = [this](Context&, const api::DuplicateCheckInput& input) -> Result<api::DuplicateSubject> {
      asked_ = input;
      if (!subject_error_.empty()) return Errorf("{}", subject_error_);
      return api::DuplicateSubject{};
    };
  }

  Time Now() const { return clock_->Now(); }

  // A created workflow made assessable for AAA and BBB, then changed by `change`, stored one
  // revision later.
  api::WorkflowID Seed(Module& module, const std::function<void(State&)>& change = {},
                       std::vector<std::string> trackers = {"AAA", "BBB"}) {
    // Modules made within one test number their ids alike: the workflow id is chosen here.
    CreateWorkflowCommand create;
    create.WorkflowID = api::WorkflowID("workflow_seed_" + std::to_string(++seeded_));
    create.SourcePath = kReleaseRef.SourcePath;
    create.IdempotencyKey = "create-" + std::to_string(seeded_);
    auto created = module.Execute(ctx_, testing::kOwner, create);
    EXPECT_TRUE(created) << created.error().message();
    const api::WorkflowID id = create.WorkflowID;
    State s = Stored(id);
    MakeAssessable(s, Now(), trackers);
    if (change) change(s);
    s.Workflow.Revision += 1;
    Overwrite(s);
    return id;
  }

  Result<api::ReleaseWorkflowCurrent> Check(Module& module, const api::WorkflowID& id, uint8_t ordinal = 1,
                                            bool skip_remote = false) {
    CheckDuplicatesCommand command;
    command.WorkflowID = id;
    command.ExpectedRevision = Stored(id).Workflow.Revision;
    command.CheckOrdinal = ordinal;
    command.SkipRemote = skip_remote;
    command.IdempotencyKey = "check-" + std::to_string(++checks_);
    return module.Execute(ctx_, testing::kOwner, command);
  }

  // The stored row: revision, status, update time and the state document.
  std::string Row(const api::WorkflowID& id) {
    return db::testing::QueryText(
        db_.raw(), fmt::format("SELECT revision || '|' || status || '|' || updated_at || '|' || CAST(state_json AS TEXT) "
                               "FROM release_workflow_states WHERE workflow_id = '{}'",
                               id.str()));
  }

  std::optional<api::DuplicateCheckInput> asked_;
  std::string subject_error_;
  int seeded_ = 0;
  int checks_ = 0;
};

}  // namespace strev::releaseworkflow::dupe_stage_testing
