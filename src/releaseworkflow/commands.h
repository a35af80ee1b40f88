// The catalogue of workflow commands: 35 commands that callers submit and two engine-internal
// mutations (RefreshPersistedMediaStatusCommand, ApplyCompositeUploadFeedbackCommand).
//
// Every command is a plain value record naming the workflow it targets, the revision the
// caller saw, its own arguments and an idempotency key (members a row calls "ahead" come
// before WorkflowID). Each type carries its command name, and each user command its
// operation kind: "unknown" for a synchronous command, else the kind of durable operation
// it runs as. commandFingerprint() is the WorkflowFingerprint of a record of exactly the
// arguments listed for the type (never WorkflowID or IdempotencyKey, and ExpectedRevision
// only where listed), after the type's normalisations; see command_fingerprints.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "api/commands.h"
#include "api/corrections.h"
#include "api/descriptions.h"
#include "api/dupes.h"
#include "api/hdr_request.h"
#include "api/media_artifacts.h"
#include "api/named_types.h"
#include "api/operation.h"
#include "api/patch.h"
#include "api/preflight.h"
#include "api/preparation_input.h"
#include "api/references.h"
#include "api/snapshots.h"
#include "base/result.h"
#include "releaseworkflow/composite_session.h"
#include "releaseworkflow/state.h"
#include "releaseworkflow/state_records.h"

namespace strev::releaseworkflow {

// Answers to tracker input questions: tracker, question key, answer (null clears one).
using TrackerInputAnswerMap = std::map<api::TrackerID, std::map<std::string, std::optional<std::string>>>;
// A tracker list whose absence (null) and emptiness ([]) fingerprint differently.
using TrackerIDList = std::optional<std::vector<api::TrackerID>>;

// Opens a new workflow for a source.
struct CreateWorkflowCommand {
  static constexpr std::string_view kName = "create";
  api::WorkflowID WorkflowID;  // empty: the engine makes one
  std::string SourcePath;
  std::optional<api::PrepareInput> PreparationInput;
  api::ReleaseFactInstructions Instructions;
  std::string IdempotencyKey;  // the creation key
  api::WorkflowFingerprint RequestFingerprint;
  releaseworkflow::TrackerDecisionMode TrackerDecisionMode;
  std::optional<CompositeUploadSession> Composite;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Replaces the release's fact instructions, or applies a correction patch.
struct ReplaceFactInstructionsCommand {
  static constexpr std::string_view kName = "replace_fact_instructions";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::ReleaseFactInstructions Instructions;
  std::optional<api::ReleaseCorrectionPatch> CorrectionPatch;
  std::string SourcePath;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Prepares the release from its input.
struct PrepareReleaseCommand {
  static constexpr std::string_view kName = "prepare_release";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::PrepareInput Input;
  TrackerIDList TrackerIDs;
  TrackerInputAnswerMap TrackerInputAnswers;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindPreparation; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Prepares again from a new input.
struct ResetReleaseCommand {
  static constexpr std::string_view kName = "reset_release";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::PrepareInput Input;
  TrackerIDList TrackerIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindPreparation; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Puts one retained Blu-ray catalogue candidate into the fact instructions and prepares again.
struct SelectBlurayCandidateCommand {
  static constexpr std::string_view kName = "select_bluray_candidate";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  std::string ReleaseID;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindPreparation; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Evaluates the input against the trackers' input requirements with the user's answers.
struct EvaluateInputReadinessCommand {
  static constexpr std::string_view kName = "evaluate_input_readiness";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  TrackerIDList TrackerIDs;
  TrackerInputAnswerMap TrackerInputAnswers;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindPreparation; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Projects the release onto the selected trackers.
struct ProjectTrackersCommand {
  static constexpr std::string_view kName = "project_trackers";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  TrackerIDList TrackerIDs;
  std::map<api::TrackerID, api::TrackerProjectionInstructions> Instructions;
  api::WorkflowExecutionMode ExecutionMode;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindDuplicateCheck; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Preflights the projected trackers; also carries the run's duplicate-check options.
struct PreflightTrackersCommand {
  static constexpr std::string_view kName = "preflight_trackers";
  bool SkipRemoteDuplicates = false;
  uint8_t DuplicateCheckCount = 0;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::WorkflowFingerprint InputFingerprint;
  api::InteractionMode Interaction;
  api::WorkflowExecutionMode ExecutionMode;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindDuplicateCheck; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Runs or repeats the duplicate check.
struct CheckDuplicatesCommand {
  static constexpr std::string_view kName = "check_duplicates";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  bool SkipRemote = false;
  uint8_t CheckOrdinal = 0;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindDuplicateCheck; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Approves the trackers that continue through preparation and upload.
struct ApproveTrackersCommand {
  static constexpr std::string_view kName = "approve_trackers";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::TrackerApproval Approval;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Records the user's per-tracker duplicate decisions.
struct DecideDuplicatesCommand {
  static constexpr std::string_view kName = "decide_duplicates";
  std::map<api::TrackerID, api::DupeAssessmentID> StaffTokenConfirmations;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  std::map<api::TrackerID, api::DupeDecision> Decisions;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Engine-internal: re-evaluates the readiness of the persisted media.
struct RefreshPersistedMediaStatusCommand {
  static constexpr std::string_view kName = "refresh_persisted_media_status";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::string IdempotencyKey;
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Switches the workflow's audio analysis on or off.
struct SetAudioAnalysisEnabledCommand {
  static constexpr std::string_view kName = "set_audio_analysis_enabled";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  bool Enabled = false;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Runs the audio analysis.
struct AnalyzeAudioCommand {
  static constexpr std::string_view kName = "analyze_audio";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::AudioAnalysisInstructions Instructions;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindAnalyzeAudio; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Captures screenshots and DVD menus.
struct CaptureMediaCommand {
  static constexpr std::string_view kName = "capture_media";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaCaptureInstructions Instructions;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindMedia; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Selects or deselects screenshots and hosted images as final.
struct SetMediaSelectionCommand {
  static constexpr std::string_view kName = "set_media_selection";
  // Set only inside the engine.
  bool PreserveAutomaticScreenshotSelection = false;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::vector<api::PublicResourceID> ArtifactIDs;
  bool Selected = false;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Deletes screenshot or hosted-image artifacts from the media set.
struct DeleteMediaArtifactsCommand {
  static constexpr std::string_view kName = "delete_media_artifacts";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::vector<api::PublicResourceID> ArtifactIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Puts media artifacts in a new order.
struct ReorderMediaArtifactsCommand {
  static constexpr std::string_view kName = "reorder_media_artifacts";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::vector<api::PublicResourceID> ArtifactIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Attaches staged media resources as screenshots.
struct AttachMediaArtifactsCommand {
  static constexpr std::string_view kName = "attach_media_artifacts";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  std::optional<api::MediaArtifactSetRef> Media;
  std::vector<api::MediaAttachment> Attachments;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Uploads the selected final images to image hosts, or retries that.
struct UploadMediaImagesCommand {
  static constexpr std::string_view kName = "upload_media_images";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::vector<api::PublicResourceID> ArtifactIDs;
  std::string Host;
  std::optional<std::string> PreferredHost;
  bool Retry = false;
  bool SkipUpload = false;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindImageHosting; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Removes hosted images of media artifacts.
struct RemoveHostedImagesCommand {
  static constexpr std::string_view kName = "remove_hosted_images";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::MediaArtifactSetRef Media;
  std::vector<api::PublicResourceID> ArtifactIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Generates the tracker descriptions.
struct GenerateDescriptionsCommand {
  static constexpr std::string_view kName = "generate_descriptions";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::DescriptionInstructions Instructions;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindDescription; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Saves the user's own description source for one description group.
struct SaveDescriptionOverrideCommand {
  static constexpr std::string_view kName = "save_description_override";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::DescriptionSetRef Descriptions;
  std::string GroupKey;
  std::string Source;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Drops a description override.
struct ResetDescriptionOverrideCommand {
  static constexpr std::string_view kName = "reset_description_override";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::DescriptionSetRef Descriptions;
  std::string GroupKey;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Builds the exact upload plan for review without submitting it.
struct DryRunUploadsCommand {
  static constexpr std::string_view kName = "dry_run_uploads";
  bool ReviewOnly = false;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  bool NoSeed = false;
  TrackerIDList TrackerIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUploadDryRun; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Submits the uploads.
struct ExecuteUploadsCommand {
  static constexpr std::string_view kName = "execute_uploads";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  bool NoSeed = false;
  TrackerIDList TrackerIDs;
  api::InteractionMode Interaction;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUploadExecute; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Submits again to the trackers that failed in an earlier upload result.
struct RetryFailedUploadsCommand {
  static constexpr std::string_view kName = "retry_failed_uploads";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::FailedTrackerRetryRef Retry;
  bool NoSeed = false;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUploadExecute; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Retries the torrent-client injections of an upload result without submitting again.
struct RetryClientInjectionsCommand {
  static constexpr std::string_view kName = "retry_client_injections";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::ClientInjectionRetryRef Retry;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindClientInjection; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Cancels the workflow.
struct CancelWorkflowCommand {
  static constexpr std::string_view kName = "cancel_workflow";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  std::string Reason;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Marks the projections of the given trackers stale.
struct InvalidateTrackersCommand {
  static constexpr std::string_view kName = "invalidate_trackers";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  TrackerIDList TrackerIDs;
  std::string Reason;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Answers a required action.
struct ResolveActionCommand {
  static constexpr std::string_view kName = "resolve_action";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::RequiredActionAnswer Answer;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Answers a "resolve_tracker_preparation" action; runs as an operation. Its target and
// arguments are those of the inner command.
struct ResolveTrackerPreparationCommand {
  static constexpr std::string_view kName = "resolve_tracker_preparation";
  ResolveActionCommand Action;
  api::OperationKind operationKind() const { return api::OperationKindUploadDryRun; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Chooses the comparison source for the HDR analysis.
struct SelectHDRComparisonCommand {
  static constexpr std::string_view kName = "select_hdr_comparison";
  bool ForComposite = false;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::ReleaseRef Release;
  std::string SourcePath;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  // Refused with "HDR comparison requires a source and prepared generation" unless the
  // release names a source path and a generation and SourcePath is not blank and at most
  // 32,768 bytes long.
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Runs the HDR analysis.
struct AnalyzeHDRCommand {
  static constexpr std::string_view kName = "analyze_hdr";
  std::optional<HDRComparisonSource> Comparison;
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::HDRAnalysisInstructions Instructions;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindAnalyzeHDR; }
  // Records the normalised instructions ("normalize HDR command: ..." when they do not
  // normalise); the command itself is not changed.
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Switches the HDR images in the descriptions on or off.
struct SetHDRAnalysisEnabledCommand {
  static constexpr std::string_view kName = "set_hdr_analysis_enabled";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  bool Enabled = false;
  std::vector<api::PublicResourceID> ArtifactIDs;
  std::string IdempotencyKey;
  api::OperationKind operationKind() const { return api::OperationKindUnknown; }
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Runs the whole upload road as one operation.
struct CompositeUploadCommand {
  static constexpr std::string_view kName = "composite_upload";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::WorkflowFingerprint SessionFingerprint;
  api::WorkflowGoal Goal;
  std::string IdempotencyKey;
  // "upload_dry_run" for goal "dry_run", "upload_execute" for "uploaded", else "unknown".
  api::OperationKind operationKind() const;
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

// Engine-internal: applies the user's feedback to a waiting composite upload.
struct ApplyCompositeUploadFeedbackCommand {
  static constexpr std::string_view kName = "apply_composite_upload_feedback";
  api::WorkflowID WorkflowID;
  api::WorkflowRevision ExpectedRevision = 0;
  api::RequiredActionID ActionID;
  CompositeUploadFeedbackResponse Response;
  std::string IdempotencyKey;
  Result<api::WorkflowFingerprint> commandFingerprint() const;
};

}  // namespace strev::releaseworkflow
