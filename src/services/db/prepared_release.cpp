// The current prepared generation of each source path: its facts in
// prepared_release_current, its provider identity in external_ids and its provider records in
// external_metadata, committed together with the corrections it was prepared under.
//
// Every row of one source is keyed by the same text: the release's source path trimmed once.
#include <limits>

#include "api/corrections.h"
#include "api/prepared_release.h"
#include "base/strings.h"
#include "json/codec.h"
#include "services/db/internal/content_rows.h"
#include "services/db/errors.h"
#include "services/db/internal/corrections_tx.h"
#include "services/db/repository.h"

namespace strev::db {

namespace {


template <class T>
Result<std::string> encodePreparedJSON(const T& value) {
  auto text = json::Marshal(value);
  if (!text) return Wrap(text.error(), "marshal JSON");
  return std::move(*text);
}

template <class T>
Result<void> decodePreparedJSON(std::string_view text, T& out) {
  if (auto ok = json::Unmarshal(text, out); !ok) return Wrap(ok.error(), "unmarshal JSON");
  return Ok();
}

// An absent record or list is written as "null", an empty list as "[]".
template <class T>
std::string encodeOptionalJSON(const std::optional<T>& value) {
  if (!value) return "null";
  auto text = json::Marshal(*value);
  return text ? std::move(*text) : std::string();
}

// Empty or "null" (after trimming) is an absent record or list. Provider documents and the
// identity candidates are decoded strictly: a member the record does not declare fails the
// load.
template <class T>
Result<void> decodeOptionalJSON(std::string_view text, std::optional<T>& out) {
  out.reset();
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return Ok();
  T value{};
  if (auto ok = json::UnmarshalStrict(trimmed, value); !ok) return Wrap(ok.error(), "db: decode optional JSON");
  out = std::move(value);
  return Ok();
}

Result<Time> parseStoredTime(std::string_view text) { return Time::ParseRFC3339(text); }

bool blank(std::string_view text) { return IsBlank(text); }

// The release's generation when it may be committed under `path`, else ErrInvalidInput.
Result<uint64_t> validatePreparedReleaseForCommit(const api::PreparedRelease& release, std::string_view path) {
  if (path.empty()) return ErrInvalidInput;
  if (release.Generation < 1 || release.Generation > kMaxSQLiteInteger) return ErrInvalidInput;
  const api::PreparationCompatibility& c = release.Compatibility;
  if (blank(c.SourceFingerprint) || blank(c.FactInstructionFingerprint) || blank(c.PolicyFingerprint) ||
      blank(c.ContractVersion)) {
    return ErrInvalidInput;
  }
  if (release.Identity.SourcePath != path || release.Identity.Generation != release.Generation) {
    return ErrInvalidInput;
  }
  if (release.ProviderMetadata.SourcePath != path || release.ProviderMetadata.Generation != release.Generation) {
    return ErrInvalidInput;
  }
  if (release.Identity.Category.empty() || release.Identity.Conflict.empty()) return ErrInvalidInput;
  const api::ReleaseAssessments& a = release.Assessments;
  if (a.DudivEdodUniqueID.empty() || a.DudivEdodEncodeSettings.empty() || a.Naming.Status.empty()) {
    return ErrInvalidInput;
  }
  return release.Generation;
}

Result<void> commitPreparedIdentityTx(const Context& ctx, Conn& tx, std::string_view path, uint64_t generation,
                                      const api::ExternalIdentity& identity) {
  auto overrides = encodePreparedJSON(identity.Overrides);
  if (!overrides) return Wrap(overrides.error(), "db commit prepared release: encode identity overrides");
  auto dependencies = encodePreparedJSON(identity.Dependencies);
  if (!dependencies) return Wrap(dependencies.error(), "db commit prepared release: encode identity dependencies");
  const std::string resolved_at = FormatWorkflowStateTime(identity.ResolvedAt);
  const api::IdentityProvenanceSet& p = identity.Provenance;
  auto written = tx.Exec(
      ctx,
      "INSERT INTO external_ids (source_path, generation, tmdb_id, imdb_id, tvdb_id, tvmaze_id, mal_id, category, "
      "source_tmdb, source_imdb, source_tvdb, source_tvmaze, source_mal, category_provenance, override_json, "
      "conflict_status, source_fingerprint, intent_fingerprint, contract_version, dependency_json, resolved_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path) DO UPDATE SET generation = excluded.generation, tmdb_id = excluded.tmdb_id, "
      "imdb_id = excluded.imdb_id, tvdb_id = excluded.tvdb_id, tvmaze_id = excluded.tvmaze_id, "
      "mal_id = excluded.mal_id, category = excluded.category, source_tmdb = excluded.source_tmdb, "
      "source_imdb = excluded.source_imdb, source_tvdb = excluded.source_tvdb, "
      "source_tvmaze = excluded.source_tvmaze, source_mal = excluded.source_mal, "
      "category_provenance = excluded.category_provenance, override_json = excluded.override_json, "
      "conflict_status = excluded.conflict_status, source_fingerprint = excluded.source_fingerprint, "
      "intent_fingerprint = excluded.intent_fingerprint, contract_version = excluded.contract_version, "
      "dependency_json = excluded.dependency_json, resolved_at = excluded.resolved_at, "
      "updated_at = excluded.updated_at",
      {path, static_cast<long long>(generation), identity.TMDBID, identity.IMDBID, identity.TVDBID, identity.TVmazeID,
       identity.MALID, identity.Category.str(), p.TMDB.str(), p.IMDB.str(), p.TVDB.str(), p.TVmaze.str(), p.MAL.str(),
       p.Category.str(), *overrides, identity.Conflict.str(), identity.Resolution.SourceFingerprint,
       identity.Resolution.IntentFingerprint, identity.Resolution.ContractVersion, *dependencies, resolved_at,
       resolved_at});
  if (!written) return Wrap(written.error(), "db commit prepared release: identity");
  return Ok();
}

Result<void> commitSourceScopedMetadataTx(const Context& ctx, Conn& tx, std::string_view path, uint64_t generation,
                                          const api::SourceScopedMetadata& metadata) {
  auto written = tx.Exec(
      ctx,
      "INSERT INTO external_metadata (source_path, generation, tmdb_json, imdb_json, tvdb_json, tvmaze_json, "
      "anilist_json, bluray_json, imported_screenshot_evidence_json, identity_candidates_json, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path) DO UPDATE SET generation = excluded.generation, tmdb_json = excluded.tmdb_json, "
      "imdb_json = excluded.imdb_json, tvdb_json = excluded.tvdb_json, tvmaze_json = excluded.tvmaze_json, "
      "anilist_json = excluded.anilist_json, bluray_json = excluded.bluray_json, "
      "imported_screenshot_evidence_json = excluded.imported_screenshot_evidence_json, "
      "identity_candidates_json = excluded.identity_candidates_json, updated_at = excluded.updated_at",
      {path, static_cast<long long>(generation), encodeOptionalJSON(metadata.TMDB), encodeOptionalJSON(metadata.IMDB),
       encodeOptionalJSON(metadata.TVDB), encodeOptionalJSON(metadata.TVmaze), encodeOptionalJSON(metadata.AniList),
       encodeOptionalJSON(metadata.Bluray), encodeOptionalJSON(metadata.ImportedScreenshotEvidence),
       encodeOptionalJSON(metadata.IdentityCandidates),
       FormatWorkflowStateTime(metadata.UpdatedAt)});
  if (!written) return Wrap(written.error(), "db commit prepared release: provider metadata");
  return Ok();
}

Result<void> commitPreparedReleaseTx(const Context& ctx, Conn& tx, std::string_view path, uint64_t generation,
                                     const api::PreparedRelease& release) {
  auto source = encodePreparedJSON(release.Source);
  if (!source) return Wrap(source.error(), "db commit prepared release: encode source");
  auto naming = encodePreparedJSON(release.Naming);
  if (!naming) return Wrap(naming.error(), "db commit prepared release: encode naming");
  auto episode = encodePreparedJSON(release.Episode);
  if (!episode) return Wrap(episode.error(), "db commit prepared release: encode episode");
  auto media = encodePreparedJSON(release.Media);
  if (!media) return Wrap(media.error(), "db commit prepared release: encode media");
  auto disc = encodePreparedJSON(release.Disc);
  if (!disc) return Wrap(disc.error(), "db commit prepared release: encode disc");
  auto assessments = encodePreparedJSON(release.Assessments);
  if (!assessments) return Wrap(assessments.error(), "db commit prepared release: encode assessments");
  const api::PreparationCompatibility& c = release.Compatibility;
  auto written = tx.Exec(
      ctx,
      "INSERT INTO prepared_release_current (source_path, generation, source_fingerprint, "
      "fact_instruction_fingerprint, policy_fingerprint, contract_version, source_json, naming_json, episode_json, "
      "media_json, disc_json, assessments_json, prepared_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path) DO UPDATE SET generation = excluded.generation, "
      "source_fingerprint = excluded.source_fingerprint, "
      "fact_instruction_fingerprint = excluded.fact_instruction_fingerprint, "
      "policy_fingerprint = excluded.policy_fingerprint, contract_version = excluded.contract_version, "
      "source_json = excluded.source_json, naming_json = excluded.naming_json, episode_json = excluded.episode_json, "
      "media_json = excluded.media_json, disc_json = excluded.disc_json, "
      "assessments_json = excluded.assessments_json, prepared_at = excluded.prepared_at",
      {path, static_cast<long long>(generation), c.SourceFingerprint, c.FactInstructionFingerprint,
       c.PolicyFingerprint, c.ContractVersion, *source, *naming, *episode, *media, *disc, *assessments,
       FormatWorkflowStateTime(release.PreparedAt)});
  if (!written) return Wrap(written.error(), "db commit prepared release: facts");
  TRY(commitPreparedIdentityTx(ctx, tx, path, generation, release.Identity));
  TRY(commitSourceScopedMetadataTx(ctx, tx, path, generation, release.ProviderMetadata));
  return Ok();
}

Result<void> loadPreparedIdentityTx(const Context& ctx, Conn& conn, std::string_view path, uint64_t generation,
                                    api::ExternalIdentity& identity) {
  auto row = conn.QueryRow(
      ctx,
      "SELECT generation, tmdb_id, imdb_id, tvdb_id, tvmaze_id, mal_id, category, source_tmdb, source_imdb, "
      "source_tvdb, source_tvmaze, source_mal, category_provenance, override_json, conflict_status, "
      "source_fingerprint, intent_fingerprint, contract_version, dependency_json, resolved_at "
      "FROM external_ids WHERE source_path = ?",
      {path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return Wrap(ErrNotFound, "db load prepared release: identity missing");
    return Wrap(row.error(), "db load prepared release: identity");
  }
  const int64_t stored = row->Int64(0);
  if (stored < 1 || static_cast<uint64_t>(stored) != generation) {
    return Error::New("db load prepared release: identity generation mismatch");
  }
  identity = {};
  identity.SourcePath = std::string(path);
  identity.Generation = static_cast<uint64_t>(stored);
  identity.TMDBID = row->Int64(1);
  identity.IMDBID = row->Int64(2);
  identity.TVDBID = row->Int64(3);
  identity.TVmazeID = row->Int64(4);
  identity.MALID = row->Int64(5);
  identity.Category = api::CanonicalCategory(row->Text(6));
  identity.Provenance.TMDB = api::IdentityProvenance(row->Text(7));
  identity.Provenance.IMDB = api::IdentityProvenance(row->Text(8));
  identity.Provenance.TVDB = api::IdentityProvenance(row->Text(9));
  identity.Provenance.TVmaze = api::IdentityProvenance(row->Text(10));
  identity.Provenance.MAL = api::IdentityProvenance(row->Text(11));
  identity.Provenance.Category = api::IdentityProvenance(row->Text(12));
  if (auto ok = decodePreparedJSON(row->Text(13), identity.Overrides); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode identity overrides");
  }
  identity.Conflict = api::IdentityConflictStatus(row->Text(14));
  identity.Resolution.SourceFingerprint = row->Text(15);
  identity.Resolution.IntentFingerprint = row->Text(16);
  identity.Resolution.ContractVersion = row->Text(17);
  if (auto ok = decodePreparedJSON(row->Text(18), identity.Dependencies); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode identity dependencies");
  }
  auto resolved = parseStoredTime(row->Text(19));
  if (!resolved) return Wrap(resolved.error(), "db load prepared release: parse identity time");
  identity.ResolvedAt = *resolved;
  return Ok();
}

Result<void> loadSourceScopedMetadataTx(const Context& ctx, Conn& conn, std::string_view path, uint64_t generation,
                                        api::SourceScopedMetadata& metadata) {
  auto row = conn.QueryRow(ctx,
                           "SELECT generation, tmdb_json, imdb_json, tvdb_json, tvmaze_json, anilist_json, "
                           "bluray_json, imported_screenshot_evidence_json, identity_candidates_json, updated_at "
                           "FROM external_metadata WHERE source_path = ?",
                           {path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return Wrap(ErrNotFound, "db load prepared release: provider metadata missing");
    return Wrap(row.error(), "db load prepared release: provider metadata");
  }
  const int64_t stored = row->Int64(0);
  if (stored < 1 || static_cast<uint64_t>(stored) != generation) {
    return Error::New("db load prepared release: provider metadata generation mismatch");
  }
  metadata = {};
  metadata.SourcePath = std::string(path);
  metadata.Generation = static_cast<uint64_t>(stored);
  if (auto ok = decodeOptionalJSON(row->Text(1), metadata.TMDB); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode TMDB metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(2), metadata.IMDB); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode IMDb metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(3), metadata.TVDB); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode TVDB metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(4), metadata.TVmaze); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode TVmaze metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(5), metadata.AniList); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode AniList metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(6), metadata.Bluray); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode Blu-ray metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(7), metadata.ImportedScreenshotEvidence); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode imported screenshot evidence");
  }
  if (auto ok = decodeOptionalJSON(row->Text(8), metadata.IdentityCandidates); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode identity candidates");
  }
  auto updated = parseStoredTime(row->Text(9));
  if (!updated) return Wrap(updated.error(), "db load prepared release: parse provider metadata time");
  metadata.UpdatedAt = *updated;
  return Ok();
}

Result<api::PreparedRelease> loadPreparedReleaseTx(const Context& ctx, Conn& conn, std::string_view path) {
  auto row = conn.QueryRow(ctx,
                           "SELECT generation, source_fingerprint, fact_instruction_fingerprint, policy_fingerprint, "
                           "contract_version, source_json, naming_json, episode_json, media_json, disc_json, "
                           "assessments_json, prepared_at FROM prepared_release_current WHERE source_path = ?",
                           {path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db load prepared release: facts");
  }
  const int64_t generation = row->Int64(0);
  if (generation < 1) return Error::New("db load prepared release: invalid generation");
  api::PreparedRelease release;
  release.Generation = static_cast<uint64_t>(generation);
  release.Compatibility.SourceFingerprint = row->Text(1);
  release.Compatibility.FactInstructionFingerprint = row->Text(2);
  release.Compatibility.PolicyFingerprint = row->Text(3);
  release.Compatibility.ContractVersion = row->Text(4);
  if (auto ok = decodePreparedJSON(row->Text(5), release.Source); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode source");
  }
  if (auto ok = decodePreparedJSON(row->Text(6), release.Naming); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode naming");
  }
  if (auto ok = decodePreparedJSON(row->Text(7), release.Episode); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode episode");
  }
  if (auto ok = decodePreparedJSON(row->Text(8), release.Media); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode media");
  }
  if (auto ok = decodePreparedJSON(row->Text(9), release.Disc); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode disc");
  }
  if (auto ok = decodePreparedJSON(row->Text(10), release.Assessments); !ok) {
    return Wrap(ok.error(), "db load prepared release: decode assessments");
  }
  auto prepared = parseStoredTime(row->Text(11));
  if (!prepared) return Wrap(prepared.error(), "db load prepared release: parse prepared time");
  release.PreparedAt = *prepared;
  row->Close();
  TRY(loadPreparedIdentityTx(ctx, conn, path, release.Generation, release.Identity));
  TRY(loadSourceScopedMetadataTx(ctx, conn, path, release.Generation, release.ProviderMetadata));
  return release;
}

// The release with its empty times filled: an empty preparation time becomes the current
// time, and an empty identity resolution or provider update time the preparation time.
api::PreparedRelease withPreparedTimeDefaults(const api::PreparedRelease& given) {
  api::PreparedRelease release = given;
  const Time prepared_at = release.PreparedAt.IsZero() ? Time::Now().UTC() : release.PreparedAt.UTC();
  if (release.PreparedAt.IsZero()) release.PreparedAt = prepared_at;
  if (release.Identity.ResolvedAt.IsZero()) release.Identity.ResolvedAt = prepared_at;
  if (release.ProviderMetadata.UpdatedAt.IsZero()) release.ProviderMetadata.UpdatedAt = prepared_at;
  return release;
}

}  // namespace

Result<void> SQLiteRepository::CommitPreparedRelease(const Context& ctx, const api::PreparedRelease& given) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const api::PreparedRelease release = withPreparedTimeDefaults(given);
  const std::string path(TrimSpace(release.Source.SourcePath));
  const uint64_t generation = TRY(validatePreparedReleaseForCommit(release, path));
  return withWriteTx(ctx, "commit prepared release", [&](Conn& tx) -> Result<void> {
    return commitPreparedReleaseTx(ctx, tx, path, generation, release);
  });
}

Result<void> SQLiteRepository::PurgePreparedRelease(const Context& ctx, std::string_view source_path) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  return withWriteTx(ctx, "purge prepared release", [&](Conn& tx) -> Result<void> {
    // The three rows of the current generation go together, so no half of one stays behind.
    if (auto done = tx.Exec(ctx, "DELETE FROM prepared_release_current WHERE source_path = ?", {path}); !done) {
      return Wrap(done.error(), "db purge prepared release: facts");
    }
    if (auto done = tx.Exec(ctx, "DELETE FROM external_ids WHERE source_path = ?", {path}); !done) {
      return Wrap(done.error(), "db purge prepared release: identity");
    }
    if (auto done = tx.Exec(ctx, "DELETE FROM external_metadata WHERE source_path = ?", {path}); !done) {
      return Wrap(done.error(), "db purge prepared release: provider metadata");
    }
    return Ok();
  });
}

Result<uint64_t> SQLiteRepository::CommitPreparedReleaseWithCorrections(
    const Context& ctx, const api::PreparedRelease& given, std::optional<uint64_t> expected_predecessor,
    uint64_t expected_revision, const api::StoredReleaseCorrectionsV1& corrections,
    const CompatibilityFunc& compatibility) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  if (corrections.Version != 1) return api::NewUnsupportedCorrectionVersionError(corrections.Version);
  if (!compatibility) {
    return Error::New("db commit prepared release with corrections: compatibility callback is required");
  }
  const api::PreparedRelease base = withPreparedTimeDefaults(given);
  // The one key of every row this commit reads or writes.
  const std::string path(TrimSpace(base.Source.SourcePath));

  uint64_t revision = expected_revision;
  TRY(withWriteTx(ctx, "commit prepared release with corrections", [&](Conn& tx) -> Result<void> {
    revision = expected_revision;
    api::PreparedRelease release = base;
    if (expected_predecessor) {
      auto row = tx.QueryRow(ctx, "SELECT generation FROM prepared_release_current WHERE source_path = ?", {path});
      if (!row && !row.error().Is(ErrNoRows)) return Wrap(row.error(), "db load prepared predecessor");
      // Predecessor 0 demands that the source has no current generation yet.
      const bool matches = row ? row->Int64(0) >= 0 && static_cast<uint64_t>(row->Int64(0)) == *expected_predecessor
                               : *expected_predecessor == 0;
      if (!matches) return Wrap(api::ErrReleaseCorrectionConflict, "prepared predecessor changed");
    }
    // Stored corrections that no longer normalise are replaced by the ones given, as in the
    // compare and swap.
    storedCorrections stored = TRY(loadReleaseCorrectionsForWriteTx(ctx, tx, path));
    if (expected_revision != stored.snapshot.Revision) {
      return api::NewCorrectionRevisionConflictError(expected_revision, stored.snapshot.Revision);
    }
    const bool changed = stored.invalid || !releaseCorrectionsEqual(stored.snapshot.Corrections, corrections);
    uint64_t next = stored.snapshot.Revision;
    if (changed) {
      if (stored.snapshot.Revision == std::numeric_limits<uint64_t>::max()) {
        return Error::New("db commit prepared release with corrections: revision overflow");
      }
      next = stored.snapshot.Revision + 1;
    }
    auto compat = compatibility(next);
    if (!compat) return Wrap(compat.error(), "db commit prepared release with corrections: compatibility");
    release.Compatibility = std::move(*compat);
    const uint64_t generation = TRY(validatePreparedReleaseForCommit(release, path));
    if (changed) {
      TRY(writeReleaseCorrectionsTx(ctx, tx, path, expected_revision, stored.exists,
                                    api::ReleaseCorrectionsSnapshot{corrections, next}));
    }
    TRY(commitPreparedReleaseTx(ctx, tx, path, generation, release));
    revision = next;
    return Ok();
  }));
  return revision;
}

Result<api::PreparedRelease> SQLiteRepository::LoadPreparedRelease(const Context& ctx, std::string_view source_path) {
  if (db_ == nullptr) return Error::New("db: repository not initialized");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  // Inside a history deletion the carried transaction already gives one consistent state.
  if (Conn* tx = historyTransaction(ctx)) return loadPreparedReleaseTx(ctx, *tx, path);
  Lease lease = TRY(readConn(ctx));
  Conn& conn = lease.conn();
  if (auto begun = conn.Exec(ctx, "BEGIN"); !begun) return Wrap(begun.error(), "db load prepared release: begin");
  Result<api::PreparedRelease> release = loadPreparedReleaseTx(ctx, conn, path);
  if (!release) {
    if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(std::chrono::seconds(5)), "ROLLBACK");
    return release;
  }
  if (auto committed = conn.Exec(ctx, "COMMIT"); !committed) {
    if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(std::chrono::seconds(5)), "ROLLBACK");
    return Wrap(committed.error(), "db load prepared release: commit read");
  }
  return release;
}

}  // namespace strev::db
