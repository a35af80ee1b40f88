// Rules shared by the writers of media rows bound to a prepared media binding: the binding
// check, the generation guard every media upsert runs under, and the hosted-image upsert that
// both the image-host writes and the disc-menu restore use.
//
// The generation guard: an upsert that meets a stored row of the same key replaces it only
// when the stored row has the same generation and fingerprint, or when the new row belongs to
// the source's current generation (prepared_release_current) and the stored one to another,
// or when the source has no current generation and the stored generation is lower. Otherwise
// the statement changes nothing, which requirePreparedMediaWrite turns into ErrInvalidInput.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "api/images.h"
#include "api/media_binding.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/sql.h"

namespace strev::db {

// A screenshot or image source that names a disc menu ("dvd_menu" or "menu", spaces trimmed).
bool isMenuSource(std::string_view source);

// Copies the binding's source path, fingerprint and generation into a media record.
template <class T>
void setBinding(T& record, const api::PreparedMediaBinding& binding) {
  record.SourcePath = binding.SourcePath;
  record.PreparedMediaFingerprint = binding.PreparedMediaFingerprint;
  record.PreparedGeneration = binding.PreparedGeneration;
}

// The binding with its source path and fingerprint trimmed, when valid (both not blank and a
// generation other than 0; the compatibility key passes unchecked); else ErrInvalidInput.
Result<api::PreparedMediaBinding> normalizePreparedMediaBinding(const api::PreparedMediaBinding& binding);

// ErrInvalidInput when a guarded upsert changed no row.
Result<void> requirePreparedMediaWrite(int64_t changed);

// The WHERE clause of an upsert's DO UPDATE branch into `table` under the generation guard;
// `same_source` adds that the stored row has the new row's source path (for tables keyed
// without it).
std::string preparedMediaGenerationGuard(std::string_view table, bool same_source = false);

// Upserts hosted images of `binding` (normalised), each with its stored values computed:
// usage scope trimmed ("global" when blank), purpose "final" when empty, the current time for
// a zero upload time. A link whose trimmed image path or host is blank is ErrInvalidInput,
// unwrapped; a write the guard refuses "db save uploaded images: insert: ...".
Result<void> upsertUploadedImagesTx(const Context& ctx, Conn& tx, const std::vector<api::UploadedImageLink>& links,
                                    const api::PreparedMediaBinding& binding);

// ---- statements shared by the screenshot, disc-menu and slot writers ----

// Upserts one screenshot row of the untrimmed image path with `captured_at` as the stored
// capture time; returns the rows changed (0 when the guard refused).
Result<int64_t> upsertScreenshotTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                   const api::Screenshot& screenshot, std::string_view captured_at);
// Upserts menu screenshots (a zero capture time made the current time). Failure: "db save
// menu screenshots: insert: ...".
Result<void> upsertMenuScreenshotsTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                     const std::vector<api::Screenshot>& screenshots);
// The binding's final selections by order, read on `conn`. Failures: "db list final
// selections in transaction: ...".
Result<std::vector<api::ScreenshotFinalSelection>> listFinalSelectionsTx(const Context& ctx, Conn& conn,
                                                                         const api::PreparedMediaBinding& binding);
// Replaces the binding's final selections by orderFinalSelections of `selections`.
Result<void> rewriteFinalSelectionsTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                      const std::vector<api::ScreenshotFinalSelection>& selections);
// Deletes, within the binding, the slot variants of the image (by path or by the order of a
// slot naming it), its slots, its hosted copies and its screenshot row of purpose "menu".
Result<void> deleteScreenshotReferencesTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                          std::string_view image_path);
// One slot upsert at its own slot order (texts trimmed, flags 0 or 1; its variants are not
// written); returns the rows changed.
Result<int64_t> upsertScreenshotSlotTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                       const api::ScreenshotSlot& slot);
// One variant upsert (texts trimmed, a blank scope kept blank, the empty text for a zero
// upload time) at `slot_order`; returns the rows changed.
Result<int64_t> upsertScreenshotSlotVariantTx(const Context& ctx, Conn& tx, const api::PreparedMediaBinding& binding,
                                              const api::ScreenshotSlotVariant& variant, int64_t slot_order);

// ---- rows as the readers select them ----

// Each decoder reads the columns of its list, in that order, from the current row and fills
// the binding's fields.
inline constexpr std::string_view kScreenshotColumns =
    "disc_id, image_path, timestamp, frame_number, width, height, purpose, captured_at, tonemapping, content_sha256, "
    "processing_json";
// An undecodable processing document fails with the decoder's error.
Result<api::Screenshot> screenshotFromRow(const Rows& row, const api::PreparedMediaBinding& binding);

inline constexpr std::string_view kUploadedImageColumns =
    "disc_id, image_path, host, usage_scope, purpose, account_scope, img_url, raw_url, web_url, size_bytes, "
    "uploaded_at, tonemapping, content_sha256";
// The usage scope as stored, or with a blank one read as "global".
api::UploadedImageLink uploadedImageFromRow(const Rows& row, const api::PreparedMediaBinding& binding,
                                            bool blank_scope_is_global);

inline constexpr std::string_view kSlotColumns =
    "disc_id, slot_order, source_kind, original_key, original_url, original_host, image_path, from_description, "
    "tracker, section_kind, render_in_screenshots";
// Flags are true when not 0; no variants.
api::ScreenshotSlot slotFromRow(const Rows& row, const api::PreparedMediaBinding& binding);

inline constexpr std::string_view kSlotVariantColumns =
    "disc_id, slot_order, host, usage_scope, image_path, img_url, raw_url, web_url, uploaded_at";
api::ScreenshotSlotVariant slotVariantFromRow(const Rows& row, const api::PreparedMediaBinding& binding);

// ---- readers shared by the list operations and the snapshot ----

// The binding's screenshots by disc id, timestamp, image path. Failure: "db list screenshots:
// ..."; an undecodable processing document fails with the decoder's error.
Result<std::vector<api::Screenshot>> readScreenshots(const Context& ctx, Conn& conn,
                                                     const api::PreparedMediaBinding& binding);
// The binding's hosted images by insertion. Failure: "db list uploaded images: ...".
Result<std::vector<api::UploadedImageLink>> readUploadedImages(const Context& ctx, Conn& conn,
                                                               const api::PreparedMediaBinding& binding);
// The binding's slots by slot order, each with its variants. Failures: "db list screenshot
// slots: ...", "db list screenshot slot variants: ...".
Result<std::vector<api::ScreenshotSlot>> readScreenshotSlots(const Context& ctx, Conn& conn,
                                                             const api::PreparedMediaBinding& binding);

// A time as the media tables store it: the empty text for the zero time.
std::string optionalTimeText(const Time& t);

}  // namespace strev::db
