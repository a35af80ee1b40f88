// External effects: work that changes the world outside the system and cannot be taken back
// (a tracker submission, an image upload, a torrent-client injection).
//
// A caller brackets each such piece of work: BeginWorkflowExternalEffect before it,
// CompleteWorkflowExternalEffect after it, through the reporter carried in the request
// context. The reporter records every effect durably, so that an effect begun but never
// completed is known to have an unknown outcome and is reconciled instead of repeated, and
// an effect whose same content already succeeded is not done again. A tracker submission
// also carries a submission fence: the exact content, the tracker site and the active-input
// lease under which it runs; one content is submitted at most once to one site.
//
// The begin rules are stated once here (DecideWorkflowEffectBegin,
// DecideSubmissionFenceBegin, workflowEffectCompletable) so that every store of effects
// answers alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/content_identity.h"
#include "api/named_types.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

// The three kinds of external effect.
STREV_API_CONSTANT(WorkflowExternalEffectKind, EffectKindTrackerSubmission, "tracker_submission");
STREV_API_CONSTANT(WorkflowExternalEffectKind, EffectKindImageHosting, "image_hosting");
STREV_API_CONSTANT(WorkflowExternalEffectKind, EffectKindClientInjection, "client_injection");
bool isWorkflowExternalEffectKind(const WorkflowExternalEffectKind& kind);

// The stored state of one effect.
STREV_API_CONSTANT(WorkflowEffectStatus, EffectStatusStarted, "started");
STREV_API_CONSTANT(WorkflowEffectStatus, EffectStatusSucceeded, "succeeded");
// Completed with failure; the effect may be begun again.
STREV_API_CONSTANT(WorkflowEffectStatus, EffectStatusFailed, "failed");
// Begun by an operation that ended without completing it; only reconciliation moves it on.
STREV_API_CONSTANT(WorkflowEffectStatus, EffectStatusUnknown, "unknown");

// "started" or "unknown": the outcome is not known, so the effect must not be performed now.
bool isOpenWorkflowEffectStatus(const WorkflowEffectStatus& status);

STREV_API_CONSTANT(Error, ErrExternalEffectOutcomeUnknown,
                   Error::Sentinel("api: release workflow external effect outcome is unknown"));
STREV_API_CONSTANT(Error, ErrExternalEffectAlreadySucceeded,
                   Error::Sentinel("api: release workflow external effect already succeeded"));
STREV_API_CONSTANT(Error, ErrExternalEffectConflict, Error::Sentinel("api: release workflow external effect conflict"));

// What entitles one tracker submission.
struct SubmissionFenceAuthority {
  // Must be canonical (NewSubmissionContentIdentity of its scope and files).
  SubmissionContentIdentity ContentIdentity;
  // Not blank; no carriage return, line feed or NUL.
  std::string TrackerSite;
  // The coordinator holding the active-input lease, and that lease's fence number.
  std::string CoordinatorID;
  uint64_t Fence = 0;

  // The site and the content identity; the lease holder is not required here.
  Result<void> ValidateSubmission() const;
  // ValidateSubmission, then a non-blank coordinator id and a non-zero fence.
  Result<void> Validate() const;
  friend bool operator==(const SubmissionFenceAuthority&, const SubmissionFenceAuthority&) = default;
};
STREV_JSON_DECLARE(SubmissionFenceAuthority);

// What a caller is about to do.
struct WorkflowExternalEffect {
  WorkflowExternalEffectKind Kind;
  // What the effect acts on (the tracker id of a submission); repeated attempts use the same.
  std::string ScopeID;
  // The effect's content: an earlier success of the same kind, scope and fingerprint makes a
  // new attempt a repeat.
  WorkflowFingerprint SemanticFingerprint;
  // Only for tracker submissions; when present the reporter enforces the fence.
  std::optional<SubmissionFenceAuthority> Submission;
  friend bool operator==(const WorkflowExternalEffect&, const WorkflowExternalEffect&) = default;
};
STREV_JSON_DECLARE(WorkflowExternalEffect);

// What Begin returns. Either EffectID is set (perform the work, then Complete) or
// AlreadySucceeded is (skip the work and treat it as done); both empty means nothing was
// recorded because no reporter was present.
struct WorkflowExternalEffectReceipt {
  std::string EffectID;
  WorkflowOperationID OperationID;
  bool AlreadySucceeded = false;
  friend bool operator==(const WorkflowExternalEffectReceipt&, const WorkflowExternalEffectReceipt&) = default;
};
STREV_JSON_DECLARE(WorkflowExternalEffectReceipt);

// The stored fence of one content identity on one tracker site: at most one per content
// version, digest and site, whichever workflow holds it. A "succeeded" fence is permanent:
// it keeps answering "already succeeded" for that content and site.
struct SubmissionFenceRecord {
  SubmissionContentIdentity ContentIdentity;
  std::string TrackerSite;
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  std::string EffectID;
  WorkflowEffectStatus Status;
  Time StartedAt;
  Time UpdatedAt;
  std::optional<Time> ConfirmedAt;
  friend bool operator==(const SubmissionFenceRecord&, const SubmissionFenceRecord&) = default;
};
STREV_JSON_DECLARE(SubmissionFenceRecord);

// One external effect as the workflow persistence stores it.
struct ReleaseWorkflowEffectRecord {
  std::string OwnerID;
  api::WorkflowID WorkflowID;
  WorkflowOperationID OperationID;
  // Kind word "effect".
  std::string EffectID;
  WorkflowExternalEffectKind Kind;
  // Trimmed.
  std::string ScopeID;
  WorkflowFingerprint SemanticFingerprint;
  WorkflowEffectStatus Status;
  Time StartedAt;
  Time UpdatedAt;
  std::optional<Time> CompletedAt;
  // The fence of a tracker submission.
  std::optional<SubmissionFenceAuthority> Submission;

  WorkflowExternalEffectReceipt Receipt() const { return {EffectID, OperationID, false}; }
  friend bool operator==(const ReleaseWorkflowEffectRecord&, const ReleaseWorkflowEffectRecord&) = default;
};
STREV_JSON_DECLARE(ReleaseWorkflowEffectRecord);

// What a store's begin returns: the effect to act on and whether it already succeeded.
struct WorkflowEffectBeginResult {
  ReleaseWorkflowEffectRecord Effect;
  bool AlreadySucceeded = false;
};

// The payload of the error that refuses an effect whose earlier attempt is still open. It
// unwraps to ErrExternalEffectOutcomeUnknown and carries the open attempt, so the caller keeps
// its receipt for reconciliation.
struct ExternalEffectOutcomeUnknownError {
  // The open attempt; its EffectID is empty when the store could not tell which one it is
  // (a fence held by another workflow).
  ReleaseWorkflowEffectRecord Effect;
};
Error NewExternalEffectOutcomeUnknownError(ReleaseWorkflowEffectRecord effect);
// The receipt of the open attempt carried by such an error anywhere in the chain.
std::optional<WorkflowExternalEffectReceipt> OutcomeUnknownReceipt(const Error& err);

// The port through which stages record their effects. Implementations must be safe for
// concurrent Begin and Complete calls.
//
// Begin without error returns either a receipt with an effect id or one with
// AlreadySucceeded. Begin failing with ErrExternalEffectOutcomeUnknown in its chain carries
// the receipt of the earlier attempt (OutcomeUnknownReceipt). Given a Submission, Begin
// refuses unless the request's active-input authority equals the submission's coordinator
// id and fence.
class WorkflowExternalEffectReporter {
 public:
  virtual ~WorkflowExternalEffectReporter() = default;
  virtual Result<WorkflowExternalEffectReceipt> Begin(Context& ctx, const WorkflowExternalEffect& effect) = 0;
  virtual Result<void> Complete(Context& ctx, const WorkflowExternalEffectReceipt& receipt, bool succeeded) = 0;
};

STREV_API_CONSTANT(Error, ErrSubmissionFenceNotFound, Error::Sentinel("api: submission fence not found"));

// The stored submission fences. A fence exists at most once per content version, digest and
// tracker site, whichever workflow holds it, so one content is never submitted twice to one
// site; purges never remove one.
class SubmissionFenceRepository {
 public:
  virtual ~SubmissionFenceRepository() = default;
  // ErrSubmissionFenceNotFound when none.
  virtual Result<SubmissionFenceRecord> LoadSubmissionFence(Context& ctx, const SubmissionContentIdentity& identity,
                                                            std::string_view tracker_site) = 0;
};

// A derived context that carries `reporter`.
Context WithWorkflowExternalEffectReporter(const Context& ctx, std::shared_ptr<WorkflowExternalEffectReporter> reporter);
// The carried reporter, or nullptr.
std::shared_ptr<WorkflowExternalEffectReporter> WorkflowExternalEffectReporterFromContext(const Context& ctx);

// Validates the effect, then asks the context's reporter. Without a reporter an unfenced
// effect runs unrecorded (empty receipt, no error) and a fenced one fails. Validation
// errors come back unwrapped; reporter errors as "workflow external effect begin: %w",
// with the earlier attempt's receipt still reachable through OutcomeUnknownReceipt.
Result<WorkflowExternalEffectReceipt> BeginWorkflowExternalEffect(Context& ctx, const WorkflowExternalEffect& effect);
// Completes a receipt that recorded something; an empty or already-succeeded receipt, or a
// context without a reporter, does nothing.
Result<void> CompleteWorkflowExternalEffect(Context& ctx, const WorkflowExternalEffectReceipt& receipt, bool succeeded);

Result<void> validateWorkflowExternalEffect(const WorkflowExternalEffect& effect);

// ---- The begin and completion rules shared by every store of effects ----

enum class EffectBeginAction {
  kStart,             // store a new "started" effect (and fence) and perform the work
  kAlreadySucceeded,  // return Existing with the already-succeeded flag; write nothing
  kOutcomeUnknown,    // refuse with NewExternalEffectOutcomeUnknownError(Existing); write nothing
};

struct EffectBeginDecision {
  EffectBeginAction Action = EffectBeginAction::kStart;
  // The effect that decided, for kAlreadySucceeded and kOutcomeUnknown.
  std::optional<ReleaseWorkflowEffectRecord> Existing;
};

// The decision for an effect without a fence, given every stored effect of the same owner,
// workflow, kind and trimmed scope (in any order):
//   1. any "started" or "unknown" effect → kOutcomeUnknown with the newest such one;
//   2. any "succeeded" effect with a byte-identical semantic fingerprint → kAlreadySucceeded
//      with the newest such one, however many other effects came after it;
//   3. otherwise kStart.
// "Newest" is the latest StartedAt, ties broken by the greatest EffectID.
EffectBeginDecision DecideWorkflowEffectBegin(const std::vector<ReleaseWorkflowEffectRecord>& same_scope,
                                              const WorkflowFingerprint& fingerprint);

// The decision for a fenced tracker submission (`request` carries the Submission), given the
// effects of the same owner, workflow, kind and scope and the stored fence of the content and
// site, when there is one:
//   1. an open effect of the scope → kOutcomeUnknown with it (as rule 1 above);
//   2. a "succeeded" fence → kAlreadySucceeded with `request` carrying the fence's operation
//      id, effect id and status; its owner and workflow stay the request's, since the fence
//      may be another owner's;
//   3. a "started" or "unknown" fence → kOutcomeUnknown with the fence's ids (only this
//      workflow's own effect is returned whole; another workflow's attempt is named by an
//      empty effect id so no caller settles it by mistake);
//   4. a fence in any other status → ErrExternalEffectConflict;
//   5. no fence: a "succeeded" effect of the scope with the same fingerprint →
//      kAlreadySucceeded; otherwise kStart.
// Rules 1 and 5 look past the fence at the workflow's own effects because an effect without
// a fence (begun before fences were kept) is a submission the fence cannot know of.
Result<EffectBeginDecision> DecideSubmissionFenceBegin(const std::vector<ReleaseWorkflowEffectRecord>& same_scope,
                                                       const std::optional<SubmissionFenceRecord>& fence,
                                                       const ReleaseWorkflowEffectRecord& request);

// Whether a stored effect in `current` status may be settled as `final` ("succeeded" or
// "failed"): only from "started", except that an effect without a fence may also move from
// "unknown" to "succeeded" (a late success).
bool workflowEffectCompletable(const WorkflowEffectStatus& current, const WorkflowEffectStatus& final, bool fenced);

// Purges of stored content must keep every submission fence (a "succeeded" one is the
// system's memory that the content is on that site) and must not remove a workflow whose
// effects or fences are still open, since their outcome is yet to be reconciled. Fails with
// ErrExternalEffectOutcomeUnknown, wrapped with what is open, when `effects` or `fences` hold
// a "started" or "unknown" entry.
Result<void> requireNoOpenWorkflowEffects(const std::vector<ReleaseWorkflowEffectRecord>& effects,
                                          const std::vector<SubmissionFenceRecord>& fences);

}  // namespace strev::api
