// The command catalogue: names and operation kinds, what enters each fingerprint, the
// accepted fingerprint and the target.
#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "releaseworkflow/command.h"

namespace strev::releaseworkflow {
namespace command_fingerprint_test {

TEST(CommandCatalogTest, NamesAndOperationKinds) {
  struct Row {
    Mutation command;
    std::string name;
    std::string kind;  // "-": an engine-internal mutation without one
  };
  CompositeUploadCommand dry;
  dry.Goal = api::WorkflowGoalDryRun;
  CompositeUploadCommand uploaded;
  uploaded.Goal = api::WorkflowGoalUploaded;
  CompositeUploadCommand prepared;
  prepared.Goal = api::WorkflowGoalPrepared;
  const std::vector<Row> rows = {
      {CreateWorkflowCommand{}, "create", "unknown"},
      {ReplaceFactInstructionsCommand{}, "replace_fact_instructions", "unknown"},
      {PrepareReleaseCommand{}, "prepare_release", "preparation"},
      {ResetReleaseCommand{}, "reset_release", "preparation"},
      {SelectBlurayCandidateCommand{}, "select_bluray_candidate", "preparation"},
      {EvaluateInputReadinessCommand{}, "evaluate_input_readiness", "preparation"},
      {ProjectTrackersCommand{}, "project_trackers", "duplicate_check"},
      {PreflightTrackersCommand{}, "preflight_trackers", "duplicate_check"},
      {CheckDuplicatesCommand{}, "check_duplicates", "duplicate_check"},
      {ApproveTrackersCommand{}, "approve_trackers", "unknown"},
      {DecideDuplicatesCommand{}, "decide_duplicates", "unknown"},
      {RefreshPersistedMediaStatusCommand{}, "refresh_persisted_media_status", "-"},
      {SetAudioAnalysisEnabledCommand{}, "set_audio_analysis_enabled", "unknown"},
      {AnalyzeAudioCommand{}, "analyze_audio", "analyze_audio"},
      {CaptureMediaCommand{}, "capture_media", "media"},
      {SetMediaSelectionCommand{}, "set_media_selection", "unknown"},
      {DeleteMediaArtifactsCommand{}, "delete_media_artifacts", "unknown"},
      {ReorderMediaArtifactsCommand{}, "reorder_media_artifacts", "unknown"},
      {AttachMediaArtifactsCommand{}, "attach_media_artifacts", "unknown"},
      {UploadMediaImagesCommand{}, "upload_media_images", "image_hosting"},
      {RemoveHostedImagesCommand{}, "remove_hosted_images", "unknown"},
      {GenerateDescriptionsCommand{}, "generate_descriptions", "description"},
      {SaveDescriptionOverrideCommand{}, "save_description_override", "unknown"},
      {ResetDescriptionOverrideCommand{}, "reset_description_override", "unknown"},
      {DryRunUploadsCommand{}, "dry_run_uploads", "upload_dry_run"},
      {ExecuteUploadsCommand{}, "execute_uploads", "upload_execute"},
      {RetryFailedUploadsCommand{}, "retry_failed_uploads", "upload_execute"},
      {RetryClientInjectionsCommand{}, "retry_client_injections", "client_injection"},
      {CancelWorkflowCommand{}, "cancel_workflow", "unknown"},
      {InvalidateTrackersCommand{}, "invalidate_trackers", "unknown"},
      {ResolveActionCommand{}, "resolve_action", "unknown"},
      {ResolveTrackerPreparationCommand{}, "resolve_tracker_preparation", "upload_dry_run"},
      {SelectHDRComparisonCommand{}, "select_hdr_comparison", "unknown"},
      {AnalyzeHDRCommand{}, "analyze_hdr", "analyze_hdr"},
      {SetHDRAnalysisEnabledCommand{}, "set_hdr_analysis_enabled", "unknown"},
      {dry, "composite_upload", "upload_dry_run"},
      {ApplyCompositeUploadFeedbackCommand{}, "apply_composite_upload_feedback", "-"},
      {uploaded, "composite_upload", "upload_execute"},
      {prepared, "composite_upload", "unknown"},
  };
  std::set<size_t> types;
  for (const auto& row : rows) {
    types.insert(row.command.index());
    EXPECT_EQ(commandName(row.command), row.name);
    std::string kind = "-";
    std::visit(
        [&](const auto& c) {
          if constexpr (UserCommand<std::decay_t<decltype(c)>>) {
            Command command(c);
            auto test = operationKindForCommand(&command);
            kind = test.Kind.str();
            EXPECT_EQ(test.LongRunning, kind != "unknown") << row.name;
          }
        },
        row.command);
    EXPECT_EQ(kind, row.kind) << row.name;
  }
  EXPECT_EQ(types.size(), std::variant_size_v<Mutation>);
  EXPECT_EQ(types.size(), 37u);
  auto absent = operationKindForCommand(nullptr);
  EXPECT_EQ(absent.Kind, api::OperationKindUnknown);
  EXPECT_FALSE(absent.LongRunning);
}

api::WorkflowFingerprint Fp(const Mutation& m) {
  auto fp = commandFingerprint(m);
  EXPECT_TRUE(fp) << fp.error().message();
  return fp ? *fp : api::WorkflowFingerprint();
}

api::WorkflowFingerprint Accepted(const Mutation& m) {
  auto fp = acceptedCommandFingerprint(m);
  EXPECT_TRUE(fp) << fp.error().message();
  return fp ? *fp : api::WorkflowFingerprint();
}

// Two commands and whether their command and accepted fingerprints are equal.
struct Equality {
  std::string name;
  Mutation a;
  Mutation b;
  bool same_command;
  bool same_accepted;
};

template <class C>
C With(std::string_view workflow, api::WorkflowRevision revision, std::string_view key,
       const std::function<void(C&)>& set = nullptr) {
  C c;
  c.WorkflowID = api::WorkflowID(workflow);
  c.ExpectedRevision = revision;
  c.IdempotencyKey = std::string(key);
  if (set) set(c);
  return c;
}

std::vector<Equality> Equalities() {
  std::vector<Equality> rows;
  using Audio = SetAudioAnalysisEnabledCommand;
  rows.push_back({"workflow id only changes the accepted fingerprint", With<Audio>("w1", 1, "k"),
                  With<Audio>("w2", 1, "k"), true, false});
  rows.push_back({"idempotency key changes neither", With<Audio>("w1", 1, "k1"), With<Audio>("w1", 1, "k2"), true, true});
  rows.push_back({"recorded revision changes both", With<Audio>("w1", 1, "k"), With<Audio>("w1", 2, "k"), false, false});

  auto prepare = [](api::WorkflowRevision rev, bool answers) {
    return With<PrepareReleaseCommand>("w1", rev, "k", [&](PrepareReleaseCommand& c) {
      c.Input.SourcePath = "/media/Film.2001.mkv";
      if (answers) c.TrackerInputAnswers[api::TrackerID("PTP")]["q"] = "a";
    });
  };
  rows.push_back({"prepare ignores answers and revision", prepare(1, false), prepare(2, true), true, false});
  PrepareReleaseCommand prep = prepare(1, false);
  ResetReleaseCommand reset = With<ResetReleaseCommand>("w1", 1, "k");
  reset.Input = prep.Input;
  rows.push_back({"prepare and reset share a record but not a name", prep, reset, true, false});

  for (Mutation no_revision : std::vector<Mutation>{
           CreateWorkflowCommand{}, With<ReplaceFactInstructionsCommand>("w", 1, ""), With<ResetReleaseCommand>("w", 1, ""),
           With<EvaluateInputReadinessCommand>("w", 1, ""), With<ProjectTrackersCommand>("w", 1, ""),
           With<ApproveTrackersCommand>("w", 1, ""), With<CancelWorkflowCommand>("w", 1, ""),
           With<InvalidateTrackersCommand>("w", 1, ""), With<ResolveActionCommand>("w", 1, ""),
           With<CompositeUploadCommand>("w", 1, ""), With<ApplyCompositeUploadFeedbackCommand>("w", 1, "")}) {
    Mutation later = no_revision;
    std::visit(
        [](auto& c) {
          if constexpr (requires { c.ExpectedRevision; }) c.ExpectedRevision = 9;
        },
        later);
    rows.push_back({std::string(commandName(no_revision)) + " records no revision", no_revision, later, true,
                    std::holds_alternative<CreateWorkflowCommand>(no_revision)});
  }
  ResolveTrackerPreparationCommand resolve_a;
  resolve_a.Action = With<ResolveActionCommand>("w", 1, "");
  ResolveTrackerPreparationCommand resolve_b = resolve_a;
  resolve_b.Action.ExpectedRevision = 9;
  rows.push_back({"resolve_tracker_preparation records no revision", resolve_a, resolve_b, true, false});
  ResolveTrackerPreparationCommand resolve_c = resolve_a;
  resolve_c.Action.Answer.WorkflowRevision = 9;
  rows.push_back({"a revision inside an answer counts", resolve_a, resolve_c, false, false});

  CreateWorkflowCommand create_empty;
  CreateWorkflowCommand create_webui;
  create_webui.TrackerDecisionMode = TrackerDecisionWebUIControls;
  rows.push_back({"create: empty mode is webui_controls", create_empty, create_webui, true, true});
  CreateWorkflowCommand create_gate;
  create_gate.TrackerDecisionMode = TrackerDecisionPostDupeGate;
  CreateWorkflowCommand create_other;
  create_other.TrackerDecisionMode = TrackerDecisionMode("anything");
  rows.push_back({"create: any other mode is post_dupe_gate", create_gate, create_other, true, true});
  rows.push_back({"create: the modes differ", create_webui, create_gate, false, false});
  CreateWorkflowCommand create_path;
  create_path.SourcePath = "/media/Film.2001.mkv";
  CreateWorkflowCommand create_padded;
  create_padded.SourcePath = "  /media/Film.2001.mkv \t";
  rows.push_back({"create: the path is trimmed", create_path, create_padded, true, true});
  CreateWorkflowCommand create_blank;
  create_blank.SourcePath = "   ";
  rows.push_back({"create: a blank path is left out", create_empty, create_blank, true, true});

  auto replace = [](bool patch, std::string lookup) {
    return With<ReplaceFactInstructionsCommand>("w", 1, "", [&](ReplaceFactInstructionsCommand& c) {
      c.Instructions.SourceLookup = lookup;
      if (patch) c.CorrectionPatch = api::ReleaseCorrectionPatch{};
    });
  };
  rows.push_back({"replace: a patch ignores the instructions", replace(true, "https://a.example/"),
                  replace(true, "https://b.example/"), true, true});
  rows.push_back({"replace: without a patch the instructions count", replace(false, "https://a.example/"),
                  replace(false, "https://b.example/"), false, false});

  rows.push_back({"preflight defaults", With<PreflightTrackersCommand>("w", 1, ""),
                  With<PreflightTrackersCommand>("w", 1, "", [](PreflightTrackersCommand& c) {
                    c.DuplicateCheckCount = 1;
                    c.Interaction = api::InteractionInteractive;
                    c.ExecutionMode = api::WorkflowExecutionNormal;
                  }),
                  true, true});
  rows.push_back({"check ordinal 0 is 1", With<CheckDuplicatesCommand>("w", 1, ""),
                  With<CheckDuplicatesCommand>("w", 1, "", [](CheckDuplicatesCommand& c) { c.CheckOrdinal = 1; }), true,
                  true});
  rows.push_back({"project: empty mode is normal", With<ProjectTrackersCommand>("w", 1, ""),
                  With<ProjectTrackersCommand>("w", 1, "",
                                               [](ProjectTrackersCommand& c) { c.ExecutionMode = api::WorkflowExecutionNormal; }),
                  true, true});
  rows.push_back({"execute: interactive is the three-member record", With<ExecuteUploadsCommand>("w", 1, ""),
                  With<ExecuteUploadsCommand>("w", 1, "",
                                              [](ExecuteUploadsCommand& c) { c.Interaction = api::InteractionInteractive; }),
                  true, true});
  rows.push_back({"execute: another interaction counts", With<ExecuteUploadsCommand>("w", 1, ""),
                  With<ExecuteUploadsCommand>("w", 1, "",
                                              [](ExecuteUploadsCommand& c) { c.Interaction = api::InteractionUnattended; }),
                  false, false});

  api::MediaArtifactSetRef media{api::MediaArtifactSetID("media_1"), 3};
  std::vector<api::PublicResourceID> artifacts{api::PublicResourceID("a1")};
  auto del = With<DeleteMediaArtifactsCommand>("w", 1, "", [&](auto& c) {
    c.Media = media;
    c.ArtifactIDs = artifacts;
  });
  auto reorder = With<ReorderMediaArtifactsCommand>("w", 1, "", [&](auto& c) {
    c.Media = media;
    c.ArtifactIDs = artifacts;
  });
  auto remove = With<RemoveHostedImagesCommand>("w", 1, "", [&](auto& c) {
    c.Media = media;
    c.ArtifactIDs = artifacts;
  });
  rows.push_back({"delete and reorder differ only by name", del, reorder, true, false});
  rows.push_back({"reorder and remove differ only by name", reorder, remove, true, false});

  rows.push_back({"an absent tracker list is not an empty one", With<DryRunUploadsCommand>("w", 1, ""),
                  With<DryRunUploadsCommand>("w", 1, "",
                                             [](DryRunUploadsCommand& c) { c.TrackerIDs = std::vector<api::TrackerID>{}; }),
                  false, false});
  rows.push_back({"upload images: retry counts", With<UploadMediaImagesCommand>("w", 1, ""),
                  With<UploadMediaImagesCommand>("w", 1, "", [](UploadMediaImagesCommand& c) { c.Retry = true; }), false,
                  false});
  return rows;
}

TEST(CommandFingerprintTest, Equalities) {
  for (const auto& row : Equalities()) {
    EXPECT_EQ(Fp(row.a) == Fp(row.b), row.same_command) << row.name;
    EXPECT_EQ(Accepted(row.a) == Accepted(row.b), row.same_accepted) << row.name;
  }
}

TEST(CommandFingerprintTest, ComparisonPathIsBounded) {
  SelectHDRComparisonCommand select;
  select.Release = api::ReleaseRef{"/media/Film.2001.mkv", 1};
  select.SourcePath = std::string(32768, 'p');
  EXPECT_TRUE(commandFingerprint(select));
  for (auto change : std::vector<std::function<void(SelectHDRComparisonCommand&)>>{
           [](auto& c) { c.SourcePath.push_back('p'); }, [](auto& c) { c.SourcePath = "  "; },
           [](auto& c) { c.Release.Generation = 0; }, [](auto& c) { c.Release.SourcePath.clear(); }}) {
    SelectHDRComparisonCommand refused = select;
    change(refused);
    auto fp = commandFingerprint(refused);
    ASSERT_FALSE(fp);
    EXPECT_EQ(fp.error().message(), "HDR comparison requires a source and prepared generation");
  }
}

TEST(CommandFingerprintTest, HDRInstructionsAreNormalisedForTheRecordOnly) {
  AnalyzeHDRCommand bad;
  auto fp = commandFingerprint(bad);
  ASSERT_FALSE(fp);
  EXPECT_TRUE(HasPrefix(fp.error().message(), "normalize HDR command: ")) << fp.error().message();
}

TEST(CommandTargetTest, CreateHasNoTargetButAnAcceptedFingerprint) {
  CreateWorkflowCommand create;
  create.WorkflowID = api::WorkflowID("workflow_1");
  auto target = commandTarget(create);
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().message(), "release workflow create command has no existing target");
  EXPECT_TRUE(acceptedCommandFingerprint(create));

  ResolveTrackerPreparationCommand resolve;
  resolve.Action.WorkflowID = api::WorkflowID(" w ");
  resolve.Action.ExpectedRevision = 4;
  resolve.Action.IdempotencyKey = " k ";
  auto inner = commandTarget(resolve);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->WorkflowID, api::WorkflowID(" w "));
  EXPECT_EQ(inner->ExpectedRevision, 4u);
  EXPECT_EQ(inner->IdempotencyKey, " k ");
}

}  // namespace command_fingerprint_test
}  // namespace strev::releaseworkflow
