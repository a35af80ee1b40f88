// Metadata evidence rows.
#include "services/db/evidence_store.h"

#include "base/strings.h"
#include "services/db/errors.h"

namespace strev::db {

Result<void> MetadataEvidenceStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<api::MetadataEvidence> MetadataEvidenceStore::LoadMetadataEvidence(Context& ctx, std::string_view source_path,
                                                                          std::string_view source_fingerprint,
                                                                          std::string_view domain,
                                                                          std::string_view key) {
  TRY(checkReady());
  api::MetadataEvidence evidence;
  evidence.SourcePath = std::string(TrimSpace(source_path));
  evidence.SourceFingerprint = std::string(TrimSpace(source_fingerprint));
  evidence.Domain = std::string(TrimSpace(domain));
  evidence.Key = std::string(TrimSpace(key));
  if (evidence.SourcePath.empty() || evidence.SourceFingerprint.empty() || evidence.Domain.empty() ||
      evidence.Key.empty()) {
    return ErrInvalidInput;
  }
  {
    Lease lease = TRY(repo_->readConn(ctx));
    auto row = lease->QueryRow(ctx,
                               "SELECT outcome, payload_json FROM metadata_evidence WHERE source_path = ? "
                               "AND source_fingerprint = ? AND domain = ? AND query_key = ?",
                               {evidence.SourcePath, evidence.SourceFingerprint, evidence.Domain, evidence.Key});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return ErrNotFound;
      return Wrap(row.error(), "db metadata evidence: load");
    }
    evidence.Outcome = api::MetadataEvidenceOutcome(row->Text(0));
    evidence.Payload = row->Text(1);
  }
  if (!api::NormalizeMetadataEvidence(evidence)) return Error::New("db metadata evidence: invalid stored record");
  return evidence;
}

Result<void> MetadataEvidenceStore::SaveMetadataEvidence(Context& ctx, const api::MetadataEvidence& given) {
  TRY(checkReady());
  if (auto err = ctx.Err()) return Wrap(*err, "db metadata evidence: save canceled");
  auto normalized = api::NormalizeMetadataEvidence(given);
  if (!normalized) return ErrInvalidInput;
  const api::MetadataEvidence& e = *normalized;
  // Inside a history deletion the carried transaction is the only way to the connection.
  Lease lease = TRY(repo_->readConn(ctx));
  auto saved =
      lease->Exec(ctx,
                  "INSERT INTO metadata_evidence (source_path, source_fingerprint, domain, query_key, outcome, "
                  "payload_json) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(source_path, source_fingerprint, "
                  "domain, query_key) DO UPDATE SET outcome = excluded.outcome, "
                  "payload_json = excluded.payload_json",
                  {e.SourcePath, e.SourceFingerprint, e.Domain, e.Key, e.Outcome.str(), e.Payload});
  if (!saved) return Wrap(saved.error(), "db metadata evidence: save");
  return Ok();
}

}  // namespace strev::db
