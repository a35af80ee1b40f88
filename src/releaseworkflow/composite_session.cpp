#include "releaseworkflow/composite_session.h"

#include "json/record.h"

namespace strev::releaseworkflow {

STREV_JSON_RECORD(CompositeUploadManualMedia,
                  STREV_JSON_FIELD(Attachments, "attachments", json::kOmitEmpty),
                  STREV_JSON_FIELD(Attached, "attached", json::kOmitEmpty))

STREV_JSON_RECORD(CompositeUploadFeedbackReceipt,
                  STREV_JSON_FIELD(Fingerprint, "fingerprint"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(Sequence, "sequence"))

STREV_JSON_RECORD(CompositeUploadSession,
                  STREV_JSON_FIELD(ComparisonSelection, "comparisonSelection", json::kOmitEmpty),
                  STREV_JSON_FIELD(Version, "version"),
                  STREV_JSON_FIELD(RequestFingerprint, "requestFingerprint"),
                  STREV_JSON_FIELD(StartedRevision, "startedRevision", json::kOmitEmpty),
                  STREV_JSON_FIELD(Intent, "intent"),
                  STREV_JSON_FIELD(Goal, "goal"),
                  STREV_JSON_FIELD(Confirm, "confirm"),
                  STREV_JSON_FIELD(PreparedRelease, "preparedRelease", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateDisposition, "duplicateDisposition"),
                  STREV_JSON_FIELD(RemoveTrackers, "removeTrackers", json::kOmitEmpty),
                  STREV_JSON_FIELD(DefaultProjection, "defaultProjection", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequestedScreenshotCount, "requestedScreenshotCount", json::kOmitEmpty),
                  STREV_JSON_FIELD(RequestedScreenshotCountIsDefault, "requestedScreenshotCountIsDefault",
                                   json::kOmitEmpty),
                  STREV_JSON_FIELD(ManualMedia, "manualMedia", json::kOmitZero),
                  STREV_JSON_FIELD(ActiveOperationID, "activeOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(LastOperationID, "lastOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(LastCommittedRevision, "lastCommittedRevision"),
                  STREV_JSON_FIELD(Cursor, "cursor", json::kOmitEmpty),
                  STREV_JSON_FIELD(ApprovedDryRun, "approvedDryRun", json::kOmitEmpty),
                  STREV_JSON_FIELD(ApprovedFingerprint, "approvedFingerprint", json::kOmitEmpty),
                  STREV_JSON_FIELD(ApprovedTrackerIDs, "approvedTrackerIds", json::kOmitEmpty),
                  STREV_JSON_FIELD(FeedbackSequence, "feedbackSequence", json::kOmitEmpty),
                  STREV_JSON_FIELD(FeedbackReceipts, "feedbackReceipts", json::kOmitEmpty),
                  STREV_JSON_FIELD(TerminalReason, "terminalReason", json::kOmitEmpty),
                  STREV_JSON_FIELD(DuplicateAllowUpload, "duplicateAllowUpload", json::kOmitEmpty))

STREV_JSON_RECORD(CompositeUploadFeedbackResponse,
                  STREV_JSON_FIELD(Kind, "Kind"),
                  STREV_JSON_FIELD(SelectedValues, "SelectedValues"),
                  STREV_JSON_FIELD(Confirmed, "Confirmed"),
                  STREV_JSON_FIELD(UseAll, "UseAll"),
                  STREV_JSON_FIELD(TrackerID, "TrackerID"),
                  STREV_JSON_FIELD(Projection, "Projection"),
                  STREV_JSON_FIELD(Questionnaire, "Questionnaire"),
                  STREV_JSON_FIELD(DuplicateDecision, "DuplicateDecision"),
                  STREV_JSON_FIELD(TrackerIDs, "TrackerIDs"),
                  STREV_JSON_FIELD(Facts, "Facts"),
                  STREV_JSON_FIELD(Preparation, "Preparation"),
                  STREV_JSON_FIELD(Reconciliation, "Reconciliation"))

}  // namespace strev::releaseworkflow
