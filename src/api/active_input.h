// The active input: the one source an installation works on at a time.
//
// It is a single persisted record held by one coordinator (a running process) under a
// renewable lease with a fencing counter, moving through a small state machine: "empty",
// "opening", "active", "switch_pending", "recovering". This header holds the record, the
// lease holder's authority carried in request contexts, the stored input records, the port
// through which the workflow engine changes them atomically, and the transition rules every
// store applies (ValidateActiveInputTransition). The web requests and the view front ends
// receive are in api/active_input_requests.h.
//
// No state locks the input for good: a record whose lease ran out in any state can be taken
// over into "recovering", and from there it can always either rebind its own input and
// workflow ("active") or let go ("empty").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/corrections.h"
#include "api/language_facts.h"
#include "api/named_types.h"
#include "api/references.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "base/time.h"
#include "json/fwd.h"

namespace strev::api {

struct ReleaseWorkflowStateRecord;  // api/workflow_repository.h

STREV_API_CONSTANT(ActiveInputState, ActiveInputEmpty, "empty");
STREV_API_CONSTANT(ActiveInputState, ActiveInputOpening, "opening");
STREV_API_CONSTANT(ActiveInputState, ActiveInputActive, "active");
STREV_API_CONSTANT(ActiveInputState, ActiveInputSwitchPending, "switch_pending");
STREV_API_CONSTANT(ActiveInputState, ActiveInputRecovering, "recovering");

// The record moved on, or the transition or its shape is not allowed.
STREV_API_CONSTANT(Error, ErrActiveInputChanged, Error::Sentinel("active input: changed"));
// Another live coordinator holds the input, or work is still running.
STREV_API_CONSTANT(Error, ErrActiveInputBusy, Error::Sentinel("active input: busy"));
// This coordinator's lease or fence is no longer valid.
STREV_API_CONSTANT(Error, ErrActiveInputLeaseLost, Error::Sentinel("active input: coordinator lease lost"));
STREV_API_CONSTANT(Error, ErrInputRecordNotFound, Error::Sentinel("input record: not found"));

// The one active-input record of an installation (keys are the field names). The initial
// record is "empty" with every other member empty and revision and fence 0.
struct ActiveInputRecord {
  ActiveInputState State;
  // Raised by exactly 1 on every change of state or content.
  uint64_t Revision = 0;
  // Raised by 1 whenever a coordinator takes the record over; every fenced write presents it.
  uint64_t Fence = 0;
  std::string OwnerID;
  // Process epoch of the lease holder.
  std::string CoordinatorID;
  Time LeaseExpiresAt;
  std::string InputID;
  std::string SourceVersion;
  api::WorkflowID WorkflowID;
  std::string ReservationID;
  std::string RequestedPath;
  std::string IdempotencyKey;
  WorkflowFingerprint RequestFingerprint;
  friend bool operator==(const ActiveInputRecord&, const ActiveInputRecord&) = default;
};
STREV_JSON_DECLARE(ActiveInputRecord);

// The lease holder's proof, carried in a request context into fenced writes.
struct ActiveInputAuthority {
  std::string CoordinatorID;
  uint64_t Fence = 0;
  friend bool operator==(const ActiveInputAuthority&, const ActiveInputAuthority&) = default;
};
STREV_JSON_DECLARE(ActiveInputAuthority);

Context WithActiveInputAuthority(const Context& ctx, ActiveInputAuthority authority);
std::optional<ActiveInputAuthority> ActiveInputAuthorityFromContext(const Context& ctx);

// The prepared generation and correction revision a newly active input must still find
// current when it is finalised.
struct ActiveInputRetention {
  ReleaseRef Release;
  uint64_t CorrectionRevision = 0;
  friend bool operator==(const ActiveInputRetention&, const ActiveInputRetention&) = default;
};
STREV_JSON_DECLARE(ActiveInputRetention);

// One input source, one per canonical path. The id is kept when the same path is saved again.
struct InputRecord {
  std::string ID;
  std::string CanonicalPath;
  std::string SourceVersion;
  // The JSON form of the VerifiedInputSource verified at open.
  std::string Manifest;
  Time UpdatedAt;
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

// The workflow (and its latest analyses) an owner last used for one path at one version.
struct InputWorkflowAssociation {
  api::WorkflowID WorkflowID;
  AudioAnalysisResultID AudioAnalysisID;
  HDRAnalysisResultID HDRAnalysisID;
  friend bool operator==(const InputWorkflowAssociation&, const InputWorkflowAssociation&) = default;
};
STREV_JSON_DECLARE(InputWorkflowAssociation);

// What was stored for a source path before, offered when it is opened again.
struct InputHistory {
  ReleaseRef Release;
  std::string SourceFingerprint;
  ReleaseCorrectionsSnapshot Corrections;
  std::vector<MediaTrackFacts> Tracks;
  friend bool operator==(const InputHistory&, const InputHistory&) = default;
};
STREV_JSON_DECLARE(InputHistory);

// The port over the active-input record and the input records, implemented by the
// persistence store. Every change is a single-row compare-and-swap in a write transaction.
class ActiveInputRepository {
 public:
  virtual ~ActiveInputRepository() = default;

  // Closes an idle "active" input: the stored record must equal `expected` in state,
  // revision, fence, owner and coordinator (else ErrActiveInputChanged); no operation queued
  // or running and no unexpired work lease at `now` (else ErrActiveInputBusy). Stores "empty"
  // at revision + 1, keeping fence, owner, coordinator and lease end.
  virtual Result<void> CloseIdleActiveInput(Context& ctx, const ActiveInputRecord& expected, const Time& now) = 0;
  // Replaces the stored record by `next` under ValidateActiveInputTransition.
  virtual Result<void> CompareAndSwapActiveInput(Context& ctx, const ActiveInputRecord& expected,
                                                 const ActiveInputRecord& next, const Time& now) = 0;
  // The transition that makes an input active, in one transaction: checks of
  // validateActiveInputFinalize, the transition rules, the retention (generation still
  // current, else ErrActiveInputChanged; correction revision unchanged, else a
  // CorrectionRevisionConflictError), the input record saved under next's input id, the
  // input-workflow association of (path, owner, source version), and, when given, the
  // workflow state saved at its revision (same owner and workflow as next, revision above
  // 0, exactly one row at revision - 1, else ErrWorkflowRevisionConflict).
  virtual Result<void> FinalizeActiveInput(Context& ctx, const ActiveInputRecord& expected,
                                           const ActiveInputRecord& next, const InputRecord& input,
                                           const std::optional<ReleaseWorkflowStateRecord>& state, const Time& now,
                                           const std::optional<ActiveInputRetention>& retention) = 0;
  // The stored record, or the initial "empty" record when nothing was stored.
  virtual Result<ActiveInputRecord> LoadActiveInput(Context& ctx) = 0;
  // ErrInputRecordNotFound when unknown.
  virtual Result<InputRecord> LoadInputRecord(Context& ctx, std::string_view canonical_path) = 0;
  virtual Result<InputRecord> LoadInputRecordByID(Context& ctx, std::string_view input_id) = 0;
  // The association saved by the last finalisation for exactly that triple; empty when none.
  virtual Result<InputWorkflowAssociation> LoadInputWorkflowAssociation(Context& ctx, std::string_view canonical_path,
                                                                        std::string_view owner_id,
                                                                        std::string_view source_version) = 0;
  // Ends the lease at once (lease end = now), state and revision unchanged. ErrActiveInputLeaseLost
  // unless the record is not "empty", has that coordinator and fence and its lease runs at now.
  virtual Result<void> RelinquishActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                             const Time& now) = 0;
  // Moves the lease end forward to `lease_end`, which must lie after the current end; the
  // same holder test as RelinquishActiveInput; else ErrActiveInputLeaseLost.
  virtual Result<void> RenewActiveInput(Context& ctx, std::string_view coordinator_id, uint64_t fence,
                                        const Time& now, const Time& lease_end) = 0;
  // Inserts, or for a known canonical path updates source version, manifest and update time;
  // returns the record with its stored id.
  virtual Result<InputRecord> SaveInputRecord(Context& ctx, const InputRecord& record) = 0;
};

// True when the stored record's lease can be taken: it is "empty" or its lease ended at or
// before `now`.
bool ActiveInputLeaseFree(const ActiveInputRecord& stored, const Time& now);

// The revision and fence arithmetic checked before the store is read: expected revision and
// fence below 2^63 - 1 and next revision = expected revision + 1, else ErrActiveInputChanged.
Result<void> validateActiveInputTransitionRequest(const ActiveInputRecord& expected, const ActiveInputRecord& next);

// The finalise-only checks made before anything else: next is "active" with the input
// record's id and source version, the input record has a canonical path, a manifest and an
// update time, and a retention names the same path; else ErrActiveInputChanged.
Result<void> validateActiveInputFinalize(const ActiveInputRecord& next, const InputRecord& input,
                                         const std::optional<ActiveInputRetention>& retention);

// What the store reads, inside the transition's transaction, for the rules that depend on
// other tables.
struct ActiveInputTransitionFacts {
  // Some uncompleted work lease has not expired at now.
  bool LiveWorkLease = false;
  // Legacy claim only: the error of loading next's workflow state, when it failed.
  std::optional<Error> LegacyWorkflowLoadError;
  // Legacy claim only: that workflow has an external effect that is "started" or "unknown".
  bool LegacyWorkflowHasOpenEffect = false;
  // Some external effect is "started" or "unknown" and is not a tracker submission settled
  // by a fence, or belongs to the stored or the next record's workflow.
  bool UnsettledEffects = false;
  // Some workflow operation is "queued" or "running".
  bool ActiveOperations = false;
};

// The transition rules of CompareAndSwapActiveInput and FinalizeActiveInput, given the stored
// record, in this order:
//  1. validateActiveInputTransitionRequest;
//  2. the stored revision, fence and coordinator equal the expected ones (ErrActiveInputChanged);
//  3. a legacy claim ("empty" to "recovering") with a live work lease: ErrActiveInputBusy;
//  4. lease: taking a free lease needs fence + 1, a coordinator, an owner and a lease end after
//     now (ErrActiveInputLeaseLost); a free non-empty record may only become "recovering"
//     (ErrActiveInputLeaseLost), a free empty one only "opening" or "recovering"
//     (ErrActiveInputChanged); under a live lease, fence, coordinator and owner are kept
//     (ErrActiveInputBusy);
//  5. shape: a legacy claim binds only a workflow that exists and has an open effect; any
//     other move must fit its next state — "empty" and "active" always, "opening" only from
//     "empty", "switch_pending" only from "active", "recovering" only from a free lease and
//     keeping the stored input, workflow, version and reservation (ErrActiveInputChanged);
//  6. unfinished work: unsettled effects forbid leaving (ErrExternalEffectOutcomeUnknown) and,
//     except when entering "switch_pending", active operations do too (ErrActiveInputBusy).
//     Skipped when entering "recovering", when a recovery rebinds its own input and workflow,
//     and when a recovery that binds no input lets go to "empty" — so an input taken over
//     from a dead coordinator can always be settled.
Result<void> ValidateActiveInputTransition(const ActiveInputRecord& stored, const ActiveInputRecord& expected,
                                           const ActiveInputRecord& next, const Time& now,
                                           const ActiveInputTransitionFacts& facts);

}  // namespace strev::api
