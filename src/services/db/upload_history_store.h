// What the system remembers about uploads and trackers per source path: the upload ledger
// (one row per upload attempt of a source on a tracker), the rule failures of the last check
// of a source on a tracker, a per-tracker timestamp, and what each tracker told about a source.
//
// Required texts must not be blank after trimming (else ErrInvalidInput, unwrapped, before
// anything is read or written); the table of each operation says which keys are trimmed. The
// latest upload record of a set is the one with the greatest created_at text, ties broken by
// the greatest id (the insertion order).
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "services/db/repository.h"

namespace strev::db {

class UploadHistoryStore : public api::UploadLedgerRepository, public api::TrackerStateRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit UploadHistoryStore(SQLiteRepository* repository) : repo_(repository) {}

  // A new row; tracker and path stored as given, the status trimmed ("pending" when blank), a
  // zero time made the current time. Failure: "db create upload record: ...".
  Result<void> CreateUploadRecord(Context& ctx, const api::UploadRecord& record) override;
  // The trimmed path's records, latest first. Failure: "db list upload history: ...".
  Result<std::vector<api::UploadRecord>> ListUploadHistoryByPath(Context& ctx, std::string_view source_path) override;
  // The trimmed status on the latest record of the trimmed path and tracker; ErrNotFound when
  // there is none. Failure: "db update upload status: ...".
  Result<void> UpdateLatestUploadRecordStatus(Context& ctx, std::string_view source_path, std::string_view tracker,
                                              std::string_view status) override;

  // Replaces, in one transaction, the failures of the trimmed path on the trimmed upper-cased
  // tracker; blank rules are skipped and dispositions stored as "strict", "advisory" or
  // "waivable" (api::NormalizeRuleDisposition).
  Result<void> SaveTrackerRuleFailures(Context& ctx, std::string_view source_path, std::string_view tracker,
                                       const std::vector<api::TrackerRuleFailure>& failures) override;
  // In insertion order. Failure: "db list tracker rule failures: ...".
  Result<std::vector<api::TrackerRuleFailure>> ListTrackerRuleFailuresByPath(Context& ctx,
                                                                             std::string_view source_path) override;
  // Under the trimmed tracker, letter case kept. ErrNotFound when none; an empty stored time
  // is the zero time. Failures: "db tracker timestamp: ...", "db tracker timestamp parse: ...".
  Result<Time> GetTrackerTimestamp(Context& ctx, std::string_view tracker) override;
  Result<void> SaveTrackerTimestamp(Context& ctx, const api::TrackerTimestamp& timestamp) override;
  // Upsert by path and tracker (both as given); the category stored only as "TV" or "MOVIE".
  Result<void> SaveTrackerMetadata(Context& ctx, const api::TrackerMetadata& metadata) override;
  // The trimmed path's rows by tracker. Failures: "db list tracker metadata: ...", "db decode
  // tracker image previews: ..." (stored previews that are not an object of texts).
  Result<std::vector<api::TrackerMetadata>> ListTrackerMetadataByPath(Context& ctx,
                                                                      std::string_view source_path) override;

 private:
  Result<void> checkReady() const;
  SQLiteRepository* repo_;
};

}  // namespace strev::db
