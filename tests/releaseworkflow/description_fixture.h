// What the description tests share: a workflow on a real database file whose duplicate check
// ran for AAA (group "Main"), BBB (group "Alt") and CCC (no description), with a completed media
// set and its retained media, and a scripted description builder that renders one group per
// projected description group and remembers every call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/fingerprint.h"
#include "duplicate_stage_fixture.h"
#include "releaseworkflow/description_stage.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/stage_callbacks.h"

namespace strev::releaseworkflow::description_testing {

using namespace dupe_stage_testing;
using testing::kOwner;

inline const api::MediaArtifactSetID kMediaID{"media_seeded"};

// The retained media value the tests recognise.
struct SeededMedia final : RetainedMediaResource {};

inline api::WorkflowFingerprint DescriptionFP(char c) { return api::WorkflowFingerprint(std::string(64, c)); }

// Renders one group per description group of the projections it is given (in projection
// order), with the override source when the instructions carry one for the group. The input
// fingerprint follows the instructions, so that changed instructions render again.
class ScriptedDescriptionBuilder : public DescriptionBuilder {
 public:
  struct Call {
    bool build = false;
    api::ReleaseRef release;
    api::TrackerReleaseProjectionSet projections;
    api::MediaArtifactSet media;
    PrivateValue resources;
    api::DescriptionInstructions instructions;
  };

  Result<DescriptionFingerprints> Fingerprints(Context&, const api::ReleaseRef& release,
                                               const api::TrackerReleaseProjectionSet& projections,
                                               const api::MediaArtifactSet& media, const PrivateValue& resources,
                                               const api::DescriptionInstructions& instructions) override {
    calls.push_back(Call{false, release, projections, media, resources, instructions});
    if (fingerprint_fails) return Errorf("templates unreadable");
    return fingerprintsOf(instructions);
  }

  Result<api::DescriptionSet> Build(Context& ctx, const api::ReleaseRef& release,
                                    const api::TrackerReleaseProjectionSet& projections,
                                    const api::MediaArtifactSet& media, const PrivateValue& resources,
                                    const api::DescriptionInstructions& instructions, const Time&) override {
    calls.push_back(Call{true, release, projections, media, resources, instructions});
    ++builds;
    if (build_fails) return Errorf("renderer crashed");
    if (on_build) TRY(on_build(ctx, resources));
    api::DescriptionSet set;
    const DescriptionFingerprints fp = *fingerprintsOf(instructions);
    set.InputFingerprint = fp.Input;
    set.TemplateFingerprint = fp.Template;
    std::vector<std::string> order;
    std::map<std::string, api::RenderedDescription> groups;
    for (const auto& projection : projections.Projections) {
      if (!projection.Artifacts.Description) continue;
      const std::string& tracker = projection.TrackerID.str();
      if (failing.contains(tracker)) {
        api::WorkflowFailure failure;
        failure.TrackerID = projection.TrackerID;
        failure.Failure.Code = api::OperationFailureCode("description_failed");
        failure.Failure.Operation = api::OperationKindDescription;
        failure.Failure.Message = "Rendering failed.";
        set.Failures.push_back(failure);
        set.TrackerResults.push_back({projection.TrackerID, api::StageStatusFailed, "Rendering failed."});
        continue;
      }
      const std::string& group = projection.DescriptionGroup;
      if (!groups.contains(group)) order.push_back(group);
      api::RenderedDescription& description = groups[group];
      description.GroupKey = group;
      description.TrackerIDs.push_back(projection.TrackerID);
      description.Source = "[b]" + group + "[/b] build " + std::to_string(builds);
      for (const auto& override : instructions.Overrides) {
        if (override.GroupKey == group) description.Source = override.Source;
      }
      description.Rendered = "<b>" + description.Source + "</b>";
      description.ContentFingerprint = DescriptionFP('d');
      set.TrackerResults.push_back({projection.TrackerID, api::StageStatusCompleted, ""});
      if (hdr_evidence) set.HDRArtifacts[projection.TrackerID] = {*hdr_evidence};
    }
    for (const auto& group : order) set.Descriptions.push_back(groups[group]);
    set.Status = set.Failures.empty() ? api::StageStatusCompleted : api::StageStatusBlocked;
    if (tweak) tweak(set);
    return set;
  }

  static Result<DescriptionFingerprints> fingerprintsOf(const api::DescriptionInstructions& instructions) {
    return DescriptionFingerprints{TRY(api::CanonicalWorkflowFingerprint(instructions)), DescriptionFP('7')};
  }

  std::vector<Call> Builds() const {
    std::vector<Call> out;
    for (const auto& call : calls) {
      if (call.build) out.push_back(call);
    }
    return out;
  }

  std::vector<Call> calls;
  int builds = 0;
  bool fingerprint_fails = false;
  bool build_fails = false;
  std::set<std::string> failing;
  std::optional<api::HDRArtifactEvidence> hdr_evidence;
  std::function<void(api::DescriptionSet&)> tweak;
  // Runs inside Build with the resources it was given (e.g. to call the HDR loader).
  std::function<Result<void>(Context&, const PrivateValue&)> on_build;
};

// The same builder keeping descriptions for reuse.
class ReusingDescriptionBuilder final : public ScriptedDescriptionBuilder, public ReusableDescriptionBuilder {
 public:
  Result<RestoredDescriptions> RestoreCompatibleDescriptions(Context&, const api::ReleaseRef&,
                                                             const api::TrackerReleaseProjectionSet&,
                                                             const api::MediaArtifactSet&, const PrivateValue&,
                                                             const api::DescriptionInstructions& instructions) override {
    ++restores;
    if (restore_fails) return Errorf("reuse store offline");
    if (!restorable) return RestoredDescriptions{api::DescriptionSet{}, instructions};
    return *restorable;
  }
  Result<std::optional<api::ReusableDescriptionRecord>> PrepareReusableDescriptions(
      Context&, const api::ReleaseRef& release, const api::TrackerReleaseProjectionSet&, const api::MediaArtifactSet& media,
      const PrivateValue&, const api::DescriptionInstructions& instructions, const api::DescriptionSet& set) override {
    prepared.push_back({media, instructions, set});
    api::ReusableDescriptionRecord record;
    record.SourcePath = release.SourcePath;
    record.Description.CompatibilityFingerprint = set.InputFingerprint;
    record.Description.Descriptions = set.Descriptions;
    record.Description.TrackerResults = set.TrackerResults;
    record.Description.Overrides = instructions.Overrides;
    return std::optional<api::ReusableDescriptionRecord>(record);
  }

  struct Prepared {
    api::MediaArtifactSet media;
    api::DescriptionInstructions instructions;
    api::DescriptionSet set;
  };
  int restores = 0;
  bool restore_fails = false;
  std::optional<RestoredDescriptions> restorable;
  std::vector<Prepared> prepared;
};

class DescriptionTest : public DupeStageTest {
 protected:
  // A module with `builder` (none: no description builder) over a workflow checked for
  // duplicates with a completed media set, one revision later.
  void StartWith(std::shared_ptr<DescriptionBuilder> builder, std::vector<Option> options = {}) {
    options.push_back(WithClock(clock_));
    options.push_back(WithIDGenerator(std::make_shared<testing::SequentialIDs>()));
    options.push_back(WithDupeAssessmentBuilder(std::make_shared<ScriptedDupeBuilder>()));
    if (builder) options.push_back(WithDescriptionBuilder(std::move(builder)));
    auto module = Module::New(repo_, private_, preparer_, std::move(options));
    ASSERT_TRUE(module) << module.error().message();
    module_ = std::move(*module);
    id_ = Seed(
        *module_,
        [](State& s) {
          for (auto& p : ProjectionsOf(s).Projections) {
            p.Artifacts.Description = p.TrackerID.str() != "CCC";
            p.DescriptionGroup = p.TrackerID.str() == "AAA" ? "Main" : p.TrackerID.str() == "BBB" ? "Alt" : "";
          }
        },
        {"AAA", "BBB", "CCC"});
    auto checked = Check(*module_, id_);
    ASSERT_TRUE(checked) << checked.error().message();

    State s = Stored(id_);
    s.Workflow.Revision += 1;
    api::MediaArtifactSet media;
    media.ID = kMediaID;
    media.WorkflowID = id_;
    media.Revision = s.Workflow.Revision;
    media.Release = *s.Workflow.Release;
    media.ReleaseRef = kReleaseRef;
    media.ProjectionSet = *s.Workflow.TrackerProjections;
    media.Status = api::StageStatusCompleted;
    media.CreatedAt = Now();
    s.Media[media.ID] = media;
    s.Workflow.Media = api::MediaArtifactSetRef{media.ID, media.Revision};
    if (seed) seed(s);
    Overwrite(s);
    ASSERT_TRUE(private_->Put(kOwner, id_, "media:" + kMediaID.str(), media_value_, Now().Add(std::chrono::hours(24))));
  }

  api::WorkflowRevision Revision() { return Stored(id_).Workflow.Revision; }

  GenerateDescriptionsCommand GenerateCommand(api::DescriptionInstructions instructions = {}) {
    GenerateDescriptionsCommand command;
    command.WorkflowID = id_;
    command.ExpectedRevision = Revision();
    command.Instructions = std::move(instructions);
    return command;
  }
  Result<api::ReleaseWorkflowCurrent> Generate(api::DescriptionInstructions instructions = {}) {
    return module_->Execute(ctx_, kOwner, GenerateCommand(std::move(instructions)));
  }

  Result<api::DescriptionInstructions> RetainedInputs(const api::DescriptionSetID& set) {
    auto value = private_->Get(kOwner, id_, "description:" + set.str(), Now());
    if (!value) return value.error();
    const auto* instructions = PrivateRecordValue<api::DescriptionInstructions>(*value);
    if (instructions == nullptr) return Errorf("not instructions");
    return *instructions;
  }

  // Changes the stored state (one revision later).
  void Change(const std::function<void(State&)>& change) {
    State s = Stored(id_);
    change(s);
    s.Workflow.Revision += 1;
    Overwrite(s);
  }

  std::shared_ptr<SeededMedia> media_value_ = std::make_shared<SeededMedia>();
  std::function<void(State&)> seed;
  std::unique_ptr<Module> module_;
  api::WorkflowID id_;
};

}  // namespace strev::releaseworkflow::description_testing
