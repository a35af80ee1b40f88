// The configuration activation record: the active configuration generation with its
// fingerprint, the impact of the change that produced it and its last failed activation
// (singleton row of "config_activation"), and at most one pending activation
// ("config_activation_pending"), projected into `api::ConfigActivation`; and the generation
// guard that durable external-effect writes run inside their transactions.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/active_input.h"
#include "api/application.h"
#include "api/workflow_repository.h"
#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "services/db/repository.h"
#include "services/db/sql.h"

namespace strev::db {

// The stored configuration, its generation or its fingerprint is no longer what the caller
// works under; callers reload and retry. Matched by identity.
using api::ErrConfigActivationGenerationChanged;

// The record from both rows read through `conn` (any open transaction). Status "pending"
// while a pending row exists, else "failed" when a failure is recorded, else "active".
// Failures: "db load config activation: ...", "db parse config activation update: ...",
// "db: config activation failure code is invalid", "db parse config activation failure
// update: ...", "db load pending config activation: ...", "db: pending config activation
// generation is invalid", "db parse pending config activation update: ...", and the impact
// decoding error.
Result<api::ConfigActivation> loadConfigActivation(const Context& ctx, Conn& conn);

// loadConfigActivation in a read-only transaction that is always rolled back ("db load config
// activation begin: ..."), so both rows come from one snapshot.
Result<api::ConfigActivation> LoadConfigActivation(SQLiteRepository& repo, const Context& ctx);

// Passes when the context carries no ConfigActivationAuthority. An authority with an empty
// fingerprint, or one whose generation or fingerprint differs from the stored active ones,
// fails with ErrConfigActivationGenerationChanged; load errors pass through unwrapped.
Result<void> requireConfigActivationGeneration(const Context& ctx, Conn& tx);

// Tracker ids trimmed and upper-cased, empty and repeated ones dropped, sorted by bytes.
std::vector<api::TrackerID> normalizeConfigImpactTrackerIDs(const std::vector<api::TrackerID>& ids);
// Tracker ids normalised, details sorted by kind and then by their ids joined with ",", and
// adjacent equal details collapsed.
std::vector<api::ConfigImpactDetail> normalizeConfigImpactDetails(const std::vector<api::ConfigImpactDetail>& details);
// A JSON array of details (null is empty), normalised. Failure: "db decode config activation
// impacts: ...".
Result<std::vector<api::ConfigImpactDetail>> decodeConfigImpactDetails(std::string_view text);
// The distinct kinds of normalised details, in order.
std::vector<api::ConfigImpact> configImpactKinds(const std::vector<api::ConfigImpactDetail>& details);
bool validConfigActivationFailureCode(const api::ConfigActivationFailureCode& code);

}  // namespace strev::db

namespace strev::db {

// ---- conditional configuration save ----

// Inside the caller's transaction: passes when the stored configuration rows hold exactly the
// sections of `expected_snapshot` (a JSON object of section name → section value; {} or null
// for none), each compared in its compact form (white space outside strings removed; member
// order, number forms and escapes as written). Any difference is
// ErrConfigActivationGenerationChanged. Writes nothing. Failures: "db decode expected config
// snapshot: invalid JSON", "db compact expected config section: invalid JSON", "db read config
// snapshot for comparison: ...", "db scan config snapshot: ...", "db compact current config
// section: invalid JSON", "db iterate config snapshot: ...".
Result<void> requireFullConfigUnchanged(const Context& ctx, Conn& tx, std::string_view expected_snapshot);

// The compact form of a JSON text, or nullopt when it is not exactly one valid JSON value.
std::optional<std::string> compactJSON(std::string_view text);

// ---- activation safety and workflow impacts ----

// Rewrites one stored workflow state for one impact. The result keeps owner, workflow and
// creation time, and either equals the input (nothing to change) or carries revision + 1.
using ConfigActivationWorkflowTransform = std::function<Result<api::ReleaseWorkflowStateRecord>(
    const api::ReleaseWorkflowStateRecord& state, const api::ConfigImpactDetail& impact)>;

// Whether the configuration may change now, inside the caller's transaction; returns the
// active-input record it inspected. The runtime form (`startup` false) refuses any input
// transition, any queued or running operation (api::ErrActiveInputBusy) and any started or
// unknown external effect (api::ErrExternalEffectOutcomeUnknown). The start-up form tolerates
// what a crashed process left once its leases have run out, names why it refuses
// ("...: reason=<reason> ..."), and also refuses open submission fences.
Result<api::ActiveInputRecord> requireConfigActivationSafeForStartup(const Context& ctx, Conn& tx, bool startup);
Result<api::ActiveInputRecord> requireConfigActivationSafe(const Context& ctx, Conn& tx);
Result<api::ActiveInputRecord> requireStartupConfigActivationSafe(const Context& ctx, Conn& tx);

// The runtime rule in a write transaction ("check config activation safety"), so that it is
// ordered with concurrent writers: true when it passes; false without error when work is live
// or an outcome is open; false with the error otherwise.
Result<bool> ConfigActivationSafe(SQLiteRepository& repo, const Context& ctx);

// Applies each impact, in order, to the workflow the active input is bound to, inside the
// caller's transaction (the state row is loaded even for no impacts). A changed state is saved
// under its new revision with its storage rows; an unchanged one writes nothing.
Result<void> applyConfigActivationWorkflowImpacts(const Context& ctx, Conn& tx,
                                                  const std::vector<api::ConfigImpactDetail>& impacts,
                                                  const ConfigActivationWorkflowTransform& transform,
                                                  const api::ActiveInputRecord& active);

// ---- the activation protocol ----

// 32 lower-case hexadecimal digits from the cryptographic random source.
Result<std::string> newConfigActivationID();

// Records the fingerprint of the running configuration when none is recorded; the same one
// again changes nothing; another one is ErrConfigActivationGenerationChanged.
Result<api::ConfigActivation> InitializeConfigActivationFingerprint(SQLiteRepository& repo, const Context& ctx,
                                                                    std::string_view fingerprint);

// Start-up: the running configuration's fingerprint differs from the recorded one. Raises the
// generation by one after checking that `expected` is still the stored record, that the stored
// configuration still equals `expected_snapshot`, and the start-up safety rule; rewrites the
// bound workflow through `transform` when there are impacts. A pending activation follows to
// the new generation; a recorded failure stays.
Result<api::ConfigActivation> ReconcileConfigActivationWithImpacts(
    SQLiteRepository& repo, const Context& ctx, std::string_view expected_snapshot, std::string_view fingerprint,
    const ConfigActivationWorkflowTransform& transform, const api::ConfigActivation& expected,
    const std::vector<api::ConfigImpactDetail>& impacts);

// Saves `candidate` as the one pending activation, clearing a recorded failure. While another
// is pending: a ConfigActivationPendingError carrying the pending record.
Result<api::ConfigActivation> SavePendingConfigActivation(SQLiteRepository& repo, const Context& ctx,
                                                          std::string_view owner, std::string_view candidate,
                                                          const std::vector<api::ConfigImpactDetail>& impacts);

struct PendingConfigActivationCandidate {
  api::ConfigActivation Activation;
  std::string Candidate;
};
// The payload of the error LoadPendingConfigActivationCandidate gives when nothing is pending:
// the current record. That error matches ErrNoRows.
struct NoPendingConfigActivation {
  api::ConfigActivation Activation;
};
// The pending record and a private copy of its candidate, read in a transaction that is always
// rolled back.
Result<PendingConfigActivationCandidate> LoadPendingConfigActivationCandidate(SQLiteRepository& repo,
                                                                              const Context& ctx);

// Turns the pending activation `activation_id` into a recorded failure with `code` (one of the
// six failure codes); for another id or state the current record comes back unchanged.
Result<api::ConfigActivation> FailPendingConfigActivation(SQLiteRepository& repo, const Context& ctx,
                                                          std::string_view activation_id,
                                                          const api::ConfigActivationFailureCode& code);
// Dismisses the recorded failure of `activation_id`; otherwise returns the current record.
Result<api::ConfigActivation> ClearConfigActivationFailure(SQLiteRepository& repo, const Context& ctx,
                                                           std::string_view activation_id);

// Activates a new generation inside the caller's open write transaction `tx` (it neither
// commits nor rolls back): checks `expected` against the stored record and the runtime safety
// rule, rewrites the active input's workflow through `transform` (when given), raises the
// generation by one, clears a recorded failure and removes the pending row it activates.
// Callers write their configuration sections in the same transaction.
Result<api::ConfigActivation> ActivateConfigTx(SQLiteRepository* repo, const Context& ctx, Conn* tx,
                                               std::string_view fingerprint,
                                               const std::vector<api::ConfigImpactDetail>& impacts,
                                               const api::ConfigActivation& expected,
                                               const ConfigActivationWorkflowTransform& transform);

}  // namespace strev::db
