// The upload ledger and the tracker records.
#include "services/db/upload_history_store.h"

#include "api/readiness.h"
#include "base/strings.h"
#include "json/codec.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/release_state.h"

namespace strev::db {

Result<void> UploadHistoryStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

// ---- the upload ledger ----

Result<void> UploadHistoryStore::CreateUploadRecord(Context& ctx, const api::UploadRecord& record) {
  TRY(checkReady());
  if (IsBlank(record.Tracker) || IsBlank(record.SourcePath)) return ErrInvalidInput;
  std::string status(TrimSpace(record.Status));
  if (status.empty()) status = "pending";
  auto created = repo_->execWrite(ctx, "create upload record",
                                  "INSERT INTO upload_records (tracker, status, created_at, source_path) "
                                  "VALUES (?, ?, ?, ?)",
                                  {record.Tracker, status, timeToStore(record.CreatedAt), record.SourcePath});
  if (!created) return Wrap(created.error(), "db create upload record");
  return Ok();
}

Result<std::vector<api::UploadRecord>> UploadHistoryStore::ListUploadHistoryByPath(Context& ctx,
                                                                                   std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT tracker, status, created_at, source_path FROM upload_records "
                           "WHERE source_path = ? ORDER BY created_at DESC, id DESC",
                           {path});
  if (!rows) return Wrap(rows.error(), "db list upload history");
  std::vector<api::UploadRecord> records;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list upload history");
    if (!*next) break;
    records.push_back({rows->Text(0), rows->Text(1), storedTime(rows->Text(2)), rows->Text(3)});
  }
  return records;
}

Result<void> UploadHistoryStore::UpdateLatestUploadRecordStatus(Context& ctx, std::string_view source_path,
                                                                std::string_view tracker, std::string_view status) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  const std::string_view name = TrimSpace(tracker);
  const std::string_view value = TrimSpace(status);
  if (path.empty() || name.empty() || value.empty()) return ErrInvalidInput;
  auto changed = repo_->execWrite(ctx, "update upload status",
                                  "UPDATE upload_records SET status = ? WHERE id = (SELECT id FROM upload_records "
                                  "WHERE source_path = ? AND tracker = ? ORDER BY created_at DESC, id DESC LIMIT 1)",
                                  {value, path, name});
  if (!changed) return Wrap(changed.error(), "db update upload status");
  if (*changed == 0) return ErrNotFound;
  return Ok();
}

// ---- rule failures ----

Result<void> UploadHistoryStore::SaveTrackerRuleFailures(Context& ctx, std::string_view source_path,
                                                         std::string_view tracker,
                                                         const std::vector<api::TrackerRuleFailure>& failures) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  const std::string name = ToUpper(TrimSpace(tracker));
  if (path.empty() || name.empty()) return ErrInvalidInput;
  return repo_->withWriteTx(ctx, "save tracker rule failures", [&](Conn& tx) -> Result<void> {
    auto deleted =
        tx.Exec(ctx, "DELETE FROM tracker_rule_failures WHERE source_path = ? AND tracker = ?", {path, name});
    if (!deleted) return Wrap(deleted.error(), "db save tracker rule failures: delete");
    for (const api::TrackerRuleFailure& failure : failures) {
      const std::string_view rule = TrimSpace(failure.Rule);
      if (rule.empty()) continue;
      auto inserted = tx.Exec(
          ctx,
          "INSERT INTO tracker_rule_failures (source_path, tracker, rule, reason, disposition, "
          "authorized, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {path, name, rule, TrimSpace(failure.Reason), api::NormalizeRuleDisposition(failure.Disposition).str(),
           failure.Authorized, timeToStore(failure.CreatedAt)});
      if (!inserted) return Wrap(inserted.error(), "db save tracker rule failures: insert");
    }
    return Ok();
  });
}

Result<std::vector<api::TrackerRuleFailure>> UploadHistoryStore::ListTrackerRuleFailuresByPath(
    Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT source_path, tracker, rule, reason, disposition, authorized, created_at "
                           "FROM tracker_rule_failures WHERE source_path = ? ORDER BY id",
                           {path});
  if (!rows) return Wrap(rows.error(), "db list tracker rule failures");
  std::vector<api::TrackerRuleFailure> failures;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list tracker rule failures");
    if (!*next) break;
    failures.push_back({rows->Text(0), rows->Text(1), rows->Text(2), rows->Text(3), api::RuleDisposition(rows->Text(4)),
                        rows->Int64(5) != 0, storedTime(rows->Text(6))});
  }
  return failures;
}

// ---- tracker timestamps ----

Result<Time> UploadHistoryStore::GetTrackerTimestamp(Context& ctx, std::string_view tracker) {
  TRY(checkReady());
  const std::string_view name = TrimSpace(tracker);
  if (name.empty()) return ErrInvalidInput;
  std::string text;
  {
    Lease lease = TRY(repo_->readConn(ctx));
    auto row = lease->QueryRow(ctx, "SELECT updated_at FROM tracker_timestamps WHERE tracker = ?", {name});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return ErrNotFound;
      return Wrap(row.error(), "db tracker timestamp");
    }
    text = row->Text(0);
  }
  if (text.empty()) return Time();
  auto parsed = Time::ParseRFC3339(text);
  if (!parsed) return Wrap(parsed.error(), "db tracker timestamp parse");
  return *parsed;
}

Result<void> UploadHistoryStore::SaveTrackerTimestamp(Context& ctx, const api::TrackerTimestamp& timestamp) {
  TRY(checkReady());
  const std::string_view name = TrimSpace(timestamp.Tracker);
  if (name.empty()) return ErrInvalidInput;
  auto saved = repo_->execWrite(ctx, "save tracker timestamp",
                                "INSERT INTO tracker_timestamps (tracker, updated_at) VALUES (?, ?) "
                                "ON CONFLICT(tracker) DO UPDATE SET updated_at = excluded.updated_at",
                                {name, timeToStore(timestamp.UpdatedAt)});
  if (!saved) return Wrap(saved.error(), "db save tracker timestamp");
  return Ok();
}

// ---- tracker metadata ----

Result<void> UploadHistoryStore::SaveTrackerMetadata(Context& ctx, const api::TrackerMetadata& m) {
  TRY(checkReady());
  if (IsBlank(m.SourcePath) || IsBlank(m.Tracker)) return ErrInvalidInput;
  const api::Category category = api::NormalizeCategory(m.Category.str());
  const std::string stored_category =
      category == api::CategoryTV || category == api::CategoryMovie ? category.str() : std::string();
  std::string previews = "{}";
  if (!m.ImagePreviews.empty()) {
    auto encoded = json::Marshal(m.ImagePreviews);
    if (!encoded) return Wrap(encoded.error(), "db save tracker image previews");
    previews = std::move(*encoded);
  }
  auto saved = repo_->execWrite(
      ctx, "save tracker metadata",
      "INSERT INTO tracker_metadata (source_path, tracker, tracker_id, torrent_url, info_hash, tmdb_id, imdb_id, "
      "tvdb_id, mal_id, category, description, image_urls, image_previews, filename, matched, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path, tracker) DO UPDATE SET "
      "tracker_id = excluded.tracker_id, torrent_url = excluded.torrent_url, info_hash = excluded.info_hash, "
      "tmdb_id = excluded.tmdb_id, imdb_id = excluded.imdb_id, tvdb_id = excluded.tvdb_id, mal_id = excluded.mal_id, "
      "category = excluded.category, description = excluded.description, image_urls = excluded.image_urls, "
      "image_previews = excluded.image_previews, filename = excluded.filename, matched = excluded.matched, "
      "updated_at = excluded.updated_at",
      {m.SourcePath, m.Tracker, m.TrackerID, m.TorrentURL, m.InfoHash, static_cast<long long>(m.TMDBID),
       static_cast<long long>(m.IMDBID), static_cast<long long>(m.TVDBID), static_cast<long long>(m.MALID),
       stored_category, m.Description, encodeStringList(m.ImageURLs), previews, m.Filename, m.Matched,
       timeToStore(m.UpdatedAt)});
  if (!saved) return Wrap(saved.error(), "db save tracker metadata");
  return Ok();
}

Result<std::vector<api::TrackerMetadata>> UploadHistoryStore::ListTrackerMetadataByPath(Context& ctx,
                                                                                        std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT tracker, tracker_id, torrent_url, info_hash, tmdb_id, imdb_id, tvdb_id, mal_id, "
                           "category, description, image_urls, image_previews, filename, matched, updated_at "
                           "FROM tracker_metadata WHERE source_path = ? ORDER BY tracker",
                           {path});
  if (!rows) return Wrap(rows.error(), "db list tracker metadata");
  std::vector<api::TrackerMetadata> list;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list tracker metadata");
    if (!*next) break;
    api::TrackerMetadata m;
    m.SourcePath = std::string(path);
    m.Tracker = rows->Text(0);
    m.TrackerID = rows->Text(1);
    m.TorrentURL = rows->Text(2);
    m.InfoHash = rows->Text(3);
    m.TMDBID = rows->Int64(4);
    m.IMDBID = rows->Int64(5);
    m.TVDBID = rows->Int64(6);
    m.MALID = rows->Int64(7);
    m.Category = api::Category(rows->Text(8));
    m.Description = rows->Text(9);
    if (auto urls = decodeStringList(rows->Text(10)); urls) m.ImageURLs = std::move(*urls);
    if (const std::string previews = rows->Text(11); !previews.empty()) {
      if (auto ok = json::Unmarshal(previews, m.ImagePreviews); !ok) {
        return Wrap(ok.error(), "db decode tracker image previews");
      }
    }
    m.Filename = rows->Text(12);
    m.Matched = rows->Int64(13) != 0;
    m.UpdatedAt = storedTime(rows->Text(14));
    list.push_back(std::move(m));
  }
  return list;
}

}  // namespace strev::db
