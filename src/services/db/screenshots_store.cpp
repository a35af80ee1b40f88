// Screenshots, menu screenshots and final selections of the media asset repository.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "services/db/errors.h"
#include "services/db/internal/content_rows.h"
#include "services/db/internal/media_rows.h"
#include "services/db/media_store.h"
#include "services/db/release_state.h"

namespace strev::db {

namespace {

constexpr std::string_view kSourceDVDMenu = "dvd_menu";
constexpr std::string_view kSourceMenu = "menu";
constexpr std::string_view kPurposeMenu = "menu";


void rollbackQuietly(const Context& ctx, Conn& conn) {
  if (conn.InTransaction()) (void)conn.Exec(ctx.Detached(std::chrono::seconds(5)), "ROLLBACK");
}

}  // namespace

// ---- pure rules ----

std::vector<api::ScreenshotFinalSelection> orderFinalSelections(
    const api::PreparedMediaBinding& binding, const std::vector<api::ScreenshotFinalSelection>& selections) {
  std::vector<api::ScreenshotFinalSelection> groups[3];
  for (const api::ScreenshotFinalSelection& given : selections) {
    api::ScreenshotFinalSelection s = given;
    s.ImagePath = std::string(TrimSpace(s.ImagePath));
    if (s.ImagePath.empty()) continue;
    s.Source = std::string(TrimSpace(s.Source));
    if (s.Source.empty()) s.Source = "unknown";
    const int group = s.Source == kSourceDVDMenu ? 0 : s.Source == kSourceMenu ? 1 : 2;
    groups[group].push_back(std::move(s));
  }
  std::vector<api::ScreenshotFinalSelection> ordered;
  std::unordered_set<std::string> seen;
  const Time now = Time::Now();
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a.Order < b.Order; });
    for (api::ScreenshotFinalSelection& s : group) {
      if (!seen.insert(s.ImagePath).second) continue;
      s.SourcePath = binding.SourcePath;
      s.PreparedMediaFingerprint = binding.PreparedMediaFingerprint;
      s.PreparedGeneration = binding.PreparedGeneration;
      s.Order = static_cast<int64_t>(ordered.size());
      if (s.SelectedAt.IsZero()) s.SelectedAt = now;
      ordered.push_back(std::move(s));
    }
  }
  return ordered;
}

bool validMenuScreenshotBatch(const std::vector<api::Screenshot>& screenshots,
                              const std::vector<api::ScreenshotFinalSelection>& selections, std::string_view source) {
  if (screenshots.size() != selections.size()) return false;
  struct entry {
    std::string disc_id;
    bool matched = false;
  };
  std::unordered_map<std::string, entry> paths;
  for (const api::Screenshot& shot : screenshots) {
    const std::string path(TrimSpace(shot.ImagePath));
    if (path.empty() || shot.Purpose.str() != kPurposeMenu) return false;
    if (!paths.emplace(path, entry{std::string(TrimSpace(shot.DiscID))}).second) return false;
  }
  for (const api::ScreenshotFinalSelection& s : selections) {
    const std::string path(TrimSpace(s.ImagePath));
    if (path.empty() || TrimSpace(s.Source) != source) return false;
    auto it = paths.find(path);
    if (it == paths.end() || it->second.matched || it->second.disc_id != TrimSpace(s.DiscID)) return false;
    it->second.matched = true;
  }
  return true;
}

// ---- the store ----

Result<api::PreparedMediaBinding> MediaStore::begin(const api::PreparedMediaBinding& binding) const {
  if (repo_ == nullptr || repo_->database() == nullptr) return Error::New("db: repository not initialized");
  return normalizePreparedMediaBinding(binding);
}

Result<void> MediaStore::SaveScreenshot(Context& ctx, const api::PreparedMediaBinding& given,
                                        const api::Screenshot& screenshot) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (IsBlank(screenshot.ImagePath)) return ErrInvalidInput;
  auto saved = repo_->withWriteTx(ctx, "save screenshot", [&](Conn& tx) -> Result<void> {
    const int64_t changed =
        TRY(upsertScreenshotTx(ctx, tx, binding, screenshot, FormatWorkflowStateTime(screenshot.CapturedAt)));
    return requirePreparedMediaWrite(changed);
  });
  if (!saved) return Wrap(saved.error(), "db save screenshot");
  return Ok();
}

Result<std::vector<api::Screenshot>> readScreenshots(const Context& ctx, Conn& conn,
                                                     const api::PreparedMediaBinding& binding) {
  auto rows = conn.Query(ctx,
                         fmt::format("SELECT {} FROM screenshots WHERE source_path = ? "
                                     "AND prepared_media_fingerprint = ? AND prepared_generation = ? "
                                     "ORDER BY disc_id, timestamp, image_path",
                                     kScreenshotColumns),
                         {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!rows) return Wrap(rows.error(), "db list screenshots");
  std::vector<api::Screenshot> screenshots;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list screenshots");
    if (!*next) break;
    screenshots.push_back(TRY(screenshotFromRow(*rows, binding)));
  }
  return screenshots;
}

Result<std::vector<api::Screenshot>> MediaStore::ListScreenshotsByPath(Context& ctx,
                                                                       const api::PreparedMediaBinding& given) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  Lease lease = TRY(repo_->readConn(ctx));
  return readScreenshots(ctx, lease.conn(), binding);
}

Result<void> MediaStore::DeleteScreenshot(Context& ctx, const api::PreparedMediaBinding& given,
                                          std::string_view image_path) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (IsBlank(image_path)) return ErrInvalidInput;
  return repo_->withWriteTx(ctx, "delete screenshot", [&](Conn& tx) -> Result<void> {
    const std::initializer_list<Arg> key = {binding.SourcePath, binding.PreparedMediaFingerprint,
                                            sqlInt(binding.PreparedGeneration), image_path};
    auto hosted = tx.Exec(ctx,
                          "DELETE FROM uploaded_images WHERE source_path = ? AND prepared_media_fingerprint = ? "
                          "AND prepared_generation = ? AND image_path = ?",
                          key);
    if (!hosted) return Wrap(hosted.error(), "db delete screenshot: delete uploaded images");
    auto deleted = tx.Exec(ctx,
                           "DELETE FROM screenshots WHERE source_path = ? AND prepared_media_fingerprint = ? "
                           "AND prepared_generation = ? AND image_path = ?",
                           key);
    if (!deleted) return Wrap(deleted.error(), "db delete screenshot");
    return Ok();
  });
}

Result<std::vector<api::ScreenshotFinalSelection>> MediaStore::ListFinalSelections(
    Context& ctx, const api::PreparedMediaBinding& given) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  Lease lease = TRY(repo_->readConn(ctx));
  auto rows = lease->Query(ctx,
                           "SELECT disc_id, image_path, sort_order, source, selected_at FROM "
                           "screenshot_final_selections WHERE source_path = ? AND prepared_media_fingerprint = ? "
                           "AND prepared_generation = ? ORDER BY sort_order",
                           {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration)});
  if (!rows) return Wrap(rows.error(), "db list final selections");
  std::vector<api::ScreenshotFinalSelection> selections;
  while (true) {
    auto next = rows->Next();
    if (!next) return Wrap(next.error(), "db list final selections");
    if (!*next) break;
    selections.push_back({binding.SourcePath, binding.PreparedMediaFingerprint, binding.PreparedGeneration,
                          rows->Text(0), rows->Text(1), rows->Int64(2), rows->Text(3), storedTime(rows->Text(4))});
  }
  return selections;
}

Result<void> MediaStore::DeleteFinalSelection(Context& ctx, const api::PreparedMediaBinding& given,
                                              std::string_view image_path) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (IsBlank(image_path)) return ErrInvalidInput;
  auto deleted = repo_->execWrite(
      ctx, "delete final selection",
      "DELETE FROM screenshot_final_selections WHERE source_path = ? "
      "AND prepared_media_fingerprint = ? AND prepared_generation = ? AND image_path = ?",
      {binding.SourcePath, binding.PreparedMediaFingerprint, sqlInt(binding.PreparedGeneration), image_path});
  if (!deleted) return Wrap(deleted.error(), "db delete final selection");
  return Ok();
}

Result<void> MediaStore::AppendManualMenuScreenshots(Context& ctx, const api::PreparedMediaBinding& given,
                                                     const std::vector<api::Screenshot>& screenshots,
                                                     const std::vector<api::ScreenshotFinalSelection>& selections) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (!validMenuScreenshotBatch(screenshots, selections, kSourceMenu)) return ErrInvalidInput;
  return repo_->withWriteTx(ctx, "append manual menu screenshots", [&](Conn& tx) -> Result<void> {
    TRY(upsertMenuScreenshotsTx(ctx, tx, binding, screenshots));
    std::vector<api::ScreenshotFinalSelection> all = TRY(listFinalSelectionsTx(ctx, tx, binding));
    int64_t last = -1;
    for (const auto& s : all) {
      if (TrimSpace(s.Source) == kSourceMenu) last = std::max(last, s.Order);
    }
    for (size_t i = 0; i < selections.size(); ++i) {
      api::ScreenshotFinalSelection added = selections[i];
      added.Order = last + 1 + static_cast<int64_t>(i);
      all.push_back(std::move(added));
    }
    return rewriteFinalSelectionsTx(ctx, tx, binding, all);
  });
}

Result<std::vector<std::string>> MediaStore::ReplaceDVDMenuScreenshots(
    Context& ctx, const api::PreparedMediaBinding& given, const std::vector<api::Screenshot>& screenshots,
    const std::vector<api::ScreenshotFinalSelection>& selections) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  if (!validMenuScreenshotBatch(screenshots, selections, kSourceDVDMenu)) return ErrInvalidInput;
  std::vector<std::string> replaced;
  TRY(repo_->withWriteTx(ctx, "replace DVD menu screenshots", [&](Conn& tx) -> Result<void> {
    replaced.clear();
    std::vector<api::ScreenshotFinalSelection> kept;
    for (auto& s : TRY(listFinalSelectionsTx(ctx, tx, binding))) {
      if (TrimSpace(s.Source) != kSourceDVDMenu) {
        kept.push_back(std::move(s));
        continue;
      }
      replaced.push_back(s.ImagePath);
      TRY(deleteScreenshotReferencesTx(ctx, tx, binding, s.ImagePath));
    }
    TRY(upsertMenuScreenshotsTx(ctx, tx, binding, screenshots));
    kept.insert(kept.end(), selections.begin(), selections.end());
    return rewriteFinalSelectionsTx(ctx, tx, binding, kept);
  }));
  return replaced;
}

Result<void> MediaStore::SaveFinalSelections(Context& ctx, const api::PreparedMediaBinding& given,
                                             const std::vector<api::ScreenshotFinalSelection>& selections) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  std::unordered_set<std::string> replacing;
  for (const auto& s : selections) replacing.emplace(TrimSpace(s.ImagePath));
  return repo_->withWriteTx(ctx, "save final selections", [&](Conn& tx) -> Result<void> {
    std::vector<api::ScreenshotFinalSelection> merged;
    for (auto& s : TRY(listFinalSelectionsTx(ctx, tx, binding))) {
      if (!replacing.contains(std::string(TrimSpace(s.ImagePath)))) merged.push_back(std::move(s));
    }
    merged.insert(merged.end(), selections.begin(), selections.end());
    return rewriteFinalSelectionsTx(ctx, tx, binding, merged);
  });
}

Result<void> MediaStore::ReplaceNormalFinalSelections(Context& ctx, const api::PreparedMediaBinding& given,
                                                      const std::vector<api::ScreenshotFinalSelection>& selections) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  for (const auto& s : selections) {
    if (isMenuSource(s.Source)) return ErrInvalidInput;
  }
  return repo_->withWriteTx(ctx, "replace normal final selections", [&](Conn& tx) -> Result<void> {
    std::vector<api::ScreenshotFinalSelection> kept;
    for (auto& s : TRY(listFinalSelectionsTx(ctx, tx, binding))) {
      if (isMenuSource(s.Source)) kept.push_back(std::move(s));
    }
    kept.insert(kept.end(), selections.begin(), selections.end());
    return rewriteFinalSelectionsTx(ctx, tx, binding, kept);
  });
}

Result<api::MediaAssetSnapshot> MediaStore::LoadMediaAssetSnapshot(Context& ctx,
                                                                   const api::PreparedMediaBinding& given) {
  const api::PreparedMediaBinding binding = TRY(begin(given));
  auto read = [&](Conn& conn) -> Result<api::MediaAssetSnapshot> {
    api::MediaAssetSnapshot snapshot;
    snapshot.Screenshots = TRY(readScreenshots(ctx, conn, binding));
    snapshot.FinalSelections = TRY(listFinalSelectionsTx(ctx, conn, binding));
    snapshot.ScreenshotSlots = TRY(readScreenshotSlots(ctx, conn, binding));
    snapshot.UploadedImages = TRY(readUploadedImages(ctx, conn, binding));
    return snapshot;
  };
  if (Conn* tx = repo_->historyTransaction(ctx)) return read(*tx);
  Lease lease = TRY(repo_->readConn(ctx));
  Conn& conn = lease.conn();
  if (auto begun = conn.Exec(ctx, "BEGIN"); !begun) return Wrap(begun.error(), "db load media asset snapshot begin");
  auto snapshot = read(conn);
  if (!snapshot) {
    rollbackQuietly(ctx, conn);
    return snapshot;
  }
  if (auto committed = conn.Exec(ctx, "COMMIT"); !committed) {
    rollbackQuietly(ctx, conn);
    return Wrap(committed.error(), "db load media asset snapshot commit");
  }
  return snapshot;
}

}  // namespace strev::db
