#include "api/upload_result.h"

#include <algorithm>
#include <set>

#include "api/fingerprint.h"
#include "api/operation.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(UploadTrackerResult,
                  STREV_JSON_FIELD(SubmissionReceiptID, "submissionReceiptId", json::kOmitEmpty),
                  STREV_JSON_FIELD(SubmissionOperationID, "submissionOperationId", json::kOmitEmpty),
                  STREV_JSON_FIELD(TrackerID, "trackerId"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(SubmissionStatus, "submissionStatus", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjectionStatus, "clientInjectionStatus", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjectionMessage, "clientInjectionMessage", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientFailureCode, "clientFailureCode", json::kOmitEmpty),
                  STREV_JSON_FIELD(RemoteID, "remoteId", json::kOmitEmpty),
                  STREV_JSON_FIELD(RemoteURL, "remoteUrl", json::kOmitEmpty),
                  STREV_JSON_FIELD(ClientInjected, "clientInjected"),
                  STREV_JSON_FIELD(CrossSeeded, "crossSeeded"),
                  STREV_JSON_FIELD(Failures, "failures", json::kOmitEmpty))

STREV_JSON_RECORD(UploadResult,
                  STREV_JSON_FIELD(ID, "id"),
                  STREV_JSON_FIELD(WorkflowID, "workflowId"),
                  STREV_JSON_FIELD(Revision, "revision"),
                  STREV_JSON_FIELD(ProjectionSet, "projectionSet"),
                  STREV_JSON_FIELD(Dupes, "dupes"),
                  STREV_JSON_FIELD(TrackerApproval, "trackerApproval", json::kOmitEmpty),
                  STREV_JSON_FIELD(Media, "media"),
                  STREV_JSON_FIELD(Descriptions, "descriptions"),
                  STREV_JSON_FIELD(InputFingerprint, "inputFingerprint"),
                  STREV_JSON_FIELD(Results, "results"),
                  STREV_JSON_FIELD(Status, "status"),
                  STREV_JSON_FIELD(CreatedAt, "createdAt"))

STREV_JSON_RECORD(UploadImageHostFailure,
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(UsageScope, "UsageScope"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Message, "Message"))

STREV_JSON_RECORD(UploadImageHostAttemptResult,
                  STREV_JSON_FIELD(Host, "Host"),
                  STREV_JSON_FIELD(UsageScope, "UsageScope"),
                  STREV_JSON_FIELD(Trackers, "Trackers"),
                  STREV_JSON_FIELD(Fallback, "Fallback"),
                  STREV_JSON_FIELD(Links, "Links"),
                  STREV_JSON_FIELD(Failure, "Failure"))

namespace {

bool isInjectionFailure(const WorkflowFailure& failure) {
  return failure.Failure.Operation == OperationKindClientInjection;
}

bool hasSuccessMarker(const UploadTrackerResult& r) { return r.ClientInjected || r.CrossSeeded; }

}  // namespace

bool hasClientInjectionFailure(const UploadTrackerResult& result) {
  return std::any_of(result.Failures.begin(), result.Failures.end(), isInjectionFailure);
}

bool hasFailureCode(const UploadTrackerResult& result, const OperationFailureCode& code) {
  if (result.ClientFailureCode == code) return true;
  return std::any_of(result.Failures.begin(), result.Failures.end(),
                     [&](const WorkflowFailure& f) { return f.Failure.Code == code; });
}

StageStatus UploadTrackerResult::EffectiveSubmissionStatus() const {
  if (!SubmissionStatus.empty()) return SubmissionStatus;
  // A tracker whose only failures were the injection did reach the tracker. A submission
  // failure beside them means the submission itself failed: that entry must not pass for
  // completed, or its torrent would be injected while the tracker never took it.
  if (Status == StageStatusFailed && hasClientInjectionFailure(*this) &&
      std::all_of(Failures.begin(), Failures.end(), isInjectionFailure)) {
    return StageStatusCompleted;
  }
  return Status;
}

StageStatus UploadTrackerResult::EffectiveClientInjectionStatus() const {
  if (!ClientInjectionStatus.empty()) return ClientInjectionStatus;
  if (hasSuccessMarker(*this)) return StageStatusCompleted;
  if (hasClientInjectionFailure(*this)) return StageStatusFailed;
  if (Status == StageStatusSkipped) return StageStatusSkipped;
  if (EffectiveSubmissionStatus() == StageStatusCompleted) return StageStatusSkipped;
  return StageStatusPending;
}

StageStatus UploadTrackerResult::DerivedStatus() const {
  const StageStatus s = EffectiveSubmissionStatus();
  const StageStatus c = EffectiveClientInjectionStatus();
  if (s == StageStatusFailed || s == StageStatusCanceled || s == StageStatusInterrupted ||
      s == StageStatusUnavailable) {
    return StageStatusFailed;
  }
  if (s == StageStatusCompleted) {
    if (c == StageStatusFailed || c == StageStatusUnavailable) return StageStatusPartial;
    if (hasFailureCode(*this, FailureReceiptRetention)) return StageStatusPartial;
    return StageStatusCompleted;
  }
  if (s == StageStatusSkipped) {
    if (c == StageStatusCompleted) return StageStatusCompleted;
    if (c == StageStatusFailed || c == StageStatusUnavailable) return StageStatusFailed;
    return StageStatusSkipped;
  }
  return s;
}

bool UploadTrackerResult::SubmissionRetryable() const {
  return EffectiveSubmissionStatus() == StageStatusFailed && !hasFailureCode(*this, FailureUnknownSubmissionOutcome) &&
         !hasFailureCode(*this, FailureReceiptRetention);
}

bool UploadTrackerResult::ClientInjectionRetryable() const {
  return EffectiveSubmissionStatus() == StageStatusCompleted && !hasFailureCode(*this, FailureReceiptRetention) &&
         EffectiveClientInjectionStatus() == StageStatusFailed && ClientFailureCode == FailureClientInjectionFailed;
}

bool UploadResult::ConfirmsSubmission(const ReleaseWorkflowEffectRecord& effect) const {
  if (effect.Kind != EffectKindTrackerSubmission || effect.WorkflowID != WorkflowID) return false;
  if (effect.OperationID.empty() || effect.EffectID.empty()) return false;
  return std::any_of(Results.begin(), Results.end(), [&](const UploadTrackerResult& r) {
    return r.SubmissionStatus == StageStatusCompleted && r.SubmissionReceiptID == effect.EffectID &&
           r.SubmissionOperationID == effect.OperationID && EqualFold(TrimSpace(r.TrackerID.str()), TrimSpace(effect.ScopeID));
  });
}

namespace {

// What one entry contributes to the overall status.
struct entryOutcome {
  bool failedSubmission = false;
  bool unfinishedLocalWork = false;
};

Result<entryOutcome> validateTrackerEntry(const UploadTrackerResult& r, const std::string& id) {
  entryOutcome out;
  const StageStatus s = r.EffectiveSubmissionStatus();
  const StageStatus c = r.EffectiveClientInjectionStatus();
  const bool anyInjectionOutcome = r.ClientInjected || r.CrossSeeded || !r.ClientFailureCode.empty() ||
                                   hasClientInjectionFailure(r);

  if (s == StageStatusFailed || s == StageStatusUnavailable) {
    if (c != StageStatusPending) {
      return Errorf("upload tracker {} failed submission must leave client injection pending", id);
    }
    if (r.Failures.empty()) return Errorf("failed upload tracker {} requires submission failures", id);
    if (anyInjectionOutcome) return Errorf("failed upload tracker {} cannot contain client injection outcomes", id);
    out.failedSubmission = true;
    return out;
  }
  if (s == StageStatusSkipped) {
    if (c != StageStatusSkipped && c != StageStatusPending && c != StageStatusCompleted && c != StageStatusFailed) {
      return Errorf("skipped upload tracker {} has invalid client injection status {}", id, Quote(c.str()));
    }
    out.unfinishedLocalWork = c == StageStatusFailed;
    return out;
  }
  if (s != StageStatusCompleted) {
    return Errorf("upload tracker {} has invalid submission status {}", id, Quote(s.str()));
  }
  if (hasFailureCode(r, FailureReceiptRetention)) {
    const bool exact =
        (c == StageStatusUnavailable || c == StageStatusSkipped) && !hasSuccessMarker(r) && r.ClientFailureCode.empty() &&
        !r.SubmissionReceiptID.empty() && !r.SubmissionOperationID.empty() &&
        std::all_of(r.Failures.begin(), r.Failures.end(), [&](const WorkflowFailure& f) {
          return f.Failure.Code == FailureReceiptRetention && f.Failure.Operation == OperationKindUploadExecute &&
                 f.Resource == r.SubmissionReceiptID;
        });
    if (!exact) {
      return Errorf(
          "upload tracker {} receipt retention failure requires exact submission evidence and deferred client work", id);
    }
    out.unfinishedLocalWork = true;
    return out;
  }
  const bool clean = r.Failures.empty() && r.ClientFailureCode.empty();
  if (c == StageStatusCompleted) {
    if (!hasSuccessMarker(r)) return Errorf("upload tracker {} completed client injection without a success marker", id);
    if (!clean) return Errorf("upload tracker {} completed client injection cannot contain failures", id);
    return out;
  }
  if (c == StageStatusSkipped) {
    if (hasSuccessMarker(r)) return Errorf("upload tracker {} skipped client injection with a success marker", id);
    if (!clean) return Errorf("upload tracker {} skipped client injection cannot contain failures", id);
    return out;
  }
  if (c == StageStatusFailed) {
    if (r.ClientFailureCode.empty() || IsBlank(r.ClientInjectionMessage)) {
      return Errorf("upload tracker {} failed client injection requires code and message", id);
    }
    if (!hasClientInjectionFailure(r)) {
      return Errorf("upload tracker {} failed client injection requires a client failure", id);
    }
    if (!std::all_of(r.Failures.begin(), r.Failures.end(), isInjectionFailure)) {
      return Errorf("upload tracker {} completed submission cannot contain submission failures", id);
    }
    out.unfinishedLocalWork = true;
    return out;
  }
  return Errorf("upload tracker {} has invalid client injection status {}", id, Quote(c.str()));
}

}  // namespace

Result<void> UploadResult::Validate() const {
  auto wrap = [](const Error& err) { return Wrap(err, "upload result"); };
  if (auto ok = validateSnapshotIdentity(ID.str(), Revision, CreatedAt); !ok) return wrap(ok.error());
  if (auto ok = validateWorkflowIdentity(WorkflowID, Revision); !ok) return wrap(ok.error());
  if (auto ok = validateTypedRef(ProjectionSet, "tracker projections"); !ok) return wrap(ok.error());
  if (auto ok = validateTypedRef(Dupes, "dupe assessment"); !ok) return wrap(ok.error());
  if (auto ok = validateTypedRef(Media, "media artifacts"); !ok) return wrap(ok.error());
  if (auto ok = validateTypedRef(Descriptions, "descriptions"); !ok) return wrap(ok.error());
  if (auto ok = validateWorkflowFingerprint(InputFingerprint); !ok) return Wrap(ok.error(), "upload result input");
  if (auto ok = validateOptionalTrackerApprovalRef(TrackerApproval); !ok) return wrap(ok.error());
  if (Status != StageStatusCompleted && Status != StageStatusPartial && Status != StageStatusFailed) {
    return Error::New("upload result must have completed, partial, or failed status");
  }

  std::set<std::string> seen;
  bool failedSubmission = false;
  bool unfinishedLocalWork = false;
  for (const auto& entry : Results) {
    const std::string id = normalizeTrackerID(entry.TrackerID.str()).str();
    if (id.empty()) return Error::New("upload tracker result id is required");
    if (!seen.insert(id).second) return Errorf("upload result contains duplicate tracker {}", id);
    if (!entry.SubmissionStatus.empty() || !entry.ClientInjectionStatus.empty()) {
      const StageStatus derived = entry.DerivedStatus();
      if (entry.Status != derived) {
        return Errorf("upload tracker {} aggregate status {} does not match derived status {}", id,
                      Quote(entry.Status.str()), Quote(derived.str()));
      }
    }
    entryOutcome outcome = TRY(validateTrackerEntry(entry, id));
    failedSubmission = failedSubmission || outcome.failedSubmission;
    unfinishedLocalWork = unfinishedLocalWork || outcome.unfinishedLocalWork;
  }

  if (Status == StageStatusFailed) {
    if (!failedSubmission) return Error::New("failed upload result requires a failed tracker submission");
  } else if (Status == StageStatusPartial) {
    if (failedSubmission || !unfinishedLocalWork) {
      return Error::New("partial upload result requires accepted submissions with unfinished local work");
    }
  } else if (failedSubmission || unfinishedLocalWork) {
    return Error::New("completed upload result cannot contain failed trackers");
  }
  return validateWorkflowEncodable(*this);
}

}  // namespace strev::api

namespace strev::api {

UploadResult::UploadResult(const UploadResult&) = default;
UploadResult::UploadResult(UploadResult&&) noexcept = default;
UploadResult& UploadResult::operator=(const UploadResult&) = default;
UploadResult& UploadResult::operator=(UploadResult&&) noexcept = default;
UploadResult::~UploadResult() = default;
bool operator==(const UploadResult&, const UploadResult&) = default;

}  // namespace strev::api
