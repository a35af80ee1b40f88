// The durable record of one composite upload, kept in the workflow State's `Composite` and
// persisted with it, and the normalised feedback answer that the engine applies to it. The
// composite driver and the feedback path give these records their behaviour; the engine's
// core reads only what restart recovery and workflow creation need (Version, RemoveTrackers,
// ActiveOperationID, TerminalReason, StartedRevision, LastCommittedRevision, Intent).
//
// JSON keys are camelCase; members marked "omitted" are left out when empty, false, zero or
// absent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/hdr_request.h"
#include "api/media_artifacts.h"
#include "api/named_types.h"
#include "api/references.h"
#include "api/upload_request.h"
#include "api/workflow.h"
#include "json/fwd.h"

namespace strev::releaseworkflow {

// The format version of sessions created by this build; below it, a session that removed
// trackers is legacy to restart recovery.
inline constexpr int64_t kCompositeUploadSessionVersion = 2;

// Manual images staged for the session (omitted when empty).
struct CompositeUploadManualMedia {
  std::vector<api::MediaAttachment> Attachments;  // "attachments", omitted
  bool Attached = false;                          // "attached", omitted
  friend bool operator==(const CompositeUploadManualMedia&, const CompositeUploadManualMedia&) = default;
};
STREV_JSON_DECLARE(CompositeUploadManualMedia);

// One applied feedback answer.
struct CompositeUploadFeedbackReceipt {
  api::WorkflowFingerprint Fingerprint;
  api::WorkflowRevision Revision = 0;
  uint64_t Sequence = 0;
  friend bool operator==(const CompositeUploadFeedbackReceipt&, const CompositeUploadFeedbackReceipt&) = default;
};
STREV_JSON_DECLARE(CompositeUploadFeedbackReceipt);

struct CompositeUploadSession {
  std::optional<api::HDRComparisonSelection> ComparisonSelection;  // "comparisonSelection", omitted
  int64_t Version = 0;                                             // "version"
  api::WorkflowFingerprint RequestFingerprint;                     // "requestFingerprint"
  api::WorkflowRevision StartedRevision = 0;                       // "startedRevision", omitted
  api::WorkflowIntent Intent;                                      // "intent"
  api::WorkflowGoal Goal;                                          // "goal"
  bool Confirm = false;                                            // "confirm"
  api::ReleaseWorkflowPreparedReleaseMode PreparedRelease;         // "preparedRelease", omitted
  api::ReleaseWorkflowDuplicateDisposition DuplicateDisposition;   // "duplicateDisposition"
  std::vector<api::TrackerID> RemoveTrackers;                      // "removeTrackers", omitted
  std::optional<api::ReleaseWorkflowUploadTrackerProjection> DefaultProjection;  // omitted
  std::optional<int64_t> RequestedScreenshotCount;                               // omitted
  bool RequestedScreenshotCountIsDefault = false;                                // omitted
  CompositeUploadManualMedia ManualMedia;                                        // "manualMedia", omitted
  api::WorkflowOperationID ActiveOperationID;                                    // "activeOperationId", omitted
  api::WorkflowOperationID LastOperationID;                                      // "lastOperationId", omitted
  api::WorkflowRevision LastCommittedRevision = 0;                               // "lastCommittedRevision"
  std::string Cursor;                                                            // "cursor", omitted
  std::optional<api::UploadDryRunResultRef> ApprovedDryRun;                      // omitted
  api::WorkflowFingerprint ApprovedFingerprint;                                  // omitted
  std::vector<api::TrackerID> ApprovedTrackerIDs;                                // "approvedTrackerIds", omitted
  uint64_t FeedbackSequence = 0;                                                 // omitted
  std::map<std::string, CompositeUploadFeedbackReceipt> FeedbackReceipts;        // omitted
  std::string TerminalReason;                                                    // omitted
  std::vector<api::TrackerID> DuplicateAllowUpload;                              // omitted
  friend bool operator==(const CompositeUploadSession&, const CompositeUploadSession&) = default;
};
STREV_JSON_DECLARE(CompositeUploadSession);

// A feedback answer in the normalised form the "apply_composite_upload_feedback" command
// carries. It has no JSON keys of its own: fingerprints encode it under its member names.
struct CompositeUploadFeedbackResponse {
  api::ReleaseWorkflowUploadFeedbackKind Kind;
  std::vector<std::string> SelectedValues;
  bool Confirmed = false;
  bool UseAll = false;
  api::TrackerID TrackerID;
  std::optional<api::ReleaseWorkflowUploadTrackerProjection> Projection;
  std::map<std::string, std::optional<std::string>> Questionnaire;
  api::DupeDecision DuplicateDecision;
  std::vector<api::TrackerID> TrackerIDs;
  std::optional<api::ReleaseWorkflowUploadFacts> Facts;
  std::optional<api::ReleaseWorkflowUploadPreparation> Preparation;
  std::string Reconciliation;
  friend bool operator==(const CompositeUploadFeedbackResponse&, const CompositeUploadFeedbackResponse&) = default;
};
STREV_JSON_DECLARE(CompositeUploadFeedbackResponse);

}  // namespace strev::releaseworkflow
