// The binding check, the generation guard and the row writers shared by the media stores.
#include "services/db/internal/media_rows.h"

#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/media_store.h"
#include "services/db/release_state.h"

namespace strev::db {

bool isMenuSource(std::string_view source) {
  const std::string_view trimmed = TrimSpace(source);
  return trimmed == "dvd_menu" || trimmed == "menu";
}

Result<api::PreparedMediaBinding> normalizePreparedMediaBinding(const api::PreparedMediaBinding& binding) {
  api::PreparedMediaBinding normalized = binding;
  normalized.SourcePath = std::string(TrimSpace(binding.SourcePath));
  normalized.PreparedMediaFingerprint = std::string(TrimSpace(binding.PreparedMediaFingerprint));
  if (!normalized.Valid()) return ErrInvalidInput;
  return normalized;
}

Result<void> requirePreparedMediaWrite(int64_t changed) {
  if (changed == 0) return ErrInvalidInput;
  return Ok();
}

std::string preparedMediaGenerationGuard(std::string_view table, bool same_source) {
  std::string guard = fmt::format(
      "(({0}.prepared_generation = excluded.prepared_generation "
      "AND {0}.prepared_media_fingerprint = excluded.prepared_media_fingerprint) "
      "OR ({0}.prepared_generation <> excluded.prepared_generation AND EXISTS (SELECT 1 FROM prepared_release_current "
      "c WHERE c.source_path = excluded.source_path AND c.generation = excluded.prepared_generation)) "
      "OR ({0}.prepared_generation < excluded.prepared_generation AND NOT EXISTS (SELECT 1 FROM "
      "prepared_release_current c WHERE c.source_path = excluded.source_path)))",
      table);
  if (same_source) guard = fmt::format("{0}.source_path = excluded.source_path AND {1}", table, guard);
  return guard;
}

std::string optionalTimeText(const Time& t) { return t.IsZero() ? std::string() : FormatWorkflowStateTime(t); }

Result<api::Screenshot> screenshotFromRow(const Rows& row, const api::PreparedMediaBinding& binding) {
  api::Screenshot s;
  setBinding(s, binding);
  s.DiscID = row.Text(0);
  s.ImagePath = row.Text(1);
  s.Timestamp = row.Double(2);
  s.FrameNumber = row.Int64(3);
  s.Width = row.Int64(4);
  s.Height = row.Int64(5);
  s.Purpose = api::ScreenshotPurpose(row.Text(6));
  s.CapturedAt = storedTime(row.Text(7));
  s.Tonemapping = api::ScreenshotTonemapping(row.Text(8));
  s.ContentSHA256 = row.Text(9);
  TRY(decodeOptionalJSON(row.Text(10), s.Processing));
  return s;
}

api::UploadedImageLink uploadedImageFromRow(const Rows& row, const api::PreparedMediaBinding& binding,
                                            bool blank_scope_is_global) {
  api::UploadedImageLink link;
  setBinding(link, binding);
  link.DiscID = row.Text(0);
  link.ImagePath = row.Text(1);
  link.Host = row.Text(2);
  link.UsageScope = row.Text(3);
  if (blank_scope_is_global && IsBlank(link.UsageScope)) link.UsageScope = "global";
  link.Purpose = api::ScreenshotPurpose(row.Text(4));
  link.AccountScope = row.Text(5);
  link.ImgURL = row.Text(6);
  link.RawURL = row.Text(7);
  link.WebURL = row.Text(8);
  link.SizeBytes = row.Int64(9);
  link.UploadedAt = storedTime(row.Text(10));
  link.Tonemapping = api::ScreenshotTonemapping(row.Text(11));
  link.ContentSHA256 = row.Text(12);
  return link;
}

api::ScreenshotSlot slotFromRow(const Rows& row, const api::PreparedMediaBinding& binding) {
  api::ScreenshotSlot slot;
  setBinding(slot, binding);
  slot.DiscID = row.Text(0);
  slot.SlotOrder = row.Int64(1);
  slot.SourceKind = row.Text(2);
  slot.OriginalKey = row.Text(3);
  slot.OriginalURL = row.Text(4);
  slot.OriginalHost = row.Text(5);
  slot.ImagePath = row.Text(6);
  slot.FromDescription = row.Int64(7) != 0;
  slot.Tracker = row.Text(8);
  slot.SectionKind = row.Text(9);
  slot.RenderInScreenshots = row.Int64(10) != 0;
  return slot;
}

api::ScreenshotSlotVariant slotVariantFromRow(const Rows& row, const api::PreparedMediaBinding& binding) {
  api::ScreenshotSlotVariant variant;
  setBinding(variant, binding);
  variant.DiscID = row.Text(0);
  variant.SlotOrder = row.Int64(1);
  variant.Host = row.Text(2);
  variant.UsageScope = row.Text(3);
  variant.ImagePath = row.Text(4);
  variant.ImgURL = row.Text(5);
  variant.RawURL = row.Text(6);
  variant.WebURL = row.Text(7);
  variant.UploadedAt = storedTime(row.Text(8));
  return variant;
}

namespace {

const std::string& uploadedImageUpsert() {
  static const std::string sql = fmt::format(
      "INSERT INTO uploaded_images (source_path, prepared_media_fingerprint, prepared_generation, disc_id, image_path, "
      "host, usage_scope, purpose, account_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, tonemapping, "
      "content_sha256) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path, usage_scope, host, image_path) DO UPDATE SET "
      "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
      "prepared_generation = excluded.prepared_generation, disc_id = excluded.disc_id, purpose = excluded.purpose, "
      "account_scope = excluded.account_scope, img_url = excluded.img_url, raw_url = excluded.raw_url, "
      "web_url = excluded.web_url, size_bytes = excluded.size_bytes, uploaded_at = excluded.uploaded_at, "
      "tonemapping = excluded.tonemapping, content_sha256 = excluded.content_sha256 WHERE {}",
      preparedMediaGenerationGuard("uploaded_images"));
  return sql;
}

const std::string& screenshotUpsert() {
  static const std::string sql = fmt::format(
      "INSERT INTO screenshots (image_path, source_path, prepared_media_fingerprint, prepared_generation, disc_id, "
      "timestamp, frame_number, width, height, purpose, captured_at, tonemapping, content_sha256, processing_json) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(image_path) DO UPDATE SET "
      "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
      "prepared_generation = excluded.prepared_generation, disc_id = excluded.disc_id, "
      "timestamp = excluded.timestamp, frame_number = excluded.frame_number, width = excluded.width, "
      "height = excluded.height, purpose = excluded.purpose, captured_at = excluded.captured_at, "
      "tonemapping = excluded.tonemapping, content_sha256 = excluded.content_sha256, "
      "processing_json = excluded.processing_json WHERE {}",
      preparedMediaGenerationGuard("screenshots", true));
  return sql;
}

const std::string& finalSelectionUpsert() {
  static const std::string sql = fmt::format(
      "INSERT INTO screenshot_final_selections (source_path, prepared_media_fingerprint, prepared_generation, disc_id, "
      "image_path, sort_order, source, selected_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path, image_path) DO UPDATE SET "
      "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
      "prepared_generation = excluded.prepared_generation, disc_id = excluded.disc_id, "
      "sort_order = excluded.sort_order, source = excluded.source, selected_at = excluded.selected_at WHERE {}",
      preparedMediaGenerationGuard("screenshot_final_selections"));
  return sql;
}

const std::string& slotUpsert() {
  static const std::string sql = fmt::format(
      "INSERT INTO screenshot_slots (source_path, prepared_media_fingerprint, prepared_generation, disc_id, "
      "slot_order, "
      "source_kind, original_key, original_url, original_host, image_path, from_description, tracker, section_kind, "
      "render_in_screenshots) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_path, slot_order) DO UPDATE SET "
      "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
      "prepared_generation = excluded.prepared_generation, disc_id = excluded.disc_id, "
      "source_kind = excluded.source_kind, original_key = excluded.original_key, "
      "original_url = excluded.original_url, original_host = excluded.original_host, "
      "image_path = excluded.image_path, from_description = excluded.from_description, tracker = excluded.tracker, "
      "section_kind = excluded.section_kind, render_in_screenshots = excluded.render_in_screenshots WHERE {}",
      preparedMediaGenerationGuard("screenshot_slots"));
  return sql;
}

const std::string& slotVariantUpsert() {
  static const std::string sql = fmt::format(
      "INSERT INTO screenshot_slot_variants (source_path, prepared_media_fingerprint, prepared_generation, disc_id, "
      "slot_order, host, usage_scope, image_path, img_url, raw_url, web_url, uploaded_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(source_path, slot_order, usage_scope, host) DO UPDATE "
      "SET "
      "prepared_media_fingerprint = excluded.prepared_media_fingerprint, "
      "prepared_generation = excluded.prepared_generation, disc_id = excluded.disc_id, "
      "image_path = excluded.image_path, img_url = excluded.img_url, raw_url = excluded.raw_url, "
      "web_url = excluded.web_url, uploaded_at = excluded.uploaded_at WHERE {}",
      preparedMediaGenerationGuard("screenshot_slot_variants"));
  return sql;
}

}  // namespace

Result<void> upsertUploadedImagesTx(const Context& ctx, Conn& tx, const std::vector<api::UploadedImageLink>& links,
                                    const api::PreparedMediaBinding& binding) {
  for (const api::UploadedImageLink& link : links) {
    const std::string_view host = TrimSpace(link.Host);
    if (IsBlank(link.ImagePath) || host.empty()) return ErrInvalidInput;
    std::string scope(TrimSpace(link.UsageScope));
    if (scope.empty()) scope = "global";
    const std::string purpose = link.Purpose.str().empty() ? std::string("final") : link.Purpose.str();
    auto changed = tx.Exec(
        ctx, uploadedImageUpsert(),
        {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration),
         TrimSpace(link.DiscID), link.ImagePath, host, scope, purpose, link.AccountScope, TrimSpace(link.ImgURL),
         TrimSpace(link.RawURL), TrimSpace(link.WebURL), static_cast<long long>(link.SizeBytes),
         timeToStore(link.UploadedAt), link.Tonemapping.str(), link.ContentSHA256});
    if (!changed) return Wrap(changed.error(), "db save uploaded images: insert");
    if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) {
      return Wrap(guarded.error(), "db save uploaded images: insert");
    }
  }
  return Ok();
}

Result<int64_t> upsertScreenshotTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                   const api::Screenshot& shot, std::string_view captured_at) {
  return tx.Exec(
      ctx, screenshotUpsert(),
      {shot.ImagePath, binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration),
       TrimSpace(shot.DiscID), shot.Timestamp, static_cast<long long>(shot.FrameNumber),
       static_cast<long long>(shot.Width), static_cast<long long>(shot.Height), shot.Purpose.str(), captured_at,
       shot.Tonemapping.str(), shot.ContentSHA256, encodeOptionalJSON(shot.Processing)});
}

Result<void> upsertMenuScreenshotsTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                     const std::vector<api::Screenshot>& screenshots) {
  for (const api::Screenshot& shot : screenshots) {
    auto changed = upsertScreenshotTx(ctx, tx, binding, shot, timeToStore(shot.CapturedAt));
    if (!changed) return Wrap(changed.error(), "db save menu screenshots: insert");
    if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) {
      return Wrap(guarded.error(), "db save menu screenshots: insert");
    }
  }
  return Ok();
}

Result<std::vector<api::ScreenshotFinalSelection>> listFinalSelectionsTx(const Context& ctx, Conn& conn,
                                                                         const api::PreparedMediaBinding& binding) {
  auto rows = conn.Query(ctx,
                         "SELECT disc_id, image_path, sort_order, source, selected_at FROM screenshot_final_selections "
                         "WHERE source_path = ? AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                         "ORDER BY sort_order",
                         {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!rows) return Wrap(rows.error(), "db list final selections in transaction");
  std::vector<api::ScreenshotFinalSelection> selections;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list final selections in transaction: iterate");
    if (!*next) break;
    api::ScreenshotFinalSelection s;
    s.SourcePath = binding.SourcePath;
    s.PreparedMediaFingerprint = binding.PreparedMediaFingerprint;
    s.PreparedGeneration = binding.PreparedGeneration;
    s.DiscID = rows->Text(0);
    s.ImagePath = rows->Text(1);
    s.Order = rows->Int64(2);
    s.Source = rows->Text(3);
    s.SelectedAt = storedTime(rows->Text(4));
    selections.push_back(std::move(s));
  }
  return selections;
}

Result<void> rewriteFinalSelectionsTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                      const std::vector<api::ScreenshotFinalSelection>& selections) {
  auto cleared = tx.Exec(ctx,
                         "DELETE FROM screenshot_final_selections WHERE source_path = ? "
                         "AND prepared_media_fingerprint = ? AND prepared_generation = ?",
                         {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!cleared) return Wrap(cleared.error(), "db rewrite final selections: clear");
  for (const api::ScreenshotFinalSelection& s : orderFinalSelections(binding, selections)) {
    auto changed = tx.Exec(
        ctx, finalSelectionUpsert(),
        {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration), TrimSpace(s.DiscID),
         s.ImagePath, static_cast<long long>(s.Order), s.Source, FormatWorkflowStateTime(s.SelectedAt)});
    if (!changed) return Wrap(changed.error(), "db rewrite final selections: insert");
    if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) {
      return Wrap(guarded.error(), "db rewrite final selections: insert");
    }
  }
  return Ok();
}

Result<void> deleteScreenshotReferencesTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                          std::string_view image_path) {
  const long long generation = sqlInt(binding.PreparedGeneration);
  const std::initializer_list<std::string_view> statements = {
      "DELETE FROM screenshot_slot_variants WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
      "AND prepared_generation = ?3 AND (image_path = ?4 OR slot_order IN (SELECT slot_order FROM screenshot_slots "
      "WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 AND prepared_generation = ?3 AND image_path = ?4))",
      "DELETE FROM screenshot_slots WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
      "AND prepared_generation = ?3 AND image_path = ?4",
      "DELETE FROM uploaded_images WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
      "AND prepared_generation = ?3 AND image_path = ?4",
      "DELETE FROM screenshots WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
      "AND prepared_generation = ?3 AND image_path = ?4 AND purpose = 'menu'",
  };
  for (std::string_view sql : statements) {
    auto deleted = tx.Exec(ctx, sql, {binding.SourcePath, binding.PreparedMediaFingerprint, generation, image_path});
    if (!deleted) return Wrap(deleted.error(), "db delete screenshot references");
  }
  return Ok();
}

Result<int64_t> upsertScreenshotSlotTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                       const api::ScreenshotSlot& slot) {
  return tx.Exec(
      ctx, slotUpsert(),
      {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration), TrimSpace(slot.DiscID),
       static_cast<long long>(slot.SlotOrder), TrimSpace(slot.SourceKind), TrimSpace(slot.OriginalKey),
       TrimSpace(slot.OriginalURL), TrimSpace(slot.OriginalHost), TrimSpace(slot.ImagePath), slot.FromDescription,
       TrimSpace(slot.Tracker), TrimSpace(slot.SectionKind), slot.RenderInScreenshots});
}

Result<int64_t> upsertScreenshotSlotVariantTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                              const api::ScreenshotSlotVariant& variant, int64_t slot_order) {
  return tx.Exec(ctx, slotVariantUpsert(),
                 {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration),
                  TrimSpace(variant.DiscID), static_cast<long long>(slot_order), TrimSpace(variant.Host),
                  TrimSpace(variant.UsageScope), TrimSpace(variant.ImagePath), TrimSpace(variant.ImgURL),
                  TrimSpace(variant.RawURL), TrimSpace(variant.WebURL), optionalTimeText(variant.UploadedAt)});
}

}  // namespace strev::db
