// Reusable media: commits, tombstones, reuse lookups; and the reusable description reads.
#include "services/db/media_reuse_store.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "json/codec.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/media_rows.h"
#include "services/db/release_state.h"
#include "services/db/workflow_store.h"

namespace strev::db {

namespace {

bool sameBinding(const api::PreparedMediaBinding& a, const api::PreparedMediaBinding& b) {
  return a.SourcePath == b.SourcePath && a.PreparedMediaFingerprint == b.PreparedMediaFingerprint &&
         a.PreparedGeneration == b.PreparedGeneration;
}

}  // namespace

std::string reusableMediaAssetKey(std::string_view source_path, std::string_view fingerprint, uint64_t generation,
                                  std::string_view capture_fingerprint, std::string_view digest) {
  std::string key;
  for (std::string_view part : {source_path, fingerprint}) {
    key.append(part);
    key.push_back('\0');
  }
  key.append(std::to_string(generation));
  key.push_back('\0');
  key.append(capture_fingerprint);
  key.push_back('\0');
  key.append(ToLower(digest));
  return key;
}

Result<std::vector<api::ReusableMediaAsset>> normalizeReusableMediaAssets(
    const api::PreparedMediaBinding& binding, const api::MediaCompatibilityKey& key,
    const std::vector<api::ReusableMediaAsset>& assets) {
  std::vector<api::ReusableMediaAsset> normalized = assets;
  std::unordered_set<std::string> paths;
  for (api::ReusableMediaAsset& asset : normalized) {
    if (!sameBinding(asset.Binding, binding) || asset.CompatibilityKey != key || !asset.Valid()) {
      return Error::New("invalid reusable media asset");
    }
    asset.ContentSHA256 = ToLower(TrimSpace(asset.ContentSHA256));
    if (!asset.Image.ContentSHA256.empty() && !EqualFold(TrimSpace(asset.Image.ContentSHA256), asset.ContentSHA256)) {
      return Error::New("contradictory reusable image digest");
    }
    if (!paths.emplace(TrimSpace(asset.Image.Path)).second) return Error::New("duplicate reusable media path");
    for (api::UploadedImageLink& link : asset.HostedLinks) {
      if (!link.ContentSHA256.empty() && !EqualFold(TrimSpace(link.ContentSHA256), asset.ContentSHA256)) {
        return Error::New("contradictory reusable hosted digest");
      }
      if (!asset.Image.Tonemapping.str().empty() && !link.Tonemapping.str().empty() &&
          asset.Image.Tonemapping != link.Tonemapping) {
        return Error::New("contradictory reusable hosted processing");
      }
      link.Host = ToLower(TrimSpace(link.Host));
      link.UsageScope = std::string(TrimSpace(link.UsageScope));
      if (link.Host.empty() || link.UsageScope.empty() || IsBlank(link.AccountScope) ||
          (link.ImgURL.empty() && link.RawURL.empty() && link.WebURL.empty()) || link.UploadedAt.IsZero()) {
        return Error::New("invalid reusable hosted link");
      }
    }
  }
  return normalized;
}

Result<void> MediaReuseStore::checkReady() const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return Ok();
}

Result<void> MediaReuseStore::CommitReusableMedia(Context& ctx, const api::PreparedMediaBinding& given,
                                                  const api::MediaCompatibilityKey& key,
                                                  const std::vector<api::ReusableMediaAsset>& given_assets,
                                                  const api::ReusableMediaCommit& commit) {
  TRY(checkReady());
  if (commit.WorkflowID.str().empty() || commit.MediaID.str().empty() || commit.Revision == 0) {
    return ErrInvalidInput;
  }
  auto normalized = normalizePreparedMediaBinding(given);
  if (!normalized || !api::Valid(key)) return ErrInvalidInput;
  const api::PreparedMediaBinding binding = std::move(*normalized);
  auto checked = normalizeReusableMediaAssets(binding, key, given_assets);
  if (!checked) return ErrInvalidInput;
  const std::vector<api::ReusableMediaAsset> assets = std::move(*checked);
  const long long generation = sqlInt(binding.PreparedGeneration);

  return repo_->withWriteTx(ctx, "commit reusable media", [&](Conn& tx) -> Result<void> {
    TRY(requireReusableMediaAuthority(ctx, tx, binding.SourcePath));
    const std::initializer_list<Arg> owner = {binding.SourcePath, binding.PreparedMediaFingerprint, generation};
    auto cleared = tx.Exec(ctx,
                           "DELETE FROM media_reusable_assets WHERE source_path = ? AND prepared_media_fingerprint = ? "
                           "AND prepared_generation = ?",
                           owner);
    if (!cleared) return Wrap(cleared.error(), "db reusable media: clear associations");
    auto hosted = tx.Exec(ctx,
                          "DELETE FROM media_reusable_hosted_links WHERE source_path = ? "
                          "AND prepared_media_fingerprint = ? AND prepared_generation = ?",
                          owner);
    if (!hosted) return Wrap(hosted.error(), "db reusable media: clear hosted associations");
    for (const api::ReusableMediaAsset& asset : assets) {
      auto lifted =
          tx.Exec(ctx,
                  "DELETE FROM media_reusable_tombstones WHERE compatibility_key = ? "
                  "AND capture_fingerprint = ? AND content_sha256 = ? AND (source_path = ? OR source_path = '')",
                  {key.str(), asset.CaptureFingerprint.str(), asset.ContentSHA256, binding.SourcePath});
      if (!lifted) return Wrap(lifted.error(), "db reusable media: clear restored tombstone");
    }
    const std::string now = FormatWorkflowStateTime(Time::Now());
    for (const api::ReusableMediaAsset& asset : assets) {
      const api::ScreenshotImage& image = asset.Image;
      auto inserted = tx.Exec(
          ctx,
          "INSERT INTO media_reusable_assets (source_path, prepared_media_fingerprint, prepared_generation, "
          "compatibility_key, capture_fingerprint, content_sha256, kind, purpose, disc_id, image_path, image_index, "
          "timestamp_seconds, width, height, size_bytes, imported, selected, sort_order, captured_at, tonemapping, "
          "processing_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {binding.SourcePath,
           binding.PreparedMediaFingerprint,
           generation,
           key.str(),
           asset.CaptureFingerprint.str(),
           asset.ContentSHA256,
           asset.Kind.str(),
           image.Purpose.str(),
           TrimSpace(image.DiscID),
           TrimSpace(image.Path),
           static_cast<long long>(image.Index),
           image.TimestampSeconds,
           static_cast<long long>(image.Width),
           static_cast<long long>(image.Height),
           static_cast<long long>(image.SizeBytes),
           asset.Imported,
           asset.Selected,
           static_cast<long long>(asset.Order),
           now,
           image.Tonemapping.str(),
           encodeOptionalJSON(image.Processing)});
      if (!inserted) return Wrap(inserted.error(), "db reusable media: insert asset");
      for (const api::UploadedImageLink& link : asset.HostedLinks) {
        auto linked = tx.Exec(
            ctx,
            "INSERT INTO media_reusable_hosted_links (source_path, prepared_media_fingerprint, prepared_generation, "
            "compatibility_key, capture_fingerprint, content_sha256, host, usage_scope, account_scope, img_url, "
            "raw_url, web_url, size_bytes, uploaded_at, tonemapping) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?) "
            "ON CONFLICT(source_path, prepared_media_fingerprint, prepared_generation, capture_fingerprint, "
            "content_sha256, host, usage_scope, account_scope) DO UPDATE SET img_url = excluded.img_url, "
            "raw_url = excluded.raw_url, web_url = excluded.web_url, size_bytes = excluded.size_bytes, "
            "uploaded_at = excluded.uploaded_at, tonemapping = excluded.tonemapping",
            {binding.SourcePath, binding.PreparedMediaFingerprint, generation, key.str(),
             asset.CaptureFingerprint.str(), asset.ContentSHA256, link.Host, link.UsageScope,
             TrimSpace(link.AccountScope), TrimSpace(link.ImgURL), TrimSpace(link.RawURL), TrimSpace(link.WebURL),
             static_cast<long long>(link.SizeBytes), FormatWorkflowStateTime(link.UploadedAt), link.Tonemapping.str()});
        if (!linked) return Wrap(linked.error(), "db reusable media: insert hosted link");
      }
    }
    auto recorded = tx.Exec(ctx,
                            "INSERT INTO media_reusable_commits (source_path, prepared_media_fingerprint, "
                            "prepared_generation, workflow_id, media_id, media_revision, committed_at) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(workflow_id, media_id, media_revision) DO UPDATE "
                            "SET source_path = excluded.source_path, "
                            "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
                            "prepared_generation = excluded.prepared_generation, committed_at = excluded.committed_at",
                            {binding.SourcePath, binding.PreparedMediaFingerprint, generation, commit.WorkflowID.str(),
                             commit.MediaID.str(), sqlInt(commit.Revision), now});
    if (!recorded) return Wrap(recorded.error(), "db reusable media: record commit");
    return Ok();
  });
}

Result<void> MediaReuseStore::DeleteReusableMediaAssets(Context& ctx, const api::PreparedMediaBinding& given,
                                                        const std::vector<std::string>& image_paths) {
  TRY(checkReady());
  auto normalized = normalizePreparedMediaBinding(given);
  if (!normalized || image_paths.empty()) return ErrInvalidInput;
  const api::PreparedMediaBinding binding = std::move(*normalized);
  return repo_->withWriteTx(ctx, "delete reusable media assets", [&](Conn& tx) -> Result<void> {
    TRY(requireReusableMediaAuthority(ctx, tx, binding.SourcePath));
    const std::string now = FormatWorkflowStateTime(Time::Now());
    for (const std::string& given_path : image_paths) {
      struct found {
        std::string key, capture, digest;
      };
      std::vector<found> withdrawn;
      {
        auto rows = tx.Query(ctx,
                             "SELECT compatibility_key, capture_fingerprint, content_sha256 FROM media_reusable_assets "
                             "WHERE source_path = ? AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                             "AND image_path = ?",
                             {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration),
                              TrimSpace(given_path)});
        if (!rows) return Wrap(rows.error(), "db reusable media: find deleted asset");
        while (true) {
          auto next = rows->Next();
          if (!next) return Wrap(next.error(), "db reusable media: read deleted assets");
          if (!*next) break;
          withdrawn.push_back({rows->Text(0), rows->Text(1), rows->Text(2)});
        }
      }
      for (const found& f : withdrawn) {
        auto tombstoned = tx.Exec(ctx,
                                  "INSERT INTO media_reusable_tombstones (source_path, compatibility_key, "
                                  "capture_fingerprint, content_sha256, deleted_at) VALUES (?, ?, ?, ?, ?) "
                                  "ON CONFLICT(compatibility_key, capture_fingerprint, content_sha256, source_path) "
                                  "DO UPDATE SET deleted_at = excluded.deleted_at",
                                  {binding.SourcePath, f.key, f.capture, f.digest, now});
        if (!tombstoned) return Wrap(tombstoned.error(), "db reusable media: tombstone deleted asset");
      }
    }
    return Ok();
  });
}

Result<bool> MediaReuseStore::HasReusableMediaCommit(Context& ctx, const api::ReusableMediaCommit& commit) {
  TRY(checkReady());
  if (commit.WorkflowID.str().empty() || commit.MediaID.str().empty() || commit.Revision == 0) {
    return ErrInvalidInput;
  }
  Lease lease = TRY(repo_->readConn(ctx));
  auto row = lease->QueryRow(ctx,
                             "SELECT EXISTS (SELECT 1 FROM media_reusable_commits WHERE workflow_id = ? "
                             "AND media_id = ? AND media_revision = ?)",
                             {commit.WorkflowID.str(), commit.MediaID.str(), sqlInt(commit.Revision)});
  if (!row) return Wrap(row.error(), "db reusable media: check commit");
  return row->Int64(0) != 0;
}

namespace {

using hostedLinks = std::unordered_map<std::string, std::vector<api::UploadedImageLink>>;

Result<hostedLinks> loadReusableHostedLinks(const Context& ctx, Conn& conn, const api::MediaCompatibilityKey& key) {
  auto rows = conn.Query(ctx,
                         "SELECT source_path, prepared_media_fingerprint, prepared_generation, capture_fingerprint, "
                         "content_sha256, host, usage_scope, account_scope, img_url, raw_url, web_url, size_bytes, "
                         "uploaded_at, tonemapping FROM media_reusable_hosted_links WHERE compatibility_key = ? "
                         "ORDER BY host, usage_scope",
                         {key.str()});
  if (!rows) return Wrap(rows.error(), "db reusable media: list hosted links");
  hostedLinks links;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db reusable media: list hosted links");
    if (!*next) break;
    api::UploadedImageLink link;
    link.ContentSHA256 = rows->Text(4);
    link.Host = rows->Text(5);
    link.UsageScope = rows->Text(6);
    link.AccountScope = rows->Text(7);
    link.ImgURL = rows->Text(8);
    link.RawURL = rows->Text(9);
    link.WebURL = rows->Text(10);
    link.SizeBytes = rows->Int64(11);
    link.UploadedAt = storedTime(rows->Text(12));
    link.Tonemapping = api::ScreenshotTonemapping(rows->Text(13));
    links[reusableMediaAssetKey(rows->Text(0), rows->Text(1), storedGeneration(rows->Int64(2)), rows->Text(3),
                                rows->Text(4))]
        .push_back(std::move(link));
  }
  return links;
}

}  // namespace

Result<std::vector<api::ReusableMediaAsset>> MediaReuseStore::LoadReusableMediaAssets(
    Context& ctx, const api::MediaCompatibilityKey& key) {
  TRY(checkReady());
  if (!api::Valid(key)) return ErrInvalidInput;
  Lease lease = TRY(repo_->readConn(ctx));
  std::vector<api::ReusableMediaAsset> assets;
  std::set<std::pair<std::string, std::string>> seen;
  {
    auto rows = lease->Query(
        ctx,
        "SELECT a.source_path, a.prepared_media_fingerprint, a.prepared_generation, a.capture_fingerprint, "
        "a.content_sha256, a.kind, a.purpose, a.disc_id, a.image_path, a.image_index, a.timestamp_seconds, a.width, "
        "a.height, a.size_bytes, a.imported, a.selected, a.sort_order, a.tonemapping, a.processing_json "
        "FROM media_reusable_assets a WHERE a.compatibility_key = ? AND NOT EXISTS (SELECT 1 FROM "
        "media_reusable_tombstones t WHERE t.compatibility_key = a.compatibility_key "
        "AND t.capture_fingerprint = a.capture_fingerprint AND t.content_sha256 = a.content_sha256) "
        "ORDER BY a.captured_at DESC, a.sort_order ASC",
        {key.str()});
    if (!rows) return Wrap(rows.error(), "db reusable media: list assets");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db reusable media: list assets");
      if (!*next) break;
      api::ReusableMediaAsset asset;
      asset.Binding.SourcePath = rows->Text(0);
      asset.Binding.PreparedMediaFingerprint = rows->Text(1);
      asset.Binding.PreparedGeneration = storedGeneration(rows->Int64(2));
      asset.CompatibilityKey = key;
      asset.CaptureFingerprint = api::WorkflowFingerprint(rows->Text(3));
      asset.ContentSHA256 = rows->Text(4);
      if (!seen.emplace(asset.CaptureFingerprint.str(), ToLower(asset.ContentSHA256)).second) continue;
      asset.Kind = api::MediaArtifactKind(rows->Text(5));
      asset.Image.Purpose = api::ScreenshotPurpose(rows->Text(6));
      asset.Image.DiscID = rows->Text(7);
      asset.Image.Path = rows->Text(8);
      asset.Image.Index = rows->Int64(9);
      asset.Image.TimestampSeconds = rows->Double(10);
      asset.Image.Width = rows->Int64(11);
      asset.Image.Height = rows->Int64(12);
      asset.Image.SizeBytes = rows->Int64(13);
      asset.Imported = rows->Int64(14) != 0;
      asset.Selected = rows->Int64(15) != 0;
      asset.Order = rows->Int64(16);
      asset.Image.Tonemapping = api::ScreenshotTonemapping(rows->Text(17));
      asset.Image.ContentSHA256 = asset.ContentSHA256;
      TRY(decodeOptionalJSON(rows->Text(18), asset.Image.Processing));
      assets.push_back(std::move(asset));
    }
  }
  if (assets.empty()) return assets;
  const hostedLinks links = TRY(loadReusableHostedLinks(ctx, lease.conn(), key));
  for (api::ReusableMediaAsset& asset : assets) {
    auto it = links.find(reusableMediaAssetKey(asset.Binding.SourcePath, asset.Binding.PreparedMediaFingerprint,
                                               asset.Binding.PreparedGeneration, asset.CaptureFingerprint.str(),
                                               asset.ContentSHA256));
    if (it != links.end()) asset.HostedLinks = it->second;
  }
  return assets;
}

Result<std::optional<api::ReusableDescription>> MediaReuseStore::LoadReusableDescription(Context& ctx,
                                                                                         std::string_view source_path) {
  TRY(checkReady());
  const std::string_view path = TrimSpace(source_path);
  if (path.empty()) return ErrInvalidInput;
  std::string document;
  {
    Lease lease = TRY(repo_->readConn(ctx));
    auto row = lease->QueryRow(ctx, "SELECT data_json FROM description_reusable WHERE source_path = ?", {path});
    if (!row) {
      if (row.error().Is(ErrNoRows)) return std::optional<api::ReusableDescription>();
      return Wrap(row.error(), "db reusable description: load");
    }
    document = row->Text(0);
  }
  api::ReusableDescription description;
  if (auto ok = json::Unmarshal(document, description); !ok) return Wrap(ok.error(), "db reusable description: decode");
  if (!description.Valid()) return Error::New("db reusable description: invalid stored record");
  return std::optional<api::ReusableDescription>(std::move(description));
}

}  // namespace strev::db
