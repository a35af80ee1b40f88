// The named text types and scalar types of the contracts, declared in one place.
//
// Each named text type is a distinct type whose values are UTF-8 texts (see base/named.h);
// the values each one takes, with their meaning and normalisation, live beside the records
// that use them.
#pragma once

#include <cstdint>

#include "base/named.h"

namespace strev::api {

// Prepared release facts.
STREV_NAMED_TEXT(DiagnosticSeverity);
STREV_NAMED_TEXT(EncodeSettingsStatus);
STREV_NAMED_TEXT(NamingRequirement);
STREV_NAMED_TEXT(NamingStatus);
STREV_NAMED_TEXT(UniqueIDStatus);
STREV_NAMED_TEXT(VideoBitrateStatus);
STREV_NAMED_TEXT(VideoRateControl);
STREV_NAMED_TEXT(ExternalFreshness);
STREV_NAMED_TEXT(CanonicalCategory);
STREV_NAMED_TEXT(FactProvenance);
STREV_NAMED_TEXT(IdentityConflictStatus);
STREV_NAMED_TEXT(IdentityProvenance);
STREV_NAMED_TEXT(IdentityProvider);
STREV_NAMED_TEXT(OverrideState);
STREV_NAMED_TEXT(ProviderAvailabilityStatus);
STREV_NAMED_TEXT(RequirementKind);
STREV_NAMED_TEXT(MediaTrackKind);
STREV_NAMED_TEXT(SubtitleCoverage);
STREV_NAMED_TEXT(TrackAudioOrigin);
STREV_NAMED_TEXT(PreparationIntent);
STREV_NAMED_TEXT(MediaCompatibilityKey);
STREV_NAMED_TEXT(ScreenshotPurpose);
STREV_NAMED_TEXT(EpisodeTitleMode);
STREV_NAMED_TEXT(HDREvidenceOrigin);
STREV_NAMED_TEXT(SourceEntryType);
STREV_NAMED_TEXT(CorrectionField);
STREV_NAMED_TEXT(ReleaseFeature);
STREV_NAMED_TEXT(ReleaseCorrectionUpdateMode);
STREV_NAMED_TEXT(ReleaseNameRole);
STREV_NAMED_TEXT(InputReadinessFieldStatus);
STREV_NAMED_TEXT(MetadataEvidenceStatus);
STREV_NAMED_TEXT(MetadataRequirementField);
STREV_NAMED_TEXT(MetadataRequirementScope);
STREV_NAMED_TEXT(ReadinessStatus);
STREV_NAMED_TEXT(RuleDisposition);
STREV_NAMED_TEXT(DVDMenuDiscovery);
STREV_NAMED_TEXT(ScreenshotTonemapping);
STREV_NAMED_TEXT(SubmissionContentScope);
STREV_NAMED_TEXT(PackageFileKind);

// Workflow header, operations and stages.
STREV_NAMED_TEXT(InteractionMode);
STREV_NAMED_TEXT(WorkflowDisposition);
STREV_NAMED_TEXT(WorkflowExecutionMode);
STREV_NAMED_TEXT(WorkflowGoal);
STREV_NAMED_TEXT(WorkflowStatus);
STREV_NAMED_TEXT(OperationFailureCode);
STREV_NAMED_TEXT(OperationKind);
STREV_NAMED_TEXT(OperationLifecycle);
STREV_NAMED_TEXT(OperationRecovery);
STREV_NAMED_TEXT(RequiredActionKind);
STREV_NAMED_TEXT(RequiredActionStatus);
STREV_NAMED_TEXT(StageStatus);
STREV_NAMED_TEXT(WorkflowEventScope);
STREV_NAMED_TEXT(WorkflowEventSeverity);
STREV_NAMED_TEXT(WorkflowOperationResultKind);
STREV_NAMED_TEXT(ConfigActivationFailureCode);
STREV_NAMED_TEXT(ConfigActivationStatus);
STREV_NAMED_TEXT(ConfigImpact);
STREV_NAMED_TEXT(TrackerBlockReason);
STREV_NAMED_TEXT(TrackerReleaseNameRole);
STREV_NAMED_TEXT(UploadEligibility);
STREV_NAMED_TEXT(TrackerContentFailureCode);
STREV_NAMED_TEXT(TrackerPreflightState);
STREV_NAMED_TEXT(DupeDecision);
STREV_NAMED_TEXT(DupeRelation);
STREV_NAMED_TEXT(MediaArtifactKind);
STREV_NAMED_TEXT(UploadSkipReason);
STREV_NAMED_TEXT(WorkflowEffectStatus);
STREV_NAMED_TEXT(WorkflowExternalEffectKind);
STREV_NAMED_TEXT(ReleaseWorkflowDuplicateDisposition);
STREV_NAMED_TEXT(ReleaseWorkflowPreparedReleaseMode);
STREV_NAMED_TEXT(ReleaseWorkflowUploadMode);
STREV_NAMED_TEXT(Category);
STREV_NAMED_TEXT(MetadataEvidenceOutcome);
STREV_NAMED_TEXT(ReleaseWorkflowUploadFeedbackKind);

// Analysis contracts.
STREV_NAMED_TEXT(HDRAnalysisFormats);
STREV_NAMED_TEXT(HDRExtractionID);
STREV_NAMED_TEXT(HDRPeakSource);
STREV_NAMED_TEXT(HDRAnalysisResultID);
STREV_NAMED_TEXT(HDRCoverage);
STREV_NAMED_TEXT(HDRExtractionState);
STREV_NAMED_TEXT(HDRAnalysisFailureCode);
STREV_NAMED_TEXT(HDRDecodedMode);
STREV_NAMED_TEXT(HDRDecodedState);
STREV_NAMED_TEXT(AudioAnalysisFailureCode);
STREV_NAMED_TEXT(AudioAnalysisResultID);
STREV_NAMED_TEXT(AudioAnalysisSelectionMode);
STREV_NAMED_TEXT(AudioAnalysisVariant);
STREV_NAMED_TEXT(AudioTrackRole);
STREV_NAMED_TEXT(ActiveInputState);
STREV_NAMED_TEXT(HDRArtifactKind);
STREV_NAMED_TEXT(HDRCheckState);
STREV_NAMED_TEXT(HDRFormat);
STREV_NAMED_TEXT(HDRNativeFormat);
STREV_NAMED_TEXT(HDREvidenceStatus);
STREV_NAMED_TEXT(ImageUploadProgressStatus);
STREV_NAMED_TEXT(PreparationProgressPhase);
STREV_NAMED_TEXT(PreparationProgressStatus);

// Fingerprints, revisions and generations.
STREV_NAMED_TEXT(WorkflowFingerprint);
// Revision of a workflow or a snapshot; 0 means none, stored ones are at least 1.
using WorkflowRevision = uint64_t;
// Generation of a prepared source; 0 means none, the first is 1.
using PreparedGeneration = uint64_t;

// Identifiers: opaque texts; validation only requires them not to be blank.
STREV_NAMED_TEXT(WorkflowID);
STREV_NAMED_TEXT(WorkflowOperationID);
STREV_NAMED_TEXT(RequiredActionID);
STREV_NAMED_TEXT(ReleaseFactInstructionSnapshotID);
STREV_NAMED_TEXT(ReleaseSnapshotID);
STREV_NAMED_TEXT(InputReadinessSnapshotID);
STREV_NAMED_TEXT(TrackerCatalogSnapshotID);
STREV_NAMED_TEXT(TrackerRuntimeSnapshotID);
STREV_NAMED_TEXT(TrackerSelectionID);
STREV_NAMED_TEXT(TrackerProjectionInstructionSnapshotID);
STREV_NAMED_TEXT(TrackerReleaseProjectionSetID);
STREV_NAMED_TEXT(TrackerPreflightAssessmentID);
STREV_NAMED_TEXT(DupeAssessmentID);
STREV_NAMED_TEXT(TrackerApprovalSnapshotID);
STREV_NAMED_TEXT(MediaArtifactSetID);
STREV_NAMED_TEXT(DescriptionSetID);
STREV_NAMED_TEXT(UploadDryRunResultID);
STREV_NAMED_TEXT(UploadResultID);
STREV_NAMED_TEXT(UploadPlanID);
// "plan_" followed by 24 lower-case hexadecimal digits.
STREV_NAMED_TEXT(MediaPlanID);
STREV_NAMED_TEXT(WorkflowResourceID);
STREV_NAMED_TEXT(PublicResourceID);
// A tracker's abbreviation in upper case ("BHD", "PTP"); see normalizeTrackerID.
STREV_NAMED_TEXT(TrackerID);

}  // namespace strev::api

// The named texts above, instantiated once in named_types.cpp rather than in every file that
// builds, copies or compares one.
#define STREV_API_NAMED_TEXTS(X) X(DiagnosticSeverity) X(EncodeSettingsStatus) X(NamingRequirement) X(NamingStatus) \
  X(UniqueIDStatus) X(VideoBitrateStatus) X(VideoRateControl) X(ExternalFreshness) X(CanonicalCategory) \
  X(FactProvenance) X(IdentityConflictStatus) X(IdentityProvenance) X(IdentityProvider) X(OverrideState) \
  X(ProviderAvailabilityStatus) X(RequirementKind) X(MediaTrackKind) X(SubtitleCoverage) X(TrackAudioOrigin) \
  X(PreparationIntent) X(MediaCompatibilityKey) X(ScreenshotPurpose) X(EpisodeTitleMode) X(HDREvidenceOrigin) \
  X(SourceEntryType) X(CorrectionField) X(ReleaseFeature) X(ReleaseCorrectionUpdateMode) X(ReleaseNameRole) \
  X(InputReadinessFieldStatus) X(MetadataEvidenceStatus) X(MetadataRequirementField) X(MetadataRequirementScope) \
  X(ReadinessStatus) X(RuleDisposition) X(DVDMenuDiscovery) X(ScreenshotTonemapping) X(SubmissionContentScope) \
  X(PackageFileKind) X(InteractionMode) X(WorkflowDisposition) X(WorkflowExecutionMode) X(WorkflowGoal) \
  X(WorkflowStatus) X(OperationFailureCode) X(OperationKind) X(OperationLifecycle) X(OperationRecovery) \
  X(RequiredActionKind) X(RequiredActionStatus) X(StageStatus) X(WorkflowEventScope) X(WorkflowEventSeverity) \
  X(WorkflowOperationResultKind) X(ConfigActivationFailureCode) X(ConfigActivationStatus) X(ConfigImpact) \
  X(TrackerBlockReason) X(TrackerReleaseNameRole) X(UploadEligibility) X(TrackerContentFailureCode) \
  X(TrackerPreflightState) X(DupeDecision) X(DupeRelation) X(MediaArtifactKind) X(UploadSkipReason) \
  X(WorkflowEffectStatus) X(WorkflowExternalEffectKind) X(ReleaseWorkflowDuplicateDisposition) \
  X(ReleaseWorkflowPreparedReleaseMode) X(ReleaseWorkflowUploadMode) X(Category) X(MetadataEvidenceOutcome) \
  X(ReleaseWorkflowUploadFeedbackKind) X(HDRAnalysisFormats) X(HDRExtractionID) X(HDRPeakSource) \
  X(HDRAnalysisResultID) X(HDRCoverage) X(HDRExtractionState) X(HDRAnalysisFailureCode) X(HDRDecodedMode) \
  X(HDRDecodedState) X(AudioAnalysisFailureCode) X(AudioAnalysisResultID) X(AudioAnalysisSelectionMode) \
  X(AudioAnalysisVariant) X(AudioTrackRole) X(ActiveInputState) X(HDRArtifactKind) X(HDRCheckState) X(HDRFormat) \
  X(HDRNativeFormat) X(HDREvidenceStatus) X(ImageUploadProgressStatus) X(PreparationProgressPhase) \
  X(PreparationProgressStatus) X(WorkflowFingerprint) X(WorkflowID) X(WorkflowOperationID) X(RequiredActionID) \
  X(ReleaseFactInstructionSnapshotID) X(ReleaseSnapshotID) X(InputReadinessSnapshotID) X(TrackerCatalogSnapshotID) \
  X(TrackerRuntimeSnapshotID) X(TrackerSelectionID) X(TrackerProjectionInstructionSnapshotID) \
  X(TrackerReleaseProjectionSetID) X(TrackerPreflightAssessmentID) X(DupeAssessmentID) X(TrackerApprovalSnapshotID) \
  X(MediaArtifactSetID) X(DescriptionSetID) X(UploadDryRunResultID) X(UploadResultID) X(UploadPlanID) X(MediaPlanID) \
  X(WorkflowResourceID) X(PublicResourceID) X(TrackerID)
#define STREV_API_EXTERN_NAMED_TEXT(Name) extern template class ::strev::NamedText<::strev::api::Name##Tag>;
STREV_API_NAMED_TEXTS(STREV_API_EXTERN_NAMED_TEXT)
#undef STREV_API_EXTERN_NAMED_TEXT
