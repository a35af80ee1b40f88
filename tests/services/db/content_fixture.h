// A migrated database file with every content store over it, and builders of the media
// records the content tests pass around.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "api/content_repository.h"
#include "base/context.h"
#include "services/db/evidence_store.h"
#include "services/db/history_store.h"
#include "services/db/media_reuse_store.h"
#include "services/db/media_store.h"
#include "services/db/release_state.h"
#include "services/db/repository.h"
#include "services/db/upload_history_store.h"
#include "services/db/workflow_store.h"
#include "test_support.h"

namespace strev::db::testing {

inline constexpr std::string_view kSource = "/media/Film.2001.mkv";

// The binding of kSource (or `source`) at `generation` under fingerprint `fingerprint`.
api::PreparedMediaBinding Binding(uint64_t generation = 1, std::string_view fingerprint = "fp-1",
                                  std::string_view source = kSource);

// A screenshot of `purpose` at `path` captured at second `seconds` of the film.
api::Screenshot Shot(std::string_view path, double seconds = 10, std::string_view purpose = "final",
                     std::string_view disc = "");
api::ScreenshotFinalSelection Selection(std::string_view path, int64_t order, std::string_view source,
                                        std::string_view disc = "");
api::UploadedImageLink Hosted(std::string_view path, std::string_view host = "imgbox", std::string_view scope = "");

class ContentDB {
 public:
  // Migrates a new database file in `dir`, with `logger` (none: discarding).
  explicit ContentDB(const TempDir& dir, api::Logger* logger = nullptr);

  SQLiteRepository& repo() { return *repo_; }
  Conn& raw() { return *raw_; }
  MediaStore& media() { return *media_; }
  MediaReuseStore& reuse() { return *reuse_; }
  MetadataEvidenceStore& evidence() { return *evidence_; }
  UploadHistoryStore& uploads() { return *uploads_; }
  HistoryStore& history() { return *history_; }
  ReleaseStateStore& release() { return *release_; }
  WorkflowStore& workflows() { return *workflows_; }
  const std::string& path() const { return path_; }

  // Records `generation` as the current prepared generation of `source` (by SQL).
  void SetCurrentGeneration(uint64_t generation, std::string_view source = kSource);
  // Runs `sql` on the raw connection, failing the test on error.
  void Exec(std::string_view sql);
  int64_t Count(std::string_view table);
  // Replaces the stored active input, or fails the test.
  void SetActiveInput(const api::ActiveInputRecord& record);

  // One row for `path` in each of the 22 per-source content tables, a tombstone of its own and
  // a source-less tombstone over its reusable image; image files are named after `tag`.
  void SeedContent(std::string_view path, std::string_view tag);
  // Rows that name `path` in the content tables and the tombstones (the path column of each).
  int64_t ContentRows(std::string_view path);

  // A workflow of kOwner at revision 1 whose state names `path` (a blank path: none).
  void AddWorkflow(std::string_view workflow, std::string_view path);
  void AddOperation(std::string_view workflow, std::string_view operation, std::string_view status);
  void AddWork(std::string_view workflow, std::string_view operation, const Time& expires, bool completed = false);
  void AddEffect(std::string_view workflow, std::string_view effect, std::string_view status);
  void AddFence(std::string_view workflow, std::string_view digest, std::string_view status);

 private:
  std::string path_;
  std::unique_ptr<SQLiteRepository> repo_;
  std::unique_ptr<Conn> raw_;
  std::unique_ptr<MediaStore> media_;
  std::unique_ptr<MediaReuseStore> reuse_;
  std::unique_ptr<MetadataEvidenceStore> evidence_;
  std::unique_ptr<UploadHistoryStore> uploads_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<ReleaseStateStore> release_;
  std::unique_ptr<WorkflowStore> workflows_;
};

}  // namespace strev::db::testing
