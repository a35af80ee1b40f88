// The release state repository of the content tables.
#include "services/db/release_state.h"

#include "api/corrections.h"
#include "api/identity.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/corrections_tx.h"
#include "services/db/internal/raw_json.h"

namespace strev::db {

// ---- column codecs ----

std::string encodeStringList(const std::vector<std::string>& list) {
  if (list.empty()) return "[]";
  auto text = json::Marshal(list);
  return text ? std::move(*text) : std::string("[]");
}

Result<std::vector<std::string>> decodeStringList(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return std::vector<std::string>{};
  std::optional<std::string_view> first = firstJSONValue(trimmed);
  std::optional<std::vector<std::string>> list;
  auto ok = first ? json::Unmarshal(*first, list) : json::Unmarshal(trimmed, list);
  if (!ok) return Wrap(ok.error(), "db: decode string list");
  return list.value_or(std::vector<std::string>{});
}

std::string encodeFileList(const std::vector<std::string>& list) { return encodeStringList(list); }

Result<std::vector<std::string>> decodeFileList(std::string_view text) {
  if (IsBlank(text)) return std::vector<std::string>{};
  std::optional<std::vector<std::string>> list;
  if (auto ok = json::Unmarshal(text, list); !ok) return Wrap(ok.error(), "db: decode file list");
  return list.value_or(std::vector<std::string>{});
}

Result<std::optional<std::string_view>> optionalJSONText(std::string_view text) {
  const std::string_view trimmed = TrimSpace(text);
  if (trimmed.empty() || trimmed == "null") return std::optional<std::string_view>();
  std::optional<std::string_view> first = firstJSONValue(trimmed);
  if (!first) {
    // Let the parser describe what is wrong with the text.
    auto parsed = json::Parse(trimmed);
    return Wrap(parsed ? Error::New("invalid JSON value") : parsed.error(), "db: decode optional JSON");
  }
  return first;
}

std::string normalizeDescriptionOverrideGroupKey(std::string_view key) { return ToLower(TrimSpace(key)); }

// ---- helpers ----

namespace {

std::vector<std::string> lenientStringList(const std::string& text) {
  if (text.empty()) return {};
  auto decoded = decodeStringList(text);
  return decoded ? std::move(*decoded) : std::vector<std::string>{};
}

template <class T>
Result<void> decodeDocument(std::string_view text, T& out) {
  if (auto ok = json::Unmarshal(text, out); !ok) return Wrap(ok.error(), "unmarshal JSON");
  return Ok();
}

api::Category storedCategory(const api::Category& category) {
  const api::Category normalized = api::NormalizeCategory(category.str());
  if (normalized == api::CategoryTV || normalized == api::CategoryMovie) return normalized;
  return api::Category();
}

// A JSON array of strings, or null, and nothing else.
Result<std::vector<std::string>> decodePlaylists(std::string_view text) {
  if (text.empty() || text == "[]") return std::vector<std::string>{};
  std::optional<std::vector<std::string>> list;
  if (auto ok = json::Unmarshal(text, list); !ok) return ok.error();
  return list.value_or(std::vector<std::string>{});
}

}  // namespace

Result<void> ReleaseStateStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

// ---- file metadata ----

Result<api::FileMetadata> ReleaseStateStore::GetByPath(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  if (IsBlank(source_path)) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(
      ctx,
      "SELECT path, info_hash, updated_at, disc_type, video_path, file_list, scene, scene_name, scene_imdb, "
      "release_category, release_type, release_artist, release_title, release_subtitle, release_alt, release_year, "
      "release_month, release_day, release_source, release_resolution, release_codec, release_audio, release_hdr, "
      "release_ext, release_language, release_site, release_genre, release_channels, release_collection, "
      "release_region, release_size, release_group, release_disc, release_cut, release_edition, release_other, "
      "source_size FROM file_metadata WHERE path = ?",
      {source_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db get");
  }
  api::FileMetadata m;
  m.Path = row->Text(0);
  m.InfoHash = row->Text(1);
  m.UpdatedAt = storedTime(row->Text(2));
  m.DiscType = row->Text(3);
  m.VideoPath = row->Text(4);
  if (const std::string files = row->Text(5); !files.empty()) {
    auto decoded = decodeFileList(files);
    if (decoded) m.FileList = std::move(*decoded);
  }
  m.Scene = row->Int64(6) != 0;
  m.SceneName = row->Text(7);
  m.SceneIMDB = row->Int64(8);
  m.Category = api::Category(row->Text(9));
  m.Type = row->Text(10);
  m.Artist = row->Text(11);
  m.Title = row->Text(12);
  m.Subtitle = row->Text(13);
  m.Alt = row->Text(14);
  m.Year = row->Int64(15);
  m.Month = row->Int64(16);
  m.Day = row->Int64(17);
  m.Source = row->Text(18);
  m.Resolution = row->Text(19);
  m.Codec = lenientStringList(row->Text(20));
  m.Audio = lenientStringList(row->Text(21));
  m.HDR = lenientStringList(row->Text(22));
  m.Ext = row->Text(23);
  m.Language = lenientStringList(row->Text(24));
  m.Site = row->Text(25);
  m.Genre = row->Text(26);
  m.Channels = row->Text(27);
  m.Collection = row->Text(28);
  m.Region = row->Text(29);
  m.Size = row->Text(30);
  m.Group = row->Text(31);
  m.Disc = row->Text(32);
  m.Cut = lenientStringList(row->Text(33));
  m.Edition = lenientStringList(row->Text(34));
  m.Other = lenientStringList(row->Text(35));
  m.SourceSize = row->Int64(36);
  return m;
}

Result<void> ReleaseStateStore::Save(Context& ctx, const api::FileMetadata& m) {
  TRY(checkReady());
  if (IsBlank(m.Path)) return ErrInvalidInput;
  auto saved = repo_->execWrite(
      ctx, "save file metadata",
      "INSERT INTO file_metadata (path, info_hash, updated_at, disc_type, video_path, file_list, scene, scene_name, "
      "scene_imdb, release_category, release_type, release_artist, release_title, release_subtitle, release_alt, "
      "release_year, release_month, release_day, release_source, release_resolution, release_codec, release_audio, "
      "release_hdr, release_ext, release_language, release_site, release_genre, release_channels, "
      "release_collection, release_region, release_size, release_group, release_disc, release_cut, release_edition, "
      "release_other, source_size) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(path) DO UPDATE SET info_hash = excluded.info_hash, updated_at = excluded.updated_at, "
      "disc_type = excluded.disc_type, video_path = excluded.video_path, file_list = excluded.file_list, "
      "scene = excluded.scene, scene_name = excluded.scene_name, scene_imdb = excluded.scene_imdb, "
      "release_category = excluded.release_category, release_type = excluded.release_type, "
      "release_artist = excluded.release_artist, release_title = excluded.release_title, "
      "release_subtitle = excluded.release_subtitle, release_alt = excluded.release_alt, "
      "release_year = excluded.release_year, release_month = excluded.release_month, "
      "release_day = excluded.release_day, release_source = excluded.release_source, "
      "release_resolution = excluded.release_resolution, release_codec = excluded.release_codec, "
      "release_audio = excluded.release_audio, release_hdr = excluded.release_hdr, release_ext = excluded.release_ext, "
      "release_language = excluded.release_language, release_site = excluded.release_site, "
      "release_genre = excluded.release_genre, release_channels = excluded.release_channels, "
      "release_collection = excluded.release_collection, release_region = excluded.release_region, "
      "release_size = excluded.release_size, release_group = excluded.release_group, "
      "release_disc = excluded.release_disc, release_cut = excluded.release_cut, "
      "release_edition = excluded.release_edition, release_other = excluded.release_other, "
      "source_size = excluded.source_size",
      {m.Path, m.InfoHash, timeToStore(m.UpdatedAt), m.DiscType, m.VideoPath, encodeFileList(m.FileList), m.Scene,
       m.SceneName, static_cast<long long>(m.SceneIMDB), storedCategory(m.Category).str(), m.Type, m.Artist, m.Title,
       m.Subtitle, m.Alt, static_cast<long long>(m.Year), static_cast<long long>(m.Month),
       static_cast<long long>(m.Day), m.Source, m.Resolution, encodeStringList(m.Codec), encodeStringList(m.Audio),
       encodeStringList(m.HDR), m.Ext, encodeStringList(m.Language), m.Site, m.Genre, m.Channels, m.Collection,
       m.Region, m.Size, m.Group, m.Disc, encodeStringList(m.Cut), encodeStringList(m.Edition),
       encodeStringList(m.Other), static_cast<long long>(m.SourceSize)});
  if (!saved) return Wrap(saved.error(), "db save");
  return Ok();
}

Result<void> ReleaseStateStore::SaveDVDDudivEdod(Context& ctx, const api::DVDDudivEdod& r) {
  TRY(checkReady());
  if (IsBlank(r.SourcePath)) return ErrInvalidInput;
  auto saved = repo_->execWrite(
      ctx, "save dvd dudivedod",
      "INSERT INTO dvd_dudivedod (source_path, ifo_path, vob_path, vob_set, width, height, frame_rate, scan_type, "
      "resolution, high_frame_rate, dudivedod_json, dudivedod_text, vob_dudivedod_raw, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET "
      "ifo_path = excluded.ifo_path, vob_path = excluded.vob_path, vob_set = excluded.vob_set, "
      "width = excluded.width, height = excluded.height, frame_rate = excluded.frame_rate, "
      "scan_type = excluded.scan_type, resolution = excluded.resolution, high_frame_rate = excluded.high_frame_rate, "
      "dudivedod_json = excluded.dudivedod_json, dudivedod_text = excluded.dudivedod_text, "
      "vob_dudivedod_raw = excluded.vob_dudivedod_raw, updated_at = excluded.updated_at",
      {r.SourcePath, r.IFOPath, r.VOBPath, r.VOBSet, static_cast<long long>(r.Width), static_cast<long long>(r.Height),
       r.FrameRate, r.ScanType, r.Resolution, r.HighFrameRate, r.DudivEdodJSON, r.DudivEdodText, r.VOBDudivEdodRaw,
       timeToStore(r.UpdatedAt)});
  if (!saved) return Wrap(saved.error(), "db save dvd dudivedod");
  return Ok();
}

// ---- identity, provider metadata and overrides ----

Result<api::ExternalIdentity> ReleaseStateStore::GetExternalIdentity(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  if (IsBlank(source_path)) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(
      ctx,
      "SELECT source_path, generation, tmdb_id, imdb_id, tvdb_id, tvmaze_id, mal_id, category, source_tmdb, "
      "source_imdb, source_tvdb, source_tvmaze, source_mal, category_provenance, override_json, conflict_status, "
      "source_fingerprint, intent_fingerprint, contract_version, dependency_json, updated_at "
      "FROM external_ids WHERE source_path = ?",
      {source_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db get external ids");
  }
  api::ExternalIdentity identity;
  identity.SourcePath = row->Text(0);
  const int64_t generation = row->Int64(1);
  identity.Generation = generation < 0 ? 0 : static_cast<uint64_t>(generation);
  identity.TMDBID = row->Int64(2);
  identity.IMDBID = row->Int64(3);
  identity.TVDBID = row->Int64(4);
  identity.TVmazeID = row->Int64(5);
  identity.MALID = row->Int64(6);
  auto category = api::NormalizeCanonicalCategory(row->Text(7));
  identity.Category = category ? *category : api::CanonicalCategoryUnknown;
  identity.Provenance.TMDB = api::IdentityProvenance(row->Text(8));
  identity.Provenance.IMDB = api::IdentityProvenance(row->Text(9));
  identity.Provenance.TVDB = api::IdentityProvenance(row->Text(10));
  identity.Provenance.TVmaze = api::IdentityProvenance(row->Text(11));
  identity.Provenance.MAL = api::IdentityProvenance(row->Text(12));
  identity.Provenance.Category = api::IdentityProvenance(row->Text(13));
  const std::string overrides = row->Text(14);
  identity.Conflict = api::IdentityConflictStatus(row->Text(15));
  identity.Resolution.SourceFingerprint = row->Text(16);
  identity.Resolution.IntentFingerprint = row->Text(17);
  identity.Resolution.ContractVersion = row->Text(18);
  const std::string dependencies = row->Text(19);
  identity.ResolvedAt = storedTime(row->Text(20));
  if (auto ok = decodeDocument(overrides, identity.Overrides); !ok) {
    return Wrap(ok.error(), "db get external ids: decode identity overrides");
  }
  if (auto ok = decodeDocument(dependencies, identity.Dependencies); !ok) {
    return Wrap(ok.error(), "db get external ids: decode identity dependencies");
  }
  return identity;
}

Result<api::SourceScopedMetadata> ReleaseStateStore::GetExternalMetadata(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  if (IsBlank(source_path)) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT source_path, tmdb_json, imdb_json, tvdb_json, tvmaze_json, anilist_json, "
                             "bluray_json, updated_at FROM external_metadata WHERE source_path = ?",
                             {source_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db get external metadata");
  }
  api::SourceScopedMetadata m;
  m.SourcePath = row->Text(0);
  if (auto ok = decodeOptionalJSON(row->Text(1), m.TMDB); !ok) return Wrap(ok.error(), "db decode tmdb metadata");
  if (auto ok = decodeOptionalJSON(row->Text(2), m.IMDB); !ok) return Wrap(ok.error(), "db decode imdb metadata");
  if (auto ok = decodeOptionalJSON(row->Text(3), m.TVDB); !ok) return Wrap(ok.error(), "db decode tvdb metadata");
  if (auto ok = decodeOptionalJSON(row->Text(4), m.TVmaze); !ok) return Wrap(ok.error(), "db decode tvmaze metadata");
  if (auto ok = decodeOptionalJSON(row->Text(5), m.AniList); !ok) {
    return Wrap(ok.error(), "db decode anilist metadata");
  }
  if (auto ok = decodeOptionalJSON(row->Text(6), m.Bluray); !ok) return Wrap(ok.error(), "db decode bluray metadata");
  m.UpdatedAt = storedTime(row->Text(7));
  return m;
}

Result<api::ReleaseNameOverrides> ReleaseStateStore::GetReleaseNameOverrides(Context& ctx,
                                                                           std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto stored = loadReleaseCorrectionsTx(ctx, lease.conn(), path);
  if (!stored) return Wrap(stored.error(), "db get release overrides");
  if (!stored->exists) return ErrNotFound;
  return std::move(stored->snapshot.Corrections.ReleaseName);
}

Result<void> ReleaseStateStore::SaveExternalIdentity(Context&, const api::ExternalIdentity&) {
  TRY(checkReady());
  return Error::New("db save external identity: identities are written by the prepared release commit");
}

Result<void> ReleaseStateStore::SaveExternalMetadata(Context&, const api::SourceScopedMetadata&) {
  TRY(checkReady());
  return Error::New("db save external metadata: provider metadata is written by the prepared release commit");
}

Result<void> ReleaseStateStore::SaveReleaseNameOverrides(Context&, std::string_view, const api::ReleaseNameOverrides&) {
  TRY(checkReady());
  return Error::New("db save release overrides: release-name overrides are written through the release corrections");
}

// ---- selections ----

Result<api::PlaylistSelection> ReleaseStateStore::GetPlaylistSelection(Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  if (IsBlank(source_path)) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT source_fingerprint, selected_playlists, use_all FROM playlist_selections "
                             "WHERE source_path = ?",
                             {source_path});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db get playlist selection");
  }
  api::PlaylistSelection selection;
  selection.SourcePath = std::string(source_path);
  selection.SourceFingerprint = row->Text(0);
  auto playlists = decodePlaylists(row->Text(1));
  if (!playlists) return Wrap(playlists.error(), "db parse playlist selection");
  selection.SelectedPlaylists = std::move(*playlists);
  selection.UseAll = row->Int64(2) != 0;
  return selection;
}

Result<void> ReleaseStateStore::SavePlaylistSelection(Context& ctx, std::string_view source_path,
                                                      std::string_view source_fingerprint,
                                                      const std::vector<std::string>& selected_playlists,
                                                      bool use_all) {
  TRY(checkReady());
  if (IsBlank(source_path)) return ErrInvalidInput;
  std::string playlists = "[]";
  if (!selected_playlists.empty()) {
    auto encoded = json::Marshal(selected_playlists);
    if (!encoded) return Wrap(encoded.error(), "db marshal playlist selection");
    playlists = std::move(*encoded);
  }
  auto saved = repo_->execWrite(ctx, "save playlist selection",
                                "INSERT INTO playlist_selections (source_path, source_fingerprint, selected_playlists, "
                                "use_all, updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(source_path) DO UPDATE SET "
                                "source_fingerprint = excluded.source_fingerprint, "
                                "selected_playlists = excluded.selected_playlists, use_all = excluded.use_all, "
                                "updated_at = excluded.updated_at",
                                {source_path, TrimSpace(source_fingerprint), playlists, use_all,
                                 FormatWorkflowStateTime(Time::Now())});
  if (!saved) return Wrap(saved.error(), "db save playlist selection");
  return Ok();
}

Result<api::DescriptionOverride> ReleaseStateStore::GetDescriptionOverride(Context& ctx, std::string_view source_path,
                                                                          std::string_view group_key) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  const std::string key = normalizeDescriptionOverrideGroupKey(group_key);
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT group_key, description, updated_at FROM description_overrides "
                             "WHERE source_path = ? AND group_key = ?",
                             {path, key});
  if (!row) {
    if (row.error().Is(ErrNoRows)) return ErrNotFound;
    return Wrap(row.error(), "db get description override");
  }
  return api::DescriptionOverride{std::string(path), normalizeDescriptionOverrideGroupKey(row->Text(0)),
                                  row->Text(1), storedTime(row->Text(2))};
}

Result<std::vector<api::DescriptionOverride>> ReleaseStateStore::ListDescriptionOverridesByPath(
    Context& ctx, std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT group_key, description, updated_at FROM description_overrides "
                           "WHERE source_path = ? ORDER BY group_key",
                           {path});
  if (!rows) return Wrap(rows.error(), "db list description overrides");
  std::vector<api::DescriptionOverride> overrides;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list description overrides");
    if (!*next) break;
    overrides.push_back({std::string(path), normalizeDescriptionOverrideGroupKey(rows->Text(0)), rows->Text(1),
                         storedTime(rows->Text(2))});
  }
  return overrides;
}

Result<void> ReleaseStateStore::SaveDescriptionOverride(Context& ctx, const api::DescriptionOverride& o) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(o.SourcePath);
  if (path.empty()) return ErrInvalidInput;
  auto saved = repo_->execWrite(ctx, "save description override",
                                "INSERT INTO description_overrides (source_path, group_key, description, updated_at) "
                                "VALUES (?, ?, ?, ?) ON CONFLICT(source_path, group_key) DO UPDATE SET "
                                "description = excluded.description, updated_at = excluded.updated_at",
                                {path, normalizeDescriptionOverrideGroupKey(o.GroupKey), o.Description,
                                 timeToStore(o.UpdatedAt)});
  if (!saved) return Wrap(saved.error(), "db save description override");
  return Ok();
}

Result<void> ReleaseStateStore::DeleteDescriptionOverride(Context& ctx, std::string_view source_path,
                                                          std::string_view group_key) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  auto deleted = repo_->execWrite(ctx, "delete description override",
                                  "DELETE FROM description_overrides WHERE source_path = ? AND group_key = ?",
                                  {path, normalizeDescriptionOverrideGroupKey(group_key)});
  if (!deleted) return Wrap(deleted.error(), "db delete description override");
  return Ok();
}

}  // namespace strev::db
