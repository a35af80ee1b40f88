#include "api/active_input.h"

#include <limits>

#include "api/external_effects.h"
#include "base/strings.h"
#include "json/record.h"

namespace strev::api {

STREV_JSON_RECORD(ActiveInputRecord,
                  STREV_JSON_FIELD(State, "State"),
                  STREV_JSON_FIELD(Revision, "Revision"),
                  STREV_JSON_FIELD(Fence, "Fence"),
                  STREV_JSON_FIELD(OwnerID, "OwnerID"),
                  STREV_JSON_FIELD(CoordinatorID, "CoordinatorID"),
                  STREV_JSON_FIELD(LeaseExpiresAt, "LeaseExpiresAt"),
                  STREV_JSON_FIELD(InputID, "InputID"),
                  STREV_JSON_FIELD(SourceVersion, "SourceVersion"),
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
                  STREV_JSON_FIELD(ReservationID, "ReservationID"),
                  STREV_JSON_FIELD(RequestedPath, "RequestedPath"),
                  STREV_JSON_FIELD(IdempotencyKey, "IdempotencyKey"),
                  STREV_JSON_FIELD(RequestFingerprint, "RequestFingerprint"))

STREV_JSON_RECORD(ActiveInputAuthority,
                  STREV_JSON_FIELD(CoordinatorID, "CoordinatorID"),
                  STREV_JSON_FIELD(Fence, "Fence"))

STREV_JSON_RECORD(ActiveInputRetention,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(CorrectionRevision, "CorrectionRevision"))

STREV_JSON_RECORD(InputWorkflowAssociation,
                  STREV_JSON_FIELD(WorkflowID, "WorkflowID"),
                  STREV_JSON_FIELD(AudioAnalysisID, "AudioAnalysisID"),
                  STREV_JSON_FIELD(HDRAnalysisID, "HDRAnalysisID"))

STREV_JSON_RECORD(InputHistory,
                  STREV_JSON_FIELD(Release, "Release"),
                  STREV_JSON_FIELD(SourceFingerprint, "SourceFingerprint"),
                  STREV_JSON_FIELD(Corrections, "Corrections"),
                  STREV_JSON_FIELD(Tracks, "Tracks"))

namespace {

const ContextKey<ActiveInputAuthority> activeInputAuthorityKey("api.activeInputAuthority");

constexpr uint64_t kMaxActiveInputCounter = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 1;

bool sameBinding(const ActiveInputRecord& a, const ActiveInputRecord& b) {
  return a.InputID == b.InputID && a.WorkflowID == b.WorkflowID && a.SourceVersion == b.SourceVersion;
}

// The shape of an ordinary (not legacy) transition into next's state.
Result<void> validateActiveInputShape(const ActiveInputRecord& stored, const ActiveInputRecord& next, bool free) {
  const auto& n = next;
  if (n.State == ActiveInputEmpty) {
    if (n.InputID.empty() && n.SourceVersion.empty() && n.WorkflowID.empty() && n.ReservationID.empty() &&
        n.RequestedPath.empty()) {
      return Ok();
    }
  } else if (n.State == ActiveInputActive) {
    if (!n.InputID.empty() && !n.SourceVersion.empty() && !n.WorkflowID.empty() && n.ReservationID.empty() &&
        n.RequestedPath.empty()) {
      return Ok();
    }
  } else if (n.State == ActiveInputOpening || n.State == ActiveInputSwitchPending) {
    const ActiveInputState& from = n.State == ActiveInputOpening ? ActiveInputEmpty : ActiveInputActive;
    if (stored.State == from && !n.ReservationID.empty() && !n.RequestedPath.empty() && !n.IdempotencyKey.empty() &&
        sameBinding(n, stored)) {
      return Ok();
    }
  } else if (n.State == ActiveInputRecovering) {
    if (free && sameBinding(n, stored) && n.ReservationID == stored.ReservationID &&
        n.RequestedPath == stored.RequestedPath) {
      return Ok();
    }
  }
  return ErrActiveInputChanged;
}

// Transitions that settle a takeover and so must not wait for unfinished work: entering
// "recovering", a recovery rebinding exactly what it holds, and a recovery that holds no
// input letting go.
bool skipsUnfinishedWorkGate(const ActiveInputRecord& stored, const ActiveInputRecord& next) {
  if (next.State == ActiveInputRecovering) return true;
  if (stored.State != ActiveInputRecovering) return false;
  if (next.State == ActiveInputActive && sameBinding(stored, next)) return true;
  return next.State == ActiveInputEmpty && stored.InputID.empty() && stored.SourceVersion.empty();
}

}  // namespace

Context WithActiveInputAuthority(const Context& ctx, ActiveInputAuthority authority) {
  return ctx.WithValue(activeInputAuthorityKey, std::make_shared<const ActiveInputAuthority>(std::move(authority)));
}

std::optional<ActiveInputAuthority> ActiveInputAuthorityFromContext(const Context& ctx) {
  auto authority = ctx.Value(activeInputAuthorityKey);
  if (!authority) return std::nullopt;
  return *authority;
}

bool ActiveInputLeaseFree(const ActiveInputRecord& stored, const Time& now) {
  return stored.State == ActiveInputEmpty || !stored.LeaseExpiresAt.After(now);
}

Result<void> validateActiveInputTransitionRequest(const ActiveInputRecord& expected, const ActiveInputRecord& next) {
  if (expected.Revision >= kMaxActiveInputCounter || expected.Fence >= kMaxActiveInputCounter ||
      next.Revision != expected.Revision + 1) {
    return ErrActiveInputChanged;
  }
  return Ok();
}

Result<void> validateActiveInputFinalize(const ActiveInputRecord& next, const InputRecord& input,
                                         const std::optional<ActiveInputRetention>& retention) {
  if (next.State != ActiveInputActive || input.ID != next.InputID || input.SourceVersion != next.SourceVersion ||
      input.CanonicalPath.empty() || input.Manifest.empty() || input.UpdatedAt.IsZero()) {
    return ErrActiveInputChanged;
  }
  if (retention && retention->Release.SourcePath != input.CanonicalPath) return ErrActiveInputChanged;
  return Ok();
}

Result<void> ValidateActiveInputTransition(const ActiveInputRecord& stored, const ActiveInputRecord& expected,
                                           const ActiveInputRecord& next, const Time& now,
                                           const ActiveInputTransitionFacts& facts) {
  TRY(validateActiveInputTransitionRequest(expected, next));
  if (stored.Revision != expected.Revision || stored.Fence != expected.Fence ||
      stored.CoordinatorID != expected.CoordinatorID) {
    return ErrActiveInputChanged;
  }
  const bool free = ActiveInputLeaseFree(stored, now);
  const bool legacy = stored.State == ActiveInputEmpty && next.State == ActiveInputRecovering;
  if (legacy && facts.LiveWorkLease) return ErrActiveInputBusy;

  if (free) {
    if (next.Fence != stored.Fence + 1 || next.CoordinatorID.empty() || next.OwnerID.empty() ||
        !next.LeaseExpiresAt.After(now)) {
      return ErrActiveInputLeaseLost;
    }
    if (stored.State != ActiveInputEmpty && next.State != ActiveInputRecovering) return ErrActiveInputLeaseLost;
    if (stored.State == ActiveInputEmpty && next.State != ActiveInputOpening && next.State != ActiveInputRecovering) {
      return ErrActiveInputChanged;
    }
  } else if (next.Fence != stored.Fence || next.CoordinatorID != stored.CoordinatorID ||
             next.OwnerID != stored.OwnerID) {
    return ErrActiveInputBusy;
  }

  if (legacy) {
    if (!next.InputID.empty() || !next.SourceVersion.empty() || !next.ReservationID.empty() ||
        !next.RequestedPath.empty() || !next.IdempotencyKey.empty() || next.WorkflowID.empty()) {
      return ErrActiveInputChanged;
    }
    if (facts.LegacyWorkflowLoadError) return *facts.LegacyWorkflowLoadError;
    if (!facts.LegacyWorkflowHasOpenEffect) return ErrActiveInputChanged;
  } else {
    TRY(validateActiveInputShape(stored, next, free));
  }

  if (!skipsUnfinishedWorkGate(stored, next)) {
    if (facts.UnsettledEffects) return ErrExternalEffectOutcomeUnknown;
    if (next.State != ActiveInputSwitchPending && facts.ActiveOperations) return ErrActiveInputBusy;
  }
  return Ok();
}

}  // namespace strev::api
