#include "services/db/config_activation.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/strings.h"
#include "json/codec.h"

namespace strev::db {

namespace {

constexpr uint64_t kMaxPendingBaseGeneration = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

std::string joinedTrackerIDs(const api::ConfigImpactDetail& detail) {
  std::vector<std::string> ids;
  ids.reserve(detail.TrackerIDs.size());
  for (const auto& id : detail.TrackerIDs) ids.push_back(id.str());
  return Join(ids, ",");
}

}  // namespace

std::vector<api::TrackerID> normalizeConfigImpactTrackerIDs(const std::vector<api::TrackerID>& ids) {
  std::set<std::string> seen;
  for (const auto& id : ids) {
    std::string normalized = ToUpper(TrimSpace(id.str()));
    if (!normalized.empty()) seen.insert(std::move(normalized));
  }
  std::vector<api::TrackerID> out;
  for (const auto& id : seen) out.emplace_back(id);
  return out;
}

std::vector<api::ConfigImpactDetail> normalizeConfigImpactDetails(const std::vector<api::ConfigImpactDetail>& details) {
  std::vector<api::ConfigImpactDetail> out = details;
  for (auto& detail : out) detail.TrackerIDs = normalizeConfigImpactTrackerIDs(detail.TrackerIDs);
  std::stable_sort(out.begin(), out.end(), [](const api::ConfigImpactDetail& a, const api::ConfigImpactDetail& b) {
    if (a.Kind != b.Kind) return a.Kind.str() < b.Kind.str();
    return joinedTrackerIDs(a) < joinedTrackerIDs(b);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Result<std::vector<api::ConfigImpactDetail>> decodeConfigImpactDetails(std::string_view text) {
  std::optional<std::vector<api::ConfigImpactDetail>> decoded;
  if (auto ok = json::Unmarshal(text, decoded); !ok) return Wrap(ok.error(), "db decode config activation impacts");
  if (!decoded) return std::vector<api::ConfigImpactDetail>{};
  return normalizeConfigImpactDetails(*decoded);
}

std::vector<api::ConfigImpact> configImpactKinds(const std::vector<api::ConfigImpactDetail>& details) {
  std::vector<api::ConfigImpact> kinds;
  for (const auto& detail : details) {
    if (std::find(kinds.begin(), kinds.end(), detail.Kind) == kinds.end()) kinds.push_back(detail.Kind);
  }
  return kinds;
}

bool validConfigActivationFailureCode(const api::ConfigActivationFailureCode& code) {
  return code == api::ConfigActivationFailureBuild || code == api::ConfigActivationFailureCookies ||
         code == api::ConfigActivationFailurePersist || code == api::ConfigActivationFailureNormalize ||
         code == api::ConfigActivationFailureValidateStored || code == api::ConfigActivationFailureValidateRuntime;
}

Result<api::ConfigActivation> loadConfigActivation(const Context& ctx, Conn& conn) {
  api::ConfigActivation active;
  std::string impacts;
  std::string updated_at;
  std::string failed_id;
  std::string failed_code;
  std::string failed_impacts;
  std::string failed_at;
  {
    auto row = conn.QueryRow(ctx,
                             "SELECT generation, fingerprint, impacts_json, updated_at, failed_activation_id, "
                             "failed_code, failed_impacts_json, failed_at FROM config_activation WHERE singleton = 1");
    if (!row) return Wrap(row.error(), "db load config activation");
    active.ActiveGeneration = static_cast<uint64_t>(row->Int64(0));
    active.Fingerprint = api::WorkflowFingerprint(row->Text(1));
    impacts = row->Text(2);
    updated_at = row->Text(3);
    failed_id = row->Text(4);
    failed_code = row->Text(5);
    failed_impacts = row->Text(6);
    failed_at = row->Text(7);
  }
  active.Status = api::ConfigActivationActive;
  active.Impacts = configImpactKinds(TRY(decodeConfigImpactDetails(impacts)));
  auto updated = Time::ParseRFC3339(updated_at);
  if (!updated) return Wrap(updated.error(), "db parse config activation update");
  active.UpdatedAt = *updated;

  auto pending = conn.QueryRow(ctx,
                               "SELECT activation_id, base_generation, impacts_json, updated_at "
                               "FROM config_activation_pending WHERE singleton = 1");
  if (!pending) {
    if (!pending.error().Is(ErrNoRows)) return Wrap(pending.error(), "db load pending config activation");
    if (failed_id.empty()) return active;
    api::ConfigActivation failed = active;
    failed.Status = api::ConfigActivationFailed;
    failed.ActivationID = failed_id;
    failed.FailureCode = api::ConfigActivationFailureCode(failed_code);
    if (!validConfigActivationFailureCode(failed.FailureCode)) {
      return Error::New("db: config activation failure code is invalid");
    }
    failed.Impacts = configImpactKinds(TRY(decodeConfigImpactDetails(failed_impacts)));
    auto at = Time::ParseRFC3339(failed_at);
    if (!at) return Wrap(at.error(), "db parse config activation failure update");
    failed.UpdatedAt = *at;
    return failed;
  }
  const std::string activation_id = pending->Text(0);
  const int64_t base = pending->Int64(1);
  const std::string pending_impacts = pending->Text(2);
  const std::string pending_at = pending->Text(3);
  pending->Close();
  if (base < 0 || static_cast<uint64_t>(base) != active.ActiveGeneration ||
      active.ActiveGeneration >= kMaxPendingBaseGeneration) {
    return Error::New("db: pending config activation generation is invalid");
  }
  api::ConfigActivation result = active;
  result.Status = api::ConfigActivationPending;
  result.ActivationID = activation_id;
  result.PendingGeneration = active.ActiveGeneration + 1;
  result.Impacts = configImpactKinds(TRY(decodeConfigImpactDetails(pending_impacts)));
  auto at = Time::ParseRFC3339(pending_at);
  if (!at) return Wrap(at.error(), "db parse pending config activation update");
  result.UpdatedAt = *at;
  return result;
}

Result<api::ConfigActivation> LoadConfigActivation(SQLiteRepository& repo, const Context& ctx) {
  if (repo.database() == nullptr) return Error::New("db: repository not initialized");
  Lease lease = TRY(repo.readConn(ctx));
  Conn& conn = lease.conn();
  if (conn.InTransaction()) return loadConfigActivation(ctx, conn);
  if (auto begun = conn.Exec(ctx, "BEGIN"); !begun) return Wrap(begun.error(), "db load config activation begin");
  Result<api::ConfigActivation> loaded = loadConfigActivation(ctx, conn);
  if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(std::chrono::seconds(5)), "ROLLBACK");
  return loaded;
}

Result<void> requireConfigActivationGeneration(const Context& ctx, Conn& tx) {
  auto authority = api::ConfigActivationAuthorityFromContext(ctx);
  if (!authority) return Ok();
  if (authority->Fingerprint.empty()) return ErrConfigActivationGenerationChanged;
  const api::ConfigActivation current = TRY(loadConfigActivation(ctx, tx));
  if (current.ActiveGeneration != authority->Generation || current.Fingerprint != authority->Fingerprint) {
    return ErrConfigActivationGenerationChanged;
  }
  return Ok();
}

}  // namespace strev::db
