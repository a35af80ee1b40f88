#include <limits>
#include <optional>
#include <string>

#include "base/crypto.h"
#include "base/strings.h"
#include "json/codec.h"
#include "services/db/active_input_guards.h"
#include "services/db/config_activation.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxCounter = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

const Error& notInitialized() {
  static const Error err = Error::New("db: repository not initialized");
  return err;
}

Error fingerprintRequired() { return Error::New("db: config activation fingerprint is required"); }

std::string encodeImpacts(const std::vector<api::ConfigImpactDetail>& impacts) {
  auto text = json::Marshal(impacts);
  return text ? *text : std::string("[]");
}

Time storeNow() { return Time::Now().UTC(); }

// Raises the active input's revision by one and writes it back.
Result<void> raiseActiveInputRevision(const Context& ctx, Conn& tx, api::ActiveInputRecord active) {
  if (active.Revision >= kMaxCounter) {
    return Error::New("db: active input revision exhausted during config activation");
  }
  active.Revision += 1;
  return writeActiveInput(ctx, tx, active);
}

constexpr std::string_view kResetFailure =
    "failed_activation_id = '', failed_code = '', failed_impacts_json = '[]', failed_at = ''";

}  // namespace

Result<std::string> newConfigActivationID() {
  std::string bytes = TRY(RandomBytes(16));
  return HexEncode(bytes);
}

Result<api::ConfigActivation> InitializeConfigActivationFingerprint(SQLiteRepository& repo, const Context& ctx,
                                                                    std::string_view fingerprint) {
  if (repo.database() == nullptr) return notInitialized();
  if (TrimSpace(fingerprint).empty()) return fingerprintRequired();
  api::ConfigActivation result;
  TRY(repo.withWriteTx(ctx, "initialize config activation fingerprint", [&](Conn& tx) -> Result<void> {
    const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
    if (!current.Fingerprint.empty() && current.Fingerprint.str() != fingerprint) {
      return ErrConfigActivationGenerationChanged;
    }
    if (current.Fingerprint.empty()) {
      auto set = tx.Exec(ctx, "UPDATE config_activation SET fingerprint = ? WHERE singleton = 1", {fingerprint});
      if (!set) return Wrap(set.error(), "db initialize config activation fingerprint");
    }
    result = TRY(loadConfigActivation(ctx, tx));
    return Ok();
  }));
  return result;
}

Result<api::ConfigActivation> SavePendingConfigActivation(SQLiteRepository& repo, const Context& ctx,
                                                          std::string_view owner, std::string_view candidate,
                                                          const std::vector<api::ConfigImpactDetail>& impacts) {
  if (repo.database() == nullptr) return notInitialized();
  if (candidate.empty()) return Error::New("db: pending config activation candidate is required");
  const std::string trimmed_owner(TrimSpace(owner));
  if (trimmed_owner.empty()) return Error::New("db: pending config activation owner is required");
  auto id = newConfigActivationID();
  if (!id) return Wrap(id.error(), "db generate config activation id");
  const std::vector<api::ConfigImpactDetail> normalized = normalizeConfigImpactDetails(impacts);
  const std::string encoded = encodeImpacts(normalized);

  api::ConfigActivation result;
  TRY(repo.withWriteTx(ctx, "save pending config activation", [&](Conn& tx) -> Result<void> {
    const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
    if (current.Status == api::ConfigActivationPending) return api::NewConfigActivationPendingError(current);
    auto cleared = tx.Exec(ctx, fmt::format("UPDATE config_activation SET {} WHERE singleton = 1", kResetFailure));
    if (!cleared) return Wrap(cleared.error(), "db clear prior config activation failure");
    const Time now = storeNow();
    auto inserted = tx.Exec(ctx,
                            "INSERT INTO config_activation_pending (singleton, activation_id, initiating_owner, status, "
                            "base_generation, impacts_json, candidate_json, updated_at) "
                            "VALUES (1, ?, ?, 'pending', ?, ?, ?, ?)",
                            {*id, trimmed_owner, static_cast<long long>(current.ActiveGeneration), Blob{encoded},
                             Blob{candidate}, FormatWorkflowStateTime(now)});
    if (!inserted) return Wrap(inserted.error(), "db save pending config activation");
    result = api::ConfigActivation{};
    result.Status = api::ConfigActivationPending;
    result.ActivationID = *id;
    result.ActiveGeneration = current.ActiveGeneration;
    result.PendingGeneration = current.ActiveGeneration + 1;
    result.Impacts = configImpactKinds(normalized);
    result.UpdatedAt = now;
    return Ok();
  }));
  return result;
}

Result<PendingConfigActivationCandidate> LoadPendingConfigActivationCandidate(SQLiteRepository& repo,
                                                                              const Context& ctx) {
  if (repo.database() == nullptr) return notInitialized();
  Lease lease = TRY(repo.readConn(ctx));
  Conn& conn = lease.conn();
  const bool own_tx = !conn.InTransaction();
  if (own_tx) {
    if (auto begun = conn.Exec(ctx, "BEGIN"); !begun) {
      return Wrap(begun.error(), "db load pending config activation begin");
    }
  }
  auto read = [&]() -> Result<PendingConfigActivationCandidate> {
    PendingConfigActivationCandidate out;
    out.Activation = TRY(loadConfigActivation(ctx, conn));
    if (out.Activation.Status != api::ConfigActivationPending) {
      return Error::Typed(NoPendingConfigActivation{out.Activation}, ErrNoRows.message(), {ErrNoRows});
    }
    auto row = conn.QueryRow(ctx, "SELECT candidate_json FROM config_activation_pending WHERE singleton = 1");
    if (!row) return Wrap(row.error(), "db load pending config activation candidate");
    out.Candidate = row->Text(0);
    return out;
  };
  Result<PendingConfigActivationCandidate> result = read();
  if (own_tx && conn.InTransaction()) (void)conn.Exec(ctx.Detached(std::chrono::seconds(5)), "ROLLBACK");
  return result;
}

Result<api::ConfigActivation> FailPendingConfigActivation(SQLiteRepository& repo, const Context& ctx,
                                                          std::string_view activation_id,
                                                          const api::ConfigActivationFailureCode& code) {
  if (repo.database() == nullptr) return notInitialized();
  const std::string id(TrimSpace(activation_id));
  if (id.empty() || !validConfigActivationFailureCode(code)) {
    return Error::New("db: config activation failure identity is required");
  }
  api::ConfigActivation result;
  TRY(repo.withWriteTx(ctx, "fail pending config activation", [&](Conn& tx) -> Result<void> {
    const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
    if (current.Status != api::ConfigActivationPending || current.ActivationID != id) {
      result = current;
      return Ok();
    }
    auto impacts = tx.QueryRow(ctx, "SELECT impacts_json FROM config_activation_pending WHERE activation_id = ?", {id});
    if (!impacts) return Wrap(impacts.error(), "db load failed config activation impacts");
    const std::string impacts_json = impacts->Text(0);
    impacts->Close();
    auto saved = tx.Exec(ctx,
                         "UPDATE config_activation SET failed_activation_id = ?, failed_code = ?, "
                         "failed_impacts_json = ?, failed_at = ? WHERE singleton = 1",
                         {id, code.str(), Blob{impacts_json}, FormatWorkflowStateTime(storeNow())});
    if (!saved) return Wrap(saved.error(), "db save config activation failure");
    auto removed = tx.Exec(ctx, "DELETE FROM config_activation_pending WHERE activation_id = ?", {id});
    if (!removed) return Wrap(removed.error(), "db clear failed config activation candidate");
    result = TRY(loadConfigActivation(ctx, tx));
    return Ok();
  }));
  return result;
}

Result<api::ConfigActivation> ClearConfigActivationFailure(SQLiteRepository& repo, const Context& ctx,
                                                           std::string_view activation_id) {
  if (repo.database() == nullptr) return notInitialized();
  const std::string id(TrimSpace(activation_id));
  if (id.empty()) return Error::New("db: config activation ID is required");
  api::ConfigActivation result;
  TRY(repo.withWriteTx(ctx, "clear config activation failure", [&](Conn& tx) -> Result<void> {
    const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
    if (current.Status != api::ConfigActivationFailed || current.ActivationID != id) {
      result = current;
      return Ok();
    }
    auto cleared = tx.Exec(ctx, fmt::format("UPDATE config_activation SET {} WHERE singleton = 1", kResetFailure));
    if (!cleared) return Wrap(cleared.error(), "db clear config activation failure");
    result = TRY(loadConfigActivation(ctx, tx));
    return Ok();
  }));
  return result;
}

Result<api::ConfigActivation> ActivateConfigTx(SQLiteRepository* repo, const Context& ctx, Conn* tx,
                                               std::string_view fingerprint,
                                               const std::vector<api::ConfigImpactDetail>& impacts,
                                               const api::ConfigActivation& expected,
                                               const ConfigActivationWorkflowTransform& transform) {
  if (repo == nullptr || repo->database() == nullptr || tx == nullptr) {
    return Error::New("db: config activation repository and transaction are required");
  }
  const api::ConfigActivation current = TRY(loadConfigActivation(ctx, *tx));
  if (TrimSpace(fingerprint).empty()) return fingerprintRequired();
  if (expected.ActiveGeneration >= kMaxCounter) return Error::New("db: config activation generation exhausted");
  if (expected.ActiveGeneration != current.ActiveGeneration) return ErrConfigActivationGenerationChanged;
  const bool activating_pending = expected.Status == api::ConfigActivationPending;
  if (activating_pending) {
    if (current.Status != api::ConfigActivationPending || expected.ActivationID.empty() ||
        expected.ActivationID != current.ActivationID) {
      return ErrConfigActivationGenerationChanged;
    }
  } else if (current.Status == api::ConfigActivationPending) {
    return api::NewConfigActivationPendingError(current);
  }
  const api::ActiveInputRecord active = TRY(requireConfigActivationSafe(ctx, *tx));
  const std::vector<api::ConfigImpactDetail> normalized = normalizeConfigImpactDetails(impacts);
  if (active.State == api::ActiveInputActive && transform) {
    TRY(applyConfigActivationWorkflowImpacts(ctx, *tx, normalized, transform, active));
    TRY(raiseActiveInputRevision(ctx, *tx, active));
  }
  const Time now = storeNow();
  const uint64_t generation = expected.ActiveGeneration + 1;
  auto updated = tx->Exec(ctx,
                          fmt::format("UPDATE config_activation SET generation = ?, fingerprint = ?, impacts_json = ?, "
                                      "updated_at = ?, {} WHERE singleton = 1",
                                      kResetFailure),
                          {static_cast<long long>(generation), fingerprint, Blob{encodeImpacts(normalized)},
                           FormatWorkflowStateTime(now)});
  if (!updated) return Wrap(updated.error(), "db update config activation");
  if (activating_pending) {
    auto removed =
        tx->Exec(ctx, "DELETE FROM config_activation_pending WHERE activation_id = ?", {expected.ActivationID});
    if (!removed) return Wrap(removed.error(), "db clear pending config activation");
  }
  api::ConfigActivation result;
  result.Status = api::ConfigActivationActive;
  result.ActiveGeneration = generation;
  result.Fingerprint = api::WorkflowFingerprint(std::string(fingerprint));
  result.Impacts = configImpactKinds(normalized);
  result.UpdatedAt = now;
  return result;
}

Result<api::ConfigActivation> ReconcileConfigActivationWithImpacts(
    SQLiteRepository& repo, const Context& ctx, std::string_view expected_snapshot, std::string_view fingerprint,
    const ConfigActivationWorkflowTransform& transform, const api::ConfigActivation& expected,
    const std::vector<api::ConfigImpactDetail>& impacts) {
  if (repo.database() == nullptr) return notInitialized();
  if (TrimSpace(fingerprint).empty()) return fingerprintRequired();
  api::ConfigActivation result;
  TRY(repo.withWriteTx(ctx, "reconcile config activation", [&](Conn& tx) -> Result<void> {
    const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
    const bool still_expected = current.ActiveGeneration == expected.ActiveGeneration &&
                                current.Fingerprint == expected.Fingerprint && current.Status == expected.Status &&
                                current.ActivationID == expected.ActivationID;
    if (!still_expected || current.Fingerprint.empty() || current.ActiveGeneration >= kMaxCounter) {
      return ErrConfigActivationGenerationChanged;
    }
    TRY(requireFullConfigUnchanged(ctx, tx, expected_snapshot));
    const api::ActiveInputRecord active = TRY(requireStartupConfigActivationSafe(ctx, tx));
    const bool bound = active.State == api::ActiveInputActive || (!active.InputID.empty() && !active.WorkflowID.empty());
    if (!impacts.empty() && bound) {
      if (!transform) return Error::New("db: config activation workflow transform is required");
      TRY(applyConfigActivationWorkflowImpacts(ctx, tx, impacts, transform, active));
      TRY(raiseActiveInputRevision(ctx, tx, active));
    }
    const uint64_t generation = current.ActiveGeneration + 1;
    auto updated = tx.Exec(ctx,
                           "UPDATE config_activation SET generation = ?, fingerprint = ?, impacts_json = ?, "
                           "updated_at = ? WHERE singleton = 1",
                           {static_cast<long long>(generation), fingerprint, Blob{encodeImpacts(impacts)},
                            FormatWorkflowStateTime(storeNow())});
    if (!updated) return Wrap(updated.error(), "db reconcile config activation");
    if (current.Status == api::ConfigActivationPending) {
      auto rebased = tx.Exec(ctx, "UPDATE config_activation_pending SET base_generation = ? WHERE singleton = 1",
                             {static_cast<long long>(generation)});
      if (!rebased) return Wrap(rebased.error(), "db rebase pending config activation");
    }
    result = TRY(loadConfigActivation(ctx, tx));
    return Ok();
  }));
  return result;
}

}  // namespace strev::db
