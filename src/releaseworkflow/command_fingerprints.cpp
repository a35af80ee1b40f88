// The fingerprint record of every command type: exactly the members listed for the type, in
// this order and under these names, after the type's normalisations.
#include "base/crypto.h"
#include "base/strings.h"
#include "json/codec.h"
#include "json/writer.h"
#include "releaseworkflow/command.h"
#include "releaseworkflow/internal/fingerprint_record.h"

namespace strev::releaseworkflow {

namespace {

constexpr size_t kMaxComparisonPathBytes = 32768;

uint8_t atLeastOne(uint8_t value) { return value == 0 ? 1 : value; }

api::InteractionMode interactionOrDefault(const api::InteractionMode& mode) {
  return mode.empty() ? api::InteractionInteractive : mode;
}

}  // namespace

Result<api::WorkflowFingerprint> CreateWorkflowCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  if (std::string path(TrimSpace(SourcePath)); !path.empty()) record.Add("SourcePath", path);
  if (PreparationInput) record.Add("PreparationInput", *PreparationInput);
  record.Add("Instructions", Instructions);
  record.Add("RequestFingerprint", RequestFingerprint);
  record.Add("TrackerDecisionMode", NormalizeTrackerDecisionMode(TrackerDecisionMode));
  return record.Finish();
}

Result<api::WorkflowFingerprint> ReplaceFactInstructionsCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  // A correction patch replaces the instructions as the command's argument.
  if (!CorrectionPatch) record.Add("Instructions", Instructions);
  record.Add("CorrectionPatch", CorrectionPatch);
  record.Add("SourcePath", SourcePath);
  return record.Finish();
}

Result<api::WorkflowFingerprint> PrepareReleaseCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("Input", Input).Add("TrackerIDs", TrackerIDs).Finish();
}

Result<api::WorkflowFingerprint> ResetReleaseCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("Input", Input).Add("TrackerIDs", TrackerIDs).Finish();
}

Result<api::WorkflowFingerprint> SelectBlurayCandidateCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("ExpectedRevision", ExpectedRevision).Add("ReleaseID", ReleaseID).Finish();
}

Result<api::WorkflowFingerprint> EvaluateInputReadinessCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("TrackerIDs", TrackerIDs)
      .Add("TrackerInputAnswers", TrackerInputAnswers)
      .Finish();
}

Result<api::WorkflowFingerprint> ProjectTrackersCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("TrackerIDs", TrackerIDs)
      .Add("Instructions", Instructions)
      .Add("ExecutionMode", api::NormalizeWorkflowExecutionMode(ExecutionMode))
      .Finish();
}

Result<api::WorkflowFingerprint> PreflightTrackersCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("SkipRemoteDuplicates", SkipRemoteDuplicates)
      .Add("DuplicateCheckCount", atLeastOne(DuplicateCheckCount))
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("InputFingerprint", InputFingerprint)
      .Add("Interaction", interactionOrDefault(Interaction))
      .Add("ExecutionMode", api::NormalizeWorkflowExecutionMode(ExecutionMode))
      .Finish();
}

Result<api::WorkflowFingerprint> CheckDuplicatesCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("SkipRemote", SkipRemote)
      .Add("CheckOrdinal", atLeastOne(CheckOrdinal))
      .Finish();
}

Result<api::WorkflowFingerprint> ApproveTrackersCommand::commandFingerprint() const {
  return canonicalCommandFingerprint(Approval);
}

Result<api::WorkflowFingerprint> DecideDuplicatesCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  record.Add("ExpectedRevision", ExpectedRevision).Add("Decisions", Decisions);
  if (!StaffTokenConfirmations.empty()) record.Add("StaffTokenConfirmations", StaffTokenConfirmations);
  return record.Finish();
}

Result<api::WorkflowFingerprint> RefreshPersistedMediaStatusCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("ExpectedRevision", ExpectedRevision).Add("Media", Media).Finish();
}

Result<api::WorkflowFingerprint> SetAudioAnalysisEnabledCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("ExpectedRevision", ExpectedRevision).Add("Enabled", Enabled).Finish();
}

Result<api::WorkflowFingerprint> AnalyzeAudioCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Instructions", Instructions)
      .Finish();
}

Result<api::WorkflowFingerprint> CaptureMediaCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Instructions", Instructions)
      .Finish();
}

Result<api::WorkflowFingerprint> SetMediaSelectionCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  record.Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("ArtifactIDs", ArtifactIDs)
      .Add("Selected", Selected);
  if (PreserveAutomaticScreenshotSelection) {
    record.Add("PreserveAutomaticScreenshotSelection", PreserveAutomaticScreenshotSelection);
  }
  return record.Finish();
}

Result<api::WorkflowFingerprint> DeleteMediaArtifactsCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("ArtifactIDs", ArtifactIDs)
      .Finish();
}

Result<api::WorkflowFingerprint> ReorderMediaArtifactsCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("ArtifactIDs", ArtifactIDs)
      .Finish();
}

Result<api::WorkflowFingerprint> AttachMediaArtifactsCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("Attachments", Attachments)
      .Finish();
}

Result<api::WorkflowFingerprint> UploadMediaImagesCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  record.Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("ArtifactIDs", ArtifactIDs)
      .Add("Host", Host)
      .Add("Retry", Retry);
  if (SkipUpload) record.Add("SkipUpload", SkipUpload);
  if (PreferredHost) record.Add("PreferredHost", *PreferredHost);
  return record.Finish();
}

Result<api::WorkflowFingerprint> RemoveHostedImagesCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Media", Media)
      .Add("ArtifactIDs", ArtifactIDs)
      .Finish();
}

Result<api::WorkflowFingerprint> GenerateDescriptionsCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Instructions", Instructions)
      .Finish();
}

Result<api::WorkflowFingerprint> SaveDescriptionOverrideCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Descriptions", Descriptions)
      .Add("GroupKey", GroupKey)
      .Add("Source", Source)
      .Finish();
}

Result<api::WorkflowFingerprint> ResetDescriptionOverrideCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Descriptions", Descriptions)
      .Add("GroupKey", GroupKey)
      .Finish();
}

Result<api::WorkflowFingerprint> DryRunUploadsCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  record.Add("ExpectedRevision", ExpectedRevision).Add("NoSeed", NoSeed).Add("TrackerIDs", TrackerIDs);
  if (ReviewOnly) record.Add("ReviewOnly", ReviewOnly);
  return record.Finish();
}

Result<api::WorkflowFingerprint> ExecuteUploadsCommand::commandFingerprint() const {
  internal::FingerprintRecord record;
  record.Add("ExpectedRevision", ExpectedRevision).Add("NoSeed", NoSeed).Add("TrackerIDs", TrackerIDs);
  // An interactive run keeps the three-member record of runs that named no interaction.
  if (!Interaction.empty() && Interaction != api::InteractionInteractive) record.Add("Interaction", Interaction);
  return record.Finish();
}

Result<api::WorkflowFingerprint> RetryFailedUploadsCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Retry", Retry)
      .Add("NoSeed", NoSeed)
      .Finish();
}

Result<api::WorkflowFingerprint> RetryClientInjectionsCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("ExpectedRevision", ExpectedRevision).Add("Retry", Retry).Finish();
}

Result<api::WorkflowFingerprint> CancelWorkflowCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("Reason", Reason).Finish();
}

Result<api::WorkflowFingerprint> InvalidateTrackersCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("TrackerIDs", TrackerIDs).Add("Reason", Reason).Finish();
}

Result<api::WorkflowFingerprint> ResolveActionCommand::commandFingerprint() const {
  return canonicalCommandFingerprint(Answer);
}

Result<api::WorkflowFingerprint> ResolveTrackerPreparationCommand::commandFingerprint() const {
  return Action.commandFingerprint();
}

Result<api::WorkflowFingerprint> SelectHDRComparisonCommand::commandFingerprint() const {
  if (Release.SourcePath.empty() || Release.Generation == 0 || IsBlank(SourcePath) ||
      SourcePath.size() > kMaxComparisonPathBytes) {
    return Error::New("HDR comparison requires a source and prepared generation");
  }
  return internal::FingerprintRecord()
      .Add("Revision", ExpectedRevision)
      .Add("Release", Release)
      .Add("Path", SourcePath)
      .Add("ForComposite", ForComposite)
      .Finish();
}

Result<api::WorkflowFingerprint> AnalyzeHDRCommand::commandFingerprint() const {
  auto normalized = Instructions.Normalize();
  if (!normalized) return Wrap(normalized.error(), "normalize HDR command");
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Instructions", *normalized)
      .Finish();
}

Result<api::WorkflowFingerprint> SetHDRAnalysisEnabledCommand::commandFingerprint() const {
  return internal::FingerprintRecord()
      .Add("ExpectedRevision", ExpectedRevision)
      .Add("Enabled", Enabled)
      .Add("ArtifactIDs", ArtifactIDs)
      .Finish();
}

api::OperationKind CompositeUploadCommand::operationKind() const {
  if (Goal == api::WorkflowGoalDryRun) return api::OperationKindUploadDryRun;
  if (Goal == api::WorkflowGoalUploaded) return api::OperationKindUploadExecute;
  return api::OperationKindUnknown;
}

Result<api::WorkflowFingerprint> CompositeUploadCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("SessionFingerprint", SessionFingerprint).Add("Goal", Goal).Finish();
}

Result<api::WorkflowFingerprint> ApplyCompositeUploadFeedbackCommand::commandFingerprint() const {
  return internal::FingerprintRecord().Add("ActionID", ActionID).Add("Response", Response).Finish();
}

}  // namespace strev::releaseworkflow
