// A source's release corrections: one versioned document per source path in
// release_overrides, replaced only under the revision its writer read.
#include <limits>

#include "api/apply_corrections.h"
#include "api/corrections.h"
#include "base/strings.h"
#include "json/codec.h"
#include "services/db/internal/content_rows.h"
#include "services/db/errors.h"
#include "services/db/internal/corrections_tx.h"
#include "services/db/internal/steps.h"
#include "services/db/repository.h"

namespace strev::db {

namespace {


std::optional<std::string> textColumn(const Rows& row, int col) { return row.NullableText(col); }

std::optional<bool> flagColumn(const Rows& row, int col) {
  if (row.IsNull(col)) return std::nullopt;
  return row.Int64(col) != 0;
}

api::StoredReleaseCorrectionsV1 emptyCorrections() {
  api::StoredReleaseCorrectionsV1 corrections;
  corrections.Version = 1;
  return corrections;
}

// Normalises and validates corrections as an update that changes nothing would.
Result<api::StoredReleaseCorrectionsV1> canonicalCorrections(const api::StoredReleaseCorrectionsV1& corrections,
                                                             uint64_t revision) {
  api::ReleaseCorrectionUpdate inherit;
  inherit.Mode = api::ReleaseCorrectionUpdateInherit;
  return api::ApplyReleaseCorrectionUpdate(corrections, revision, inherit);
}

}  // namespace

api::StoredReleaseCorrectionsV1 legacyReleaseCorrections(const Rows& row, int first) {
  api::StoredReleaseCorrectionsV1 corrections = emptyCorrections();
  api::ReleaseNameOverrides& name = corrections.ReleaseName;
  int col = first;
  name.Category = textColumn(row, col++);
  name.Type = textColumn(row, col++);
  name.Source = textColumn(row, col++);
  name.Resolution = textColumn(row, col++);
  name.Tag = textColumn(row, col++);
  name.Service = textColumn(row, col++);
  name.Edition = textColumn(row, col++);
  name.Season = textColumn(row, col++);
  name.Episode = textColumn(row, col++);
  name.EpisodeTitle = textColumn(row, col++);
  name.ManualYear = row.NullableInt64(col++);
  name.ManualDate = textColumn(row, col++);
  name.UseSeasonEpisode = flagColumn(row, col++);
  name.NoSeason = flagColumn(row, col++);
  name.NoYear = flagColumn(row, col++);
  name.NoAKA = flagColumn(row, col++);
  name.NoTag = flagColumn(row, col++);
  name.NoEpisodeTitle = flagColumn(row, col++);
  name.NoDistributor = flagColumn(row, col++);
  name.NoEdition = flagColumn(row, col++);
  name.NoDub = flagColumn(row, col++);
  name.NoDual = flagColumn(row, col++);
  name.DualAudio = flagColumn(row, col++);
  name.Region = textColumn(row, col++);
  return corrections;
}

bool releaseCorrectionsEqual(const api::StoredReleaseCorrectionsV1& a, const api::StoredReleaseCorrectionsV1& b) {
  auto ea = json::Marshal(a);
  auto eb = json::Marshal(b);
  return ea && eb && *ea == *eb;
}

namespace {

Result<storedCorrections> loadStoredCorrections(const Context& ctx, Conn& conn, std::string_view source_path,
                                                bool keep_invalid) {
  auto row = conn.QueryRow(ctx,
                           fmt::format("SELECT corrections_json, corrections_revision, {} FROM release_overrides "
                                       "WHERE source_path = ?",
                                       kLegacyOverrideColumns),
                           {source_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return storedCorrections{{emptyCorrections(), 0}, false};
    return Wrap(row.error(), "db load release corrections");
  }
  const int64_t revision = row->Int64(1);
  if (revision < 0) return Error::New("db load release corrections: negative revision");
  storedCorrections stored;
  stored.exists = true;
  stored.snapshot.Revision = static_cast<uint64_t>(revision);
  if (row->IsNull(0)) {
    stored.snapshot.Corrections = legacyReleaseCorrections(*row, 2);
    return stored;
  }
  const std::string document = row->Text(0);
  row->Close();
  api::StoredReleaseCorrectionsV1 decoded;
  if (auto ok = json::Unmarshal(document, decoded); !ok) {
    return Wrap(ok.error(), "db load release corrections: decode");
  }
  if (decoded.Version != 1) return api::NewUnsupportedCorrectionVersionError(decoded.Version);
  auto canonical = canonicalCorrections(decoded, stored.snapshot.Revision);
  if (!canonical) {
    Error invalid = Wrap(canonical.error(), "db load release corrections: validate");
    if (!keep_invalid) return invalid;
    stored.invalid = std::move(invalid);
    stored.snapshot.Corrections = std::move(decoded);
    return stored;
  }
  stored.snapshot.Corrections = std::move(*canonical);
  return stored;
}

}  // namespace

Result<storedCorrections> loadReleaseCorrectionsTx(const Context& ctx, Conn& conn, std::string_view source_path) {
  return loadStoredCorrections(ctx, conn, source_path, false);
}

Result<storedCorrections> loadReleaseCorrectionsForWriteTx(const Context& ctx, Conn& conn,
                                                           std::string_view source_path) {
  return loadStoredCorrections(ctx, conn, source_path, true);
}

bool releaseCorrectionUpdateDiscardsStored(const api::ReleaseCorrectionUpdate& update) {
  return update.Mode == api::ReleaseCorrectionUpdateReplace || update.Mode == api::ReleaseCorrectionUpdateResetAll;
}

Result<void> writeReleaseCorrectionsTx(const Context& ctx, Conn& tx, std::string_view source_path,
                                       uint64_t expected, bool existed, const api::ReleaseCorrectionsSnapshot& next) {
  if (next.Corrections.Version != 1) return api::NewUnsupportedCorrectionVersionError(next.Corrections.Version);
  if (expected > kMaxSQLiteInteger || next.Revision > kMaxSQLiteInteger) {
    return Error::New("db write release corrections: revision exceeds sqlite integer range");
  }
  auto canonical = canonicalCorrections(next.Corrections, next.Revision);
  if (!canonical) return Wrap(canonical.error(), "db write release corrections: validate");
  auto document = json::Marshal(*canonical);
  if (!document) return Wrap(document.error(), "db write release corrections: encode");
  auto changed = tx.Exec(ctx,
                         "INSERT INTO release_overrides (source_path, corrections_json, corrections_revision, "
                         "updated_at) VALUES (?, ?, ?, ?) "
                         "ON CONFLICT(source_path) DO UPDATE SET corrections_json = excluded.corrections_json, "
                         "corrections_revision = excluded.corrections_revision, updated_at = excluded.updated_at "
                         "WHERE release_overrides.corrections_revision = ?",
                         {source_path, *document, static_cast<long long>(next.Revision),
                          FormatWorkflowStateTime(Time::Now()), static_cast<long long>(expected)});
  if (!changed) return Wrap(changed.error(), "db write release corrections");
  if (*changed == 1) return Ok();
  if (!existed) return api::NewCorrectionRevisionConflictError(expected, expected + 1);
  auto current = tx.QueryRow(ctx, "SELECT corrections_revision FROM release_overrides WHERE source_path = ?",
                             {source_path});
  if (!current) return Wrap(current.error(), "db write release corrections: read current revision");
  const int64_t actual = current->Int64(0);
  if (actual < 0) return Error::New("db write release corrections: negative current revision");
  return api::NewCorrectionRevisionConflictError(expected, static_cast<uint64_t>(actual));
}

Result<void> backfillLegacyReleaseCorrections(const Context& ctx, migrationExecutor& exec) {
  struct Pending {
    std::string path;
    std::string document;
  };
  std::vector<Pending> pending;
  {
    auto rows = exec.Query(ctx, fmt::format("SELECT source_path, {} FROM release_overrides "
                                            "WHERE corrections_json IS NULL",
                                            kLegacyOverrideColumns));
    if (!rows) return Wrap(rows.error(), "db: read legacy release corrections");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db: iterate legacy release corrections");
      if (!*next) break;
      auto document = json::Marshal(legacyReleaseCorrections(*rows, 1));
      if (!document) return Wrap(document.error(), "db: encode legacy release corrections");
      pending.push_back({rows->Text(0), std::move(*document)});
    }
  }  // every row is read and the cursor closed before the first update
  for (const Pending& p : pending) {
    auto updated = exec.Exec(ctx,
                             "UPDATE release_overrides SET corrections_json = ?, corrections_revision = 1 "
                             "WHERE source_path = ? AND corrections_json IS NULL",
                             {p.document, p.path});
    if (!updated) return Wrap(updated.error(), "db: backfill legacy release corrections");
  }
  return Ok();
}

Result<api::ReleaseCorrectionsSnapshot> SQLiteRepository::LoadReleaseCorrections(const Context& ctx,
                                                                                 std::string_view source_path) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(readConn(ctx));
  storedCorrections stored = TRY(loadReleaseCorrectionsTx(ctx, lease.conn(), path));
  return std::move(stored.snapshot);
}

Result<api::ReleaseCorrectionsSnapshot> SQLiteRepository::CompareAndSwapReleaseCorrections(
    const Context& ctx, std::string_view source_path, uint64_t expected_revision,
    const api::StoredReleaseCorrectionsV1& corrections) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  if (corrections.Version != 1) return api::NewUnsupportedCorrectionVersionError(corrections.Version);
  api::ReleaseCorrectionsSnapshot result;
  TRY(withWriteTx(ctx, "compare and swap release corrections", [&](Conn& tx) -> Result<void> {
    result = {};
    // A stored document that no longer normalises is replaced like any other: the swap needs
    // only its revision, and the new corrections are checked when they are written.
    storedCorrections stored = TRY(loadReleaseCorrectionsForWriteTx(ctx, tx, path));
    if (expected_revision != stored.snapshot.Revision) {
      return api::NewCorrectionRevisionConflictError(expected_revision, stored.snapshot.Revision);
    }
    if (!stored.invalid && releaseCorrectionsEqual(stored.snapshot.Corrections, corrections)) {
      result = std::move(stored.snapshot);
      return Ok();
    }
    if (stored.snapshot.Revision == std::numeric_limits<uint64_t>::max()) {
      return Error::New("db compare and swap release corrections: revision overflow");
    }
    api::ReleaseCorrectionsSnapshot next{corrections, stored.snapshot.Revision + 1};
    TRY(writeReleaseCorrectionsTx(ctx, tx, path, expected_revision, stored.exists, next));
    result = std::move(next);
    return Ok();
  }));
  return result;
}

Result<api::ReleaseCorrectionsSnapshot> SQLiteRepository::UpdateReleaseCorrections(
    const Context& ctx, std::string_view source_path, const api::ReleaseCorrectionUpdate& update) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  api::ReleaseCorrectionsSnapshot result;
  TRY(withWriteTx(ctx, "update release corrections", [&](Conn& tx) -> Result<void> {
    result = {};
    storedCorrections stored = TRY(loadReleaseCorrectionsForWriteTx(ctx, tx, path));
    // Only an update that throws the stored corrections away may pass a document that no
    // longer normalises: that is how a user recovers from one.
    if (stored.invalid && !releaseCorrectionUpdateDiscardsStored(update)) return *stored.invalid;
    api::StoredReleaseCorrectionsV1 next =
        TRY(api::ApplyReleaseCorrectionUpdate(stored.snapshot.Corrections, stored.snapshot.Revision, update));
    if (!stored.invalid && releaseCorrectionsEqual(stored.snapshot.Corrections, next)) {
      result = std::move(stored.snapshot);
      return Ok();
    }
    if (stored.snapshot.Revision == std::numeric_limits<uint64_t>::max()) {
      return Error::New("db update release corrections: revision overflow");
    }
    api::ReleaseCorrectionsSnapshot written{std::move(next), stored.snapshot.Revision + 1};
    TRY(writeReleaseCorrectionsTx(ctx, tx, path, stored.snapshot.Revision, stored.exists, written));
    result = std::move(written);
    return Ok();
  }));
  return result;
}

}  // namespace strev::db
