// Deleting one disc-menu image with everything that refers to it, and writing it back.
#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/media_rows.h"
#include "services/db/media_store.h"
#include "services/db/release_state.h"

namespace strev::db {

namespace {

template <class T>
bool matchesBinding(const T& record, const api::PreparedMediaBinding& binding) {
  return record.SourcePath == binding.SourcePath &&
         record.PreparedMediaFingerprint == binding.PreparedMediaFingerprint &&
         record.PreparedGeneration == binding.PreparedGeneration;
}

// The rows of `path` that a delete removes, read before removing them.
Result<void> readDeletedReferences(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                   const std::string& path, api::DiscMenuDeleteResult& out) {
  const long long generation = sqlInt(binding.PreparedGeneration);
  {
    auto row = tx.QueryRow(ctx,
                           fmt::format("SELECT {} FROM screenshots WHERE source_path = ? "
                                       "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                       "AND image_path = ?",
                                       kScreenshotColumns),
                           {binding.SourcePath, binding.PreparedMediaFingerprint, generation, path});
    if (row) {
      out.Screenshot = TRY(screenshotFromRow(*row, binding));
    } else if (!row.error().Is(ErrNoRows)) {
      return Wrap(row.error(), "db delete disc menu screenshot: load screenshot");
    }
  }
  {
    auto rows = tx.Query(ctx,
                         fmt::format("SELECT {} FROM uploaded_images WHERE source_path = ? "
                                     "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                     "AND image_path = ? ORDER BY id",
                                     kUploadedImageColumns),
                         {binding.SourcePath, binding.PreparedMediaFingerprint, generation, path});
    if (!rows) return Wrap(rows.error(), "db delete disc menu screenshot: list uploaded images");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db delete disc menu screenshot: iterate uploaded images");
      if (!*next) break;
      out.UploadedImages.push_back(uploadedImageFromRow(*rows, binding, false));
    }
    out.UploadedLinks = static_cast<int64_t>(out.UploadedImages.size());
  }
  {
    auto rows = tx.Query(ctx,
                         fmt::format("SELECT {} FROM screenshot_slots WHERE source_path = ? "
                                     "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                     "AND image_path = ? ORDER BY slot_order",
                                     kSlotColumns),
                         {binding.SourcePath, binding.PreparedMediaFingerprint, generation, path});
    if (!rows) return Wrap(rows.error(), "db delete disc menu screenshot: list slots");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db delete disc menu screenshot: iterate slots");
      if (!*next) break;
      out.ScreenshotSlots.push_back(slotFromRow(*rows, binding));
    }
  }
  auto rows = tx.Query(
      ctx,
      fmt::format("SELECT {} FROM screenshot_slot_variants WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
                  "AND prepared_generation = ?3 AND (image_path = ?4 OR slot_order IN (SELECT slot_order FROM "
                  "screenshot_slots WHERE source_path = ?1 AND prepared_media_fingerprint = ?2 "
                  "AND prepared_generation = ?3 AND image_path = ?4)) ORDER BY slot_order",
                  kSlotVariantColumns),
      {binding.SourcePath, binding.PreparedMediaFingerprint, generation, path});
  if (!rows) return Wrap(rows.error(), "db delete disc menu screenshot: list slot variants");
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db delete disc menu screenshot: iterate slot variants");
    if (!*next) break;
    out.ScreenshotSlotVariants.push_back(slotVariantFromRow(*rows, binding));
  }
  return Ok();
}

// Every part of a delete's result belongs to the binding and the image `path`.
bool restorable(const api::DiscMenuDeleteResult& r, const api::PreparedMediaBinding& binding, const std::string& path) {
  if (!matchesBinding(r.Selection, binding) || path.empty() || !isMenuSource(r.Selection.Source)) return false;
  if (r.Screenshot && (!matchesBinding(*r.Screenshot, binding) || TrimSpace(r.Screenshot->ImagePath) != path ||
                       r.Screenshot->Purpose.str() != "menu")) {
    return false;
  }
  for (const auto& link : r.UploadedImages) {
    if (!matchesBinding(link, binding) || TrimSpace(link.ImagePath) != path || IsBlank(link.Host)) return false;
  }
  for (const auto& slot : r.ScreenshotSlots) {
    if (!matchesBinding(slot, binding) || TrimSpace(slot.ImagePath) != path) return false;
  }
  for (const auto& variant : r.ScreenshotSlotVariants) {
    if (!matchesBinding(variant, binding) || IsBlank(variant.Host)) return false;
  }
  return true;
}

}  // namespace

Result<api::DiscMenuDeleteResult> MediaStore::DeleteDiscMenuScreenshot(Context& ctx,
                                                                       const api::PreparedMediaBinding& given,
                                                                       std::string_view image_path) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  const std::string path(TrimSpace(image_path));
  if (path.empty()) return ErrInvalidInput;
  api::DiscMenuDeleteResult result;
  TRY(repo_->withWriteTx(ctx, "delete disc menu screenshot", [&](Conn& tx) -> Result<void> {
    result = {};
    {
      auto row =
          tx.QueryRow(ctx,
                      "SELECT disc_id, sort_order, source, selected_at FROM screenshot_final_selections "
                      "WHERE source_path = ? AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                      "AND image_path = ?",
                      {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration), path});
      if (!row) {
        if (row.error().Is(ErrNoRows)) return ErrNotFound;
        return Wrap(row.error(), "db delete disc menu screenshot: load selection");
      }
      if (!isMenuSource(row->Text(2))) return ErrInvalidInput;
      setBinding(result.Selection, binding);
      result.Selection.ImagePath = path;
      result.Selection.DiscID = row->Text(0);
      result.Selection.Order = row->Int64(1);
      result.Selection.Source = row->Text(2);
      result.Selection.SelectedAt = storedTime(row->Text(3));
    }
    TRY(readDeletedReferences(ctx, tx, binding, path, result));
    TRY(deleteScreenshotReferencesTx(ctx, tx, binding, path));
    std::vector<api::ScreenshotFinalSelection> rest;
    for (auto& s : TRY(listFinalSelectionsTx(ctx, tx, binding))) {
      if (s.ImagePath != path) rest.push_back(std::move(s));
    }
    return rewriteFinalSelectionsTx(ctx, tx, binding, rest);
  }));
  return result;
}

Result<void> MediaStore::RestoreDiscMenuScreenshot(Context& ctx, const api::PreparedMediaBinding& given,
                                                   const api::DiscMenuDeleteResult& deleted) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  const std::string path(TrimSpace(deleted.Selection.ImagePath));
  if (!restorable(deleted, binding, path)) return ErrInvalidInput;
  return repo_->withWriteTx(ctx, "restore disc menu screenshot", [&](Conn& tx) -> Result<void> {
    if (deleted.Screenshot) TRY(upsertMenuScreenshotsTx(ctx, tx, binding, {*deleted.Screenshot}));
    std::vector<api::ScreenshotFinalSelection> selections;
    for (auto& s : TRY(listFinalSelectionsTx(ctx, tx, binding))) {
      if (s.ImagePath != path) selections.push_back(std::move(s));
    }
    api::ScreenshotFinalSelection restored = deleted.Selection;
    restored.ImagePath = path;
    selections.push_back(std::move(restored));
    TRY(rewriteFinalSelectionsTx(ctx, tx, binding, selections));
    for (const api::ScreenshotSlot& slot : deleted.ScreenshotSlots) {
      auto changed = upsertScreenshotSlotTx(ctx, tx, binding, slot);
      if (!changed) return Wrap(changed.error(), "db restore disc menu screenshot: insert slot");
      if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) {
        return Wrap(guarded.error(), "db restore disc menu screenshot: insert slot");
      }
    }
    for (const api::ScreenshotSlotVariant& variant : deleted.ScreenshotSlotVariants) {
      auto changed = upsertScreenshotSlotVariantTx(ctx, tx, binding, variant, variant.SlotOrder);
      if (!changed) return Wrap(changed.error(), "db restore disc menu screenshot: insert slot variant");
      if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) {
        return Wrap(guarded.error(), "db restore disc menu screenshot: insert slot variant");
      }
    }
    return upsertUploadedImagesTx(ctx, tx, deleted.UploadedImages, binding);
  });
}

}  // namespace strev::db
