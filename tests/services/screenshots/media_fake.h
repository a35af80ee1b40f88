// An in-memory media repository that records what the service stores and deletes, with an
// optional number of busy failures before DeleteScreenshot succeeds.
#pragma once

#include <mutex>

#include "api/content_repository.h"
#include "base/sentinels.h"
#include "services/db/sql.h"

namespace screenshots_fixtures {

using namespace strev;

class FakeMediaRepo : public api::MediaAssetRepository {
 public:
  std::mutex mu;
  std::vector<api::Screenshot> screenshots;
  std::vector<api::ScreenshotFinalSelection> finals;
  std::vector<std::string> deleted_screenshots, deleted_finals;
  std::vector<api::UploadedImageLink> uploaded;
  int busy_deletes = 0;  // DeleteScreenshot fails busy this many times
  int delete_calls = 0;

  static Error Busy() { return Error::Typed(db::SqliteError{5, 5}, "database is locked"); }
  static Error Unused() { return Error::New("not used by these tests"); }

  Result<void> AppendManualMenuScreenshots(Context&, const api::PreparedMediaBinding&,
                                           const std::vector<api::Screenshot>&,
                                           const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unused();
  }
  Result<void> CloneAudioAnalysisUploads(Context&, const api::ReleaseRef&, const api::PreparedMediaBinding&,
                                         const std::map<std::string, std::string>&) override {
    return Unused();
  }
  Result<void> CloneHDRAnalysisUploads(Context&, const api::ReleaseRef&, const api::PreparedMediaBinding&,
                                       const std::map<std::string, std::string>&) override {
    return Unused();
  }
  Result<api::DiscMenuDeleteResult> DeleteDiscMenuScreenshot(Context&, const api::PreparedMediaBinding&,
                                                             std::string_view) override {
    return Unused();
  }
  Result<void> DeleteFinalSelection(Context&, const api::PreparedMediaBinding&, std::string_view p) override {
    std::lock_guard l(mu);
    deleted_finals.emplace_back(p);
    return Ok();
  }
  Result<void> DeleteScreenshot(Context&, const api::PreparedMediaBinding&, std::string_view p) override {
    std::lock_guard l(mu);
    ++delete_calls;
    if (busy_deletes > 0) {
      --busy_deletes;
      return Busy();
    }
    deleted_screenshots.emplace_back(p);
    return Ok();
  }
  Result<void> DeleteUploadedImage(Context&, const api::PreparedMediaBinding&, std::string_view,
                                   std::string_view) override {
    return Unused();
  }
  Result<std::vector<api::ScreenshotFinalSelection>> ListFinalSelections(Context&,
                                                                        const api::PreparedMediaBinding&) override {
    std::lock_guard l(mu);
    return finals;
  }
  Result<std::vector<api::ScreenshotSlot>> ListScreenshotSlotsByPath(Context&,
                                                                    const api::PreparedMediaBinding&) override {
    return std::vector<api::ScreenshotSlot>{};
  }
  Result<std::vector<api::Screenshot>> ListScreenshotsByPath(Context&, const api::PreparedMediaBinding&) override {
    std::lock_guard l(mu);
    return screenshots;
  }
  Result<std::vector<api::UploadedImageLink>> ListUploadedImagesByPath(Context&,
                                                                      const api::PreparedMediaBinding&) override {
    std::lock_guard l(mu);
    return uploaded;
  }
  Result<api::MediaAssetSnapshot> LoadMediaAssetSnapshot(Context&, const api::PreparedMediaBinding&) override {
    return Unused();
  }
  Result<std::vector<std::string>> ReplaceDVDMenuScreenshots(Context&, const api::PreparedMediaBinding&,
                                                             const std::vector<api::Screenshot>&,
                                                             const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unused();
  }
  Result<void> ReplaceNormalFinalSelections(Context&, const api::PreparedMediaBinding&,
                                            const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unused();
  }
  Result<void> ReplaceScreenshotSlots(Context&, const api::PreparedMediaBinding&,
                                      const std::vector<api::ScreenshotSlot>&) override {
    return Unused();
  }
  Result<void> RestoreDiscMenuScreenshot(Context&, const api::PreparedMediaBinding&,
                                         const api::DiscMenuDeleteResult&) override {
    return Unused();
  }
  Result<void> SaveFinalSelections(Context&, const api::PreparedMediaBinding&,
                                   const std::vector<api::ScreenshotFinalSelection>&) override {
    return Unused();
  }
  Result<void> SaveScreenshot(Context&, const api::PreparedMediaBinding&, const api::Screenshot& s) override {
    std::lock_guard l(mu);
    screenshots.push_back(s);
    return Ok();
  }
  Result<void> SaveUploadedImages(Context&, const api::PreparedMediaBinding&, std::string_view,
                                  const std::vector<api::UploadedImageLink>&) override {
    return Unused();
  }
  Result<void> UpsertScreenshotSlotVariants(Context&, const api::PreparedMediaBinding&,
                                            const std::vector<api::ScreenshotSlotVariant>&) override {
    return Unused();
  }
};

}  // namespace screenshots_fixtures

namespace screenshots_fixtures {

// Tracker records and timestamp rows in memory; saving a timestamp can be made to fail.
class FakeTrackerRepo : public api::TrackerStateRepository {
 public:
  std::vector<api::TrackerMetadata> records;
  std::vector<api::TrackerTimestamp> timestamps;
  std::vector<std::string> order;  // "timestamp" / "metadata" in call order
  bool fail_timestamp = false;

  // Finds what SaveTrackerTimestamp stored.
  Result<Time> GetTrackerTimestamp(Context&, std::string_view key) override {
    for (const auto& t : timestamps) {
      if (t.Tracker == key) return t.UpdatedAt;
    }
    return ErrNotFound;
  }
  Result<std::vector<api::TrackerMetadata>> ListTrackerMetadataByPath(Context&, std::string_view) override {
    return records;
  }
  Result<std::vector<api::TrackerRuleFailure>> ListTrackerRuleFailuresByPath(Context&, std::string_view) override {
    return std::vector<api::TrackerRuleFailure>{};
  }
  Result<void> SaveTrackerMetadata(Context&, const api::TrackerMetadata& m) override {
    order.push_back("metadata");
    for (auto& r : records) {
      if (r.Tracker == m.Tracker) r = m;
    }
    return Ok();
  }
  Result<void> SaveTrackerRuleFailures(Context&, std::string_view, std::string_view,
                                       const std::vector<api::TrackerRuleFailure>&) override {
    return Ok();
  }
  Result<void> SaveTrackerTimestamp(Context&, const api::TrackerTimestamp& t) override {
    order.push_back("timestamp");
    if (fail_timestamp) return Error::New("disk full");
    timestamps.push_back(t);
    return Ok();
  }
};

}  // namespace screenshots_fixtures
