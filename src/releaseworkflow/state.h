// State: the persisted aggregate of one release workflow.
//
// It holds the public header (api::ReleaseWorkflow) plus every stage snapshot the workflow
// produced, keyed by snapshot id, the inputs and decisions that drove them, the legacy
// statuses of its operations and the idempotency receipts of its committed commands. One
// command at a time loads it under the workflow's command lock, changes it in memory and
// saves it under the revision it was loaded with; the persistence adapter stores it as one
// JSON document (the members below, in this order, under their own names). Three members
// are left out when empty (ModifiedReleaseDecision, SourcePath, InputReview); every other
// absent optional or list is written as null. The 22 snapshot maps are present after
// creation and after every load (NormalizeState). DescriptionReuse and EffectResolution are
// never part of the JSON: they travel beside it with the one save of the command that set
// them, so a loaded State never carries them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/audio_analysis.h"
#include "api/corrections.h"
#include "api/descriptions.h"
#include "api/dry_run.h"
#include "api/dupes.h"
#include "api/hdr_result.h"
#include "api/media_artifacts.h"
#include "api/operation.h"
#include "api/preflight.h"
#include "api/preparation_input.h"
#include "api/projection.h"
#include "api/readiness.h"
#include "api/snapshots.h"
#include "api/upload_result.h"
#include "api/workflow.h"
#include "api/workflow_repository.h"
#include "base/named.h"
#include "base/result.h"
#include "json/fwd.h"
#include "releaseworkflow/composite_session.h"
#include "releaseworkflow/state_records.h"

namespace strev::releaseworkflow {

// Who makes the tracker decisions of a workflow: the front end's controls, or the engine
// behind the duplicate gate.
STREV_NAMED_TEXT(TrackerDecisionMode);
inline const TrackerDecisionMode TrackerDecisionWebUIControls{"webui_controls"};
inline const TrackerDecisionMode TrackerDecisionPostDupeGate{"post_dupe_gate"};

// Empty or "webui_controls" gives "webui_controls"; any other value "post_dupe_gate".
TrackerDecisionMode NormalizeTrackerDecisionMode(const TrackerDecisionMode& mode);

// What a committed synchronous command left behind: its accepted fingerprint and the result
// it returned, so that a repeat is answered without applying it again.
struct CommandReceipt {
  api::WorkflowFingerprint Fingerprint;
  api::ReleaseWorkflowCurrent Result;
  friend bool operator==(const CommandReceipt&, const CommandReceipt&) = default;
};
STREV_JSON_DECLARE(CommandReceipt);

struct State {
  std::optional<releaseworkflow::ModifiedReleaseDecision> ModifiedReleaseDecision;
  // Every access must name this owner; trimmed.
  std::string OwnerID;
  // Not serialised: a reusable description prepared by the command being committed.
  std::optional<api::ReusableDescriptionRecord> DescriptionReuse;
  // Not serialised: how the command being committed resolved effects whose outcome was unknown.
  std::optional<api::ReleaseWorkflowEffectResolution> EffectResolution;
  // Trimmed.
  std::string SourcePath;
  // The epoch of the process that created the workflow or last repaired it after a restart.
  std::string ProcessEpoch;
  releaseworkflow::TrackerDecisionMode TrackerDecisionMode;
  api::ReleaseWorkflow Workflow;
  std::optional<api::ReleaseCorrectionsSnapshot> Corrections;
  std::optional<api::CorrectionConfirmation> PendingCorrectionConfirmation;
  std::optional<api::PrepareInput> PreparationInput;
  std::optional<std::vector<api::TrackerID>> TrackerScope;
  std::optional<InputReviewReferences> InputReview;
  api::MetadataRequirementSet PreparationDemand;
  std::map<api::TrackerID, std::map<std::string, std::optional<std::string>>> TrackerInputAnswers;
  std::map<api::ReleaseFactInstructionSnapshotID, api::ReleaseFactInstructionSnapshot> FactInstructions;
  std::map<api::ReleaseSnapshotID, api::ReleaseSnapshot> Releases;
  std::map<api::InputReadinessSnapshotID, api::InputReadinessSnapshot> InputReadiness;
  std::map<api::TrackerCatalogSnapshotID, api::TrackerCatalogSnapshot> Catalogs;
  std::map<api::TrackerRuntimeSnapshotID, api::TrackerRuntimeSnapshot> Runtimes;
  std::map<api::TrackerSelectionID, api::TrackerSelection> Selections;
  std::map<api::TrackerProjectionInstructionSnapshotID, api::TrackerProjectionInstructionSnapshot>
      ProjectionInstructions;
  std::map<api::TrackerReleaseProjectionSetID, api::TrackerReleaseProjectionSet> Projections;
  std::map<api::TrackerPreflightAssessmentID, api::TrackerPreflightAssessment> Preflights;
  std::map<api::DupeAssessmentID, api::DupeAssessment> Dupes;
  std::optional<releaseworkflow::PendingDuplicateReuse> PendingDuplicateReuse;
  std::map<api::TrackerApprovalSnapshotID, api::TrackerApprovalSnapshot> TrackerApprovals;
  std::map<api::MediaArtifactSetID, api::MediaArtifactSet> Media;
  std::map<api::HDRAnalysisResultID, api::HDRAnalysisResult> HDRAnalyses;
  std::map<api::HDRExtractionID, HDRExtractionRecord> HDRExtractions;
  std::map<std::string, HDRMeasurementRecord> HDRMeasurements;
  std::optional<PendingHDRRequest> HDRPendingRequest;
  std::optional<api::HDRAnalysisRef> PendingHDRAnalysis;
  api::WorkflowID PendingHDRAnalysisWorkflowID;
  std::map<api::AudioAnalysisResultID, api::AudioAnalysisResult> AudioAnalyses;
  std::optional<api::AudioAnalysisRef> PendingAudioAnalysis;
  api::WorkflowID PendingAudioAnalysisWorkflowID;
  std::map<api::DescriptionSetID, api::DescriptionSet> Descriptions;
  std::map<api::UploadDryRunResultID, api::UploadDryRunResult> DryRuns;
  std::map<api::UploadResultID, api::UploadResult> UploadResults;
  // The last known status of each legacy operation of the workflow.
  std::map<api::WorkflowOperationID, api::WorkflowOperationStatus> Operations;
  // Keyed by command name, a NUL byte, then the trimmed idempotency key or, without one, the
  // command's accepted fingerprint. Added with the commit they record, never removed.
  std::map<std::string, CommandReceipt> Receipts;
  std::optional<CompositeUploadSession> Composite;
  friend bool operator==(const State&, const State&) = default;
};
STREV_JSON_DECLARE(State);

// The reference a stage's record keeps to a prepared release: its source and generation.
api::ReleaseRef releaseRefOf(const api::ReleaseSnapshot& release);
// The reference of the release snapshot the header names; empty when there is none.
api::ReleaseRef currentReleaseRef(const State& state);

// The repairs every load applies: the tracker decision mode normalised ("post_dupe_gate" for
// an empty mode beside a composite session), "approve_upload" actions dropped, a "blocked"
// workflow with no open action and no failure made "active". Absent maps cannot occur here:
// they decode as empty maps.
void NormalizeState(State& state);

// A deep copy through the JSON form; DescriptionReuse and EffectResolution come back empty.
// Failures: "clone workflow state: marshal: ...", "clone workflow state: unmarshal: ...".
Result<State> CloneState(const State& state);

// The deep copy of a command result that every caller receives, made by cloning a state
// that holds it as a receipt ("clone workflow command result: ...").
Result<api::ReleaseWorkflowCurrent> CloneCommandResult(const api::ReleaseWorkflowCurrent& result);

}  // namespace strev::releaseworkflow
