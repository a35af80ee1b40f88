// The media asset repository: captured screenshots and menu images, the ordered final
// selections, the screenshot slots of descriptions with their hosted variants, and the hosted
// copies of local images, all filed under one prepared media binding (source path, prepared
// media fingerprint, generation).
//
// Every operation first normalises the binding (source path and fingerprint trimmed) and
// refuses one that is not valid with ErrInvalidInput, unwrapped, before touching the
// database. Every upsert runs under the generation guard (services/db/internal/media_rows.h):
// a newer prepared generation takes over rows of the same key only as the guard allows, and
// a refused write is the operation's insert message around ErrInvalidInput. All writes of one
// call are one transaction. Reads return the binding's trimmed fields in every record; a
// stored time that is empty or does not parse reads as the zero time.
//
// Final selections are kept in one order: DVD-menu images ("dvd_menu") first, then manually
// attached menu images ("menu"), then every other selection, each group by its order, with
// the orders renumbered 0, 1, 2, ... on every rewrite.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/repository.h"

namespace strev::db {

class MediaStore : public api::MediaAssetRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit MediaStore(SQLiteRepository* repository) : repo_(repository) {}

  // ---- screenshots and final selections (services/db/screenshots_store.cpp) ----

  // Upsert of the row of the untrimmed image path; on a conflict only a row of the same
  // source path under the guard is replaced. The capture time is stored as given (a zero time
  // stays zero). Failure: "db save screenshot: ..." (around ErrInvalidInput when refused).
  Result<void> SaveScreenshot(Context& ctx, const api::PreparedMediaBinding& binding,
                              const api::Screenshot& screenshot) override;
  // By disc id, timestamp, image path. Failure: "db list screenshots: ..."; an undecodable
  // processing document fails with the decoder's error.
  Result<std::vector<api::Screenshot>> ListScreenshotsByPath(Context& ctx,
                                                             const api::PreparedMediaBinding& binding) override;
  // Removes the image's hosted copies and its screenshot row of any purpose; its final
  // selection, slots and variants stay.
  Result<void> DeleteScreenshot(Context& ctx, const api::PreparedMediaBinding& binding,
                                std::string_view image_path) override;
  // By order. Failure: "db list final selections: ...".
  Result<std::vector<api::ScreenshotFinalSelection>> ListFinalSelections(
      Context& ctx, const api::PreparedMediaBinding& binding) override;
  // Removes one selection; the others keep their orders; a missing row is no error.
  Result<void> DeleteFinalSelection(Context& ctx, const api::PreparedMediaBinding& binding,
                                    std::string_view image_path) override;
  // A valid menu batch (screenshots of purpose "menu", each matched by exactly one selection
  // of source "menu" with the same disc id) follows the manual menu images already chosen.
  Result<void> AppendManualMenuScreenshots(Context& ctx, const api::PreparedMediaBinding& binding,
                                           const std::vector<api::Screenshot>& screenshots,
                                           const std::vector<api::ScreenshotFinalSelection>& selections) override;
  // Replaces the whole "dvd_menu" group (with the references of the images it drops) by a
  // valid batch of source "dvd_menu"; returns the stored paths of the replaced selections.
  Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(
      Context& ctx, const api::PreparedMediaBinding& binding, const std::vector<api::Screenshot>& screenshots,
      const std::vector<api::ScreenshotFinalSelection>& selections) override;
  // Merges the selections into the stored ones (a given image path replaces the stored
  // entry of that path) and rewrites the list.
  Result<void> SaveFinalSelections(Context& ctx, const api::PreparedMediaBinding& binding,
                                   const std::vector<api::ScreenshotFinalSelection>& selections) override;
  // Replaces every selection outside the two menu groups by `selections`, none of which may
  // name source "menu" or "dvd_menu" (ErrInvalidInput).
  Result<void> ReplaceNormalFinalSelections(Context& ctx, const api::PreparedMediaBinding& binding,
                                            const std::vector<api::ScreenshotFinalSelection>& selections) override;
  // The four lists of the binding, read in one transaction.
  Result<api::MediaAssetSnapshot> LoadMediaAssetSnapshot(Context& ctx,
                                                         const api::PreparedMediaBinding& binding) override;

  // ---- disc-menu delete and restore (services/db/disc_menu_store.cpp) ----

  // Removes a menu image ("menu" or "dvd_menu" selection, else ErrInvalidInput; none is
  // ErrNotFound) with its screenshot of purpose "menu", hosted copies, slots and variants,
  // renumbering the remaining selections; returns what it removed.
  Result<api::DiscMenuDeleteResult> DeleteDiscMenuScreenshot(Context& ctx, const api::PreparedMediaBinding& binding,
                                                             std::string_view image_path) override;
  // Writes back a delete's result after checking that every part belongs to the binding and
  // the image (else ErrInvalidInput, nothing written).
  Result<void> RestoreDiscMenuScreenshot(Context& ctx, const api::PreparedMediaBinding& binding,
                                         const api::DiscMenuDeleteResult& deleted) override;

  // ---- slots, variants and hosted images (services/db/media_slots_store.cpp) ----

  // Replaces the binding's slots and variants; each slot's variants are stored under its
  // slot order.
  Result<void> ReplaceScreenshotSlots(Context& ctx, const api::PreparedMediaBinding& binding,
                                      const std::vector<api::ScreenshotSlot>& slots) override;
  // By slot order, each with its variants.
  Result<std::vector<api::ScreenshotSlot>> ListScreenshotSlotsByPath(Context& ctx,
                                                                     const api::PreparedMediaBinding& binding) override;
  // Adds or updates variants under their own slot orders; an empty list touches nothing.
  Result<void> UpsertScreenshotSlotVariants(Context& ctx, const api::PreparedMediaBinding& binding,
                                            const std::vector<api::ScreenshotSlotVariant>& variants) override;
  // Adds or updates hosted copies, every one under `host` (trimmed, not blank).
  Result<void> SaveUploadedImages(Context& ctx, const api::PreparedMediaBinding& binding, std::string_view host,
                                  const std::vector<api::UploadedImageLink>& links) override;
  // By insertion; a blank stored usage scope reads as "global".
  Result<std::vector<api::UploadedImageLink>> ListUploadedImagesByPath(
      Context& ctx, const api::PreparedMediaBinding& binding) override;
  // Removes the image's copies on that host in every usage scope.
  Result<void> DeleteUploadedImage(Context& ctx, const api::PreparedMediaBinding& binding, std::string_view host,
                                   std::string_view image_path) override;

  // Copies the hosted analysis images ("audio_analysis", "hdr_analysis") of an earlier
  // generation of the binding's source to new image paths of the binding (old → new). The
  // reference must name the binding's source with a generation, no entry may be blank or map
  // a path to itself, and the binding must be the source's current generation when it has
  // one (each ErrInvalidInput). Copies that exist already are skipped.
  Result<void> CloneAudioAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                         const api::PreparedMediaBinding& binding,
                                         const std::map<std::string, std::string>& paths) override;
  Result<void> CloneHDRAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                       const api::PreparedMediaBinding& binding,
                                       const std::map<std::string, std::string>& paths) override;

 private:
  // The repository check, then the normalised binding.
  Result<api::PreparedMediaBinding> begin(const api::PreparedMediaBinding& binding) const;
  Result<void> cloneAnalysisUploads(Context& ctx, const api::ReleaseRef& release,
                                    const api::PreparedMediaBinding& binding,
                                    const std::map<std::string, std::string>& paths, std::string_view purpose);

  SQLiteRepository* repo_;
};

// ---- pure rules of the final selections (exposed for the tests) ----

// The order rule: entries with a blank image path dropped, a blank source made "unknown";
// "dvd_menu", then "menu", then every other source, each group stably sorted by order; the
// first entry of each image path kept; the binding's fields set, orders renumbered from 0 and
// a zero selection time made the current time.
std::vector<api::ScreenshotFinalSelection> orderFinalSelections(
    const api::PreparedMediaBinding& binding, const std::vector<api::ScreenshotFinalSelection>& selections);

// Screenshots and selections of equal number; every screenshot of purpose exactly "menu"
// with a distinct non-blank trimmed path; every selection of trimmed source `source` naming
// a screenshot not yet matched, with the same trimmed disc id.
bool validMenuScreenshotBatch(const std::vector<api::Screenshot>& screenshots,
                              const std::vector<api::ScreenshotFinalSelection>& selections, std::string_view source);

}  // namespace strev::db
