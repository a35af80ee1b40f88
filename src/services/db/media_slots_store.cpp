// Screenshot slots with their hosted variants, hosted copies of local images, and the cloning
// of hosted analysis images into a later generation.
#include <unordered_map>

#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/media_rows.h"
#include "services/db/media_store.h"

namespace strev::db {

// ---- slots and variants ----

Result<void> MediaStore::ReplaceScreenshotSlots(Context& ctx, const api::PreparedMediaBinding& given,
                                                const std::vector<api::ScreenshotSlot>& slots) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (auto err = ctx.Err()) return Wrap(*err, "db replace screenshot slots: context canceled");
  return repo_->withWriteTx(ctx, "replace screenshot slots", [&](Conn& tx) -> Result<void> {
    const std::initializer_list<Arg> key = {binding.SourcePath, binding.PreparedMediaFingerprint,
                                            sqlInt(binding.PreparedGeneration)};
    auto variants = tx.Exec(ctx,
                            "DELETE FROM screenshot_slot_variants WHERE source_path = ? "
                            "AND prepared_media_fingerprint = ? AND prepared_generation = ?",
                            key);
    if (!variants) return Wrap(variants.error(), "db replace screenshot slots: clear variants");
    auto cleared = tx.Exec(ctx,
                           "DELETE FROM screenshot_slots WHERE source_path = ? AND prepared_media_fingerprint = ? "
                           "AND prepared_generation = ?",
                           key);
    if (!cleared) return Wrap(cleared.error(), "db replace screenshot slots: clear slots");
    for (const api::ScreenshotSlot& slot : slots) {
      auto changed = upsertScreenshotSlotTx(ctx, tx, binding, slot);
      if (changed) {
        if (auto guarded = requirePreparedMediaWrite(*changed); !guarded) changed = guarded.error();
      }
      if (!changed) return Wrapf(changed.error(), "db replace screenshot slots: insert slot {}", slot.SlotOrder);
      for (const api::ScreenshotSlotVariant& variant : slot.Variants) {
        auto written = upsertScreenshotSlotVariantTx(ctx, tx, binding, variant, slot.SlotOrder);
        if (written) {
          if (auto guarded = requirePreparedMediaWrite(*written); !guarded) written = guarded.error();
        }
        if (!written) {
          return Wrapf(written.error(), "db replace screenshot slots: insert variant slot={} host={}", slot.SlotOrder,
                       variant.Host);
        }
      }
    }
    return Ok();
  });
}

Result<std::vector<api::ScreenshotSlot>> readScreenshotSlots(const Context& ctx, Conn& conn,
                                                             const api::PreparedMediaBinding& binding) {
  std::vector<api::ScreenshotSlot> slots;
  std::unordered_map<int64_t, size_t> position;
  {
    auto rows = conn.Query(ctx,
                           fmt::format("SELECT {} FROM screenshot_slots WHERE source_path = ? "
                                       "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                       "ORDER BY slot_order",
                                       kSlotColumns),
                           {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
    if (!rows) return Wrap(rows.error(), "db list screenshot slots");
    while (true) {
      auto next = rows->Next();
      if (!next) return Wrap(next.error(), "db list screenshot slots");
      if (!*next) break;
      api::ScreenshotSlot slot = slotFromRow(*rows, binding);
      position[slot.SlotOrder] = slots.size();
      slots.push_back(std::move(slot));
    }
  }
  if (slots.empty()) return slots;
  auto rows = conn.Query(ctx,
                         fmt::format("SELECT {} FROM screenshot_slot_variants WHERE source_path = ? "
                                     "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                     "ORDER BY slot_order",
                                     kSlotVariantColumns),
                         {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!rows) return Wrap(rows.error(), "db list screenshot slot variants");
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list screenshot slot variants");
    if (!*next) break;
    auto it = position.find(rows->Int64(1));
    if (it == position.end()) continue;
    slots[it->second].Variants.push_back(slotVariantFromRow(*rows, binding));
  }
  return slots;
}

Result<std::vector<api::ScreenshotSlot>> MediaStore::ListScreenshotSlotsByPath(Context& ctx,
                                                                               const api::PreparedMediaBinding& given) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  Lease lease = TRY(repo_->readConn(ctx));
  return readScreenshotSlots(ctx, lease.conn(), binding);
}

Result<void> MediaStore::UpsertScreenshotSlotVariants(Context& ctx, const api::PreparedMediaBinding& given,
                                                      const std::vector<api::ScreenshotSlotVariant>& variants) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (variants.empty()) return Ok();
  return repo_->withWriteTx(ctx, "upsert screenshot slot variants", [&](Conn& tx) -> Result<void> {
    for (const api::ScreenshotSlotVariant& variant : variants) {
      auto written = upsertScreenshotSlotVariantTx(ctx, tx, binding, variant, variant.SlotOrder);
      if (written) {
        if (auto guarded = requirePreparedMediaWrite(*written); !guarded) written = guarded.error();
      }
      if (!written) {
        return Wrapf(written.error(), "db upsert screenshot slot variants: slot={} host={}", variant.SlotOrder,
                     variant.Host);
      }
    }
    return Ok();
  });
}

// ---- hosted images ----

Result<void> MediaStore::SaveUploadedImages(Context& ctx, const api::PreparedMediaBinding& given, std::string_view host,
                                            const std::vector<api::UploadedImageLink>& links) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  const std::string trimmed_host(TrimSpace(host));
  if (trimmed_host.empty()) return ErrInvalidInput;
  if (auto err = ctx.Err()) return Wrap(*err, "db save uploaded images: context canceled");
  std::vector<api::UploadedImageLink> copies = links;
  for (api::UploadedImageLink& link : copies) {
    link.SourcePath = binding.SourcePath;
    link.PreparedMediaFingerprint = binding.PreparedMediaFingerprint;
    link.PreparedGeneration = binding.PreparedGeneration;
    link.Host = trimmed_host;
  }
  return repo_->withWriteTx(ctx, "save uploaded images",
                            [&](Conn& tx) { return upsertUploadedImagesTx(ctx, tx, copies, binding); });
}

Result<std::vector<api::UploadedImageLink>> readUploadedImages(const Context& ctx, Conn& conn,
                                                               const api::PreparedMediaBinding& binding) {
  auto rows = conn.Query(ctx,
                         fmt::format("SELECT {} FROM uploaded_images WHERE source_path = ? "
                                     "AND prepared_media_fingerprint = ? AND prepared_generation = ? ORDER BY id",
                                     kUploadedImageColumns),
                         {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!rows) return Wrap(rows.error(), "db list uploaded images");
  std::vector<api::UploadedImageLink> links;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list uploaded images");
    if (!*next) break;
    links.push_back(uploadedImageFromRow(*rows, binding, true));
  }
  return links;
}

Result<std::vector<api::UploadedImageLink>> MediaStore::ListUploadedImagesByPath(
    Context& ctx, const api::PreparedMediaBinding& given) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  Lease lease = TRY(repo_->readConn(ctx));
  return readUploadedImages(ctx, lease.conn(), binding);
}

Result<void> MediaStore::DeleteUploadedImage(Context& ctx, const api::PreparedMediaBinding& given,
                                             std::string_view host, std::string_view image_path) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  const std::string_view trimmed_host = TrimSpace(host);
  const std::string_view trimmed_path = TrimSpace(image_path);
  if (trimmed_host.empty() || trimmed_path.empty()) return ErrInvalidInput;
  auto deleted =
      repo_->execWrite(ctx, "delete uploaded image",
                       "DELETE FROM uploaded_images WHERE source_path = ? AND prepared_media_fingerprint = ? "
                       "AND prepared_generation = ? AND host = ? AND image_path = ?",
                       {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration),
                        trimmed_host, trimmed_path});
  if (!deleted) return Wrap(deleted.error(), "db delete uploaded image");
  return Ok();
}

// ---- hosted analysis images of an earlier generation ----

Result<void> MediaStore::CloneAudioAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                                   const api::PreparedMediaBinding& binding,
                                                   const std::map<std::string, std::string>& paths) {
  return cloneAnalysisUploads(ctx, release, binding, paths, "audio_analysis");
}

Result<void> MediaStore::CloneHDRAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                                 const api::PreparedMediaBinding& binding,
                                                 const std::map<std::string, std::string>& paths) {
  return cloneAnalysisUploads(ctx, release, binding, paths, "hdr_analysis");
}

Result<void> MediaStore::cloneAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                              const api::PreparedMediaBinding& given,
                                              const std::map<std::string, std::string>& paths,
                                              std::string_view purpose) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (release.SourcePath != binding.SourcePath || release.Generation == 0) return ErrInvalidInput;
  for (const auto& [from, to] : paths) {
    if (IsBlank(from) || IsBlank(to) || from == to) return ErrInvalidInput;
  }
  return repo_->withWriteTx(ctx, "clone audio uploads", [&](Conn& tx) -> Result<void> {
    {
      auto current = tx.QueryRow(ctx, "SELECT generation FROM prepared_release_current WHERE source_path = ?",
                                 {binding.SourcePath});
      if (current) {
        if (storedGeneration(current->Int64(0)) != binding.PreparedGeneration) return ErrInvalidInput;
      } else if (!current.error().Is(ErrNoRows)) {
        return Wrap(current.error(), "db clone audio uploads: current generation");
      }
    }
    for (const auto& [from, to] : paths) {
      auto copied = tx.Exec(
          ctx,
          "INSERT INTO uploaded_images (source_path, prepared_media_fingerprint, prepared_generation, disc_id, "
          "image_path, host, usage_scope, purpose, account_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, "
          "tonemapping, content_sha256) SELECT source_path, ?1, ?2, disc_id, ?3, host, usage_scope, purpose, "
          "account_scope, img_url, raw_url, web_url, size_bytes, uploaded_at, tonemapping, content_sha256 "
          "FROM uploaded_images WHERE source_path = ?4 AND prepared_generation = ?5 AND image_path = ?6 "
          "AND purpose = ?7 ON CONFLICT(source_path, usage_scope, host, image_path) DO NOTHING",
          {binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration), to, binding.SourcePath,
           sqlInt(release.Generation), from, purpose});
      if (!copied) return Wrap(copied.error(), "db clone audio uploads");
    }
    return Ok();
  });
}

}  // namespace strev::db
