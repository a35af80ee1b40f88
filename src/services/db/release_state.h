// The per-source release state of the content tables: the file metadata of a path, the DVD
// media report, read access to the external identity and provider metadata the
// prepared-release commit writes, the release-name overrides taken from the stored
// corrections, the Blu-ray playlist selection and the stored description overrides; and the
// column codecs the content repositories share.
//
// Every operation needs a source path that is not blank after trimming (else ErrInvalidInput,
// unwrapped, before anything is read or written). Rows are keyed by the path exactly as the
// caller gives it, except the corrections and description overrides, keyed by the trimmed
// path; no other normalisation applies. Single-row reads of a missing key return ErrNotFound
// unwrapped. Time columns are written by FormatWorkflowStateTime (UTC, fixed width, so the
// texts order as the instants do); a zero time is written as the current time, and a stored
// time that is empty or does not parse reads as the zero time.
//
// The store holds only the repository pointer; it is as safe to share as the repository.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/content_repository.h"
#include "base/context.h"
#include "base/result.h"
#include "base/strings.h"
#include "json/codec.h"
#include "services/db/repository.h"

namespace strev::db {

// ---- column codecs ----

// "[]" for an empty list, else the compact JSON array ("[]" should encoding fail).
std::string encodeStringList(const std::vector<std::string>& list);
// Trimmed text; empty or "null" is an empty list; otherwise the first JSON value of the text
// must be an array of strings and anything after it is not examined. Failure: "db: decode
// string list: ...".
Result<std::vector<std::string>> decodeStringList(std::string_view text);
// Written like a string list.
std::string encodeFileList(const std::vector<std::string>& list);
// Blank text is an empty list; otherwise the whole text must be one JSON array of strings or
// null. Failure: "db: decode file list: ...".
Result<std::vector<std::string>> decodeFileList(std::string_view text);

// An absent record is written as "null", a present one as its compact JSON; should encoding
// fail, empty text is written and nothing is reported.
template <class T>
std::string encodeOptionalJSON(const std::optional<T>& value) {
  if (!value) return "null";
  auto text = json::Marshal(*value);
  return text ? std::move(*text) : std::string();
}

// Trimmed text; empty or "null" gives no record; otherwise the first JSON value is decoded
// strictly (a member the record does not declare fails). Failure: "db: decode optional
// JSON: ...".
Result<std::optional<std::string_view>> optionalJSONText(std::string_view text);
template <class T>
Result<void> decodeOptionalJSON(std::string_view text, std::optional<T>& out) {
  out.reset();
  std::optional<std::string_view> value = TRY(optionalJSONText(text));
  if (!value) return Ok();
  T decoded{};
  if (auto ok = json::UnmarshalStrict(*value, decoded); !ok) return Wrap(ok.error(), "db: decode optional JSON");
  out = std::move(decoded);
  return Ok();
}

// Trimmed and lower-cased; the empty key names the default group.
std::string normalizeDescriptionOverrideGroupKey(std::string_view key);

// ---- the repository ports ----

class ReleaseStateStore : public api::ReleaseStateRepository, public api::ReleaseSelectionRepository {
 public:
  // `repository` may be null: every operation then fails with "db: repository not initialized".
  explicit ReleaseStateStore(SQLiteRepository* repository) : repo_(repository) {}

  // Read inside a carried history deletion when there is one. A list column that does not
  // decode reads as an empty list without error. Failure: "db get: ...".
  Result<api::FileMetadata> GetByPath(Context& ctx, std::string_view source_path) override;
  // Upsert that keeps nothing of an older row; the category is stored only as "TV" or
  // "MOVIE" (normalised), else empty. Failure: "db save: ...".
  Result<void> Save(Context& ctx, const api::FileMetadata& metadata) override;
  // The category reads as "tv", "movie" or "unknown". Failures: "db get external ids: ...",
  // "db get external ids: decode identity overrides: ...", "... decode identity dependencies: ...".
  Result<api::ExternalIdentity> GetExternalIdentity(Context& ctx, std::string_view source_path) override;
  // The six provider records, decoded strictly. Failures: "db get external metadata: ...",
  // "db decode <provider> metadata: ...".
  Result<api::SourceScopedMetadata> GetExternalMetadata(Context& ctx, std::string_view source_path) override;
  // The release-name part of the stored corrections of the trimmed path. Failure: "db get
  // release overrides: ...".
  Result<api::ReleaseNameOverrides> GetReleaseNameOverrides(Context& ctx, std::string_view source_path) override;
  // Upsert. Failure: "db save dvd dudivedod: ...".
  Result<void> SaveDVDDudivEdod(Context& ctx, const api::DVDDudivEdod& report) override;
  // Identity, provider metadata and release-name overrides are written only by the
  // prepared-release commit and the corrections code; these refuse.
  Result<void> SaveExternalIdentity(Context& ctx, const api::ExternalIdentity& identity) override;
  Result<void> SaveExternalMetadata(Context& ctx, const api::SourceScopedMetadata& metadata) override;
  Result<void> SaveReleaseNameOverrides(Context& ctx, std::string_view source_path,
                                        const api::ReleaseNameOverrides& overrides) override;

  // The stored fingerprint, playlists and flag; UpdatedAt stays zero. Failures: "db get
  // playlist selection: ...", "db parse playlist selection: ...".
  Result<api::PlaylistSelection> GetPlaylistSelection(Context& ctx, std::string_view source_path) override;
  // Upsert with the fingerprint trimmed and the current time. Failures: "db marshal playlist
  // selection: ...", "db save playlist selection: ...".
  Result<void> SavePlaylistSelection(Context& ctx, std::string_view source_path, std::string_view source_fingerprint,
                                     const std::vector<std::string>& selected_playlists, bool use_all) override;
  // Trimmed path and normalised group key. Failure: "db get description override: ...".
  Result<api::DescriptionOverride> GetDescriptionOverride(Context& ctx, std::string_view source_path,
                                                          std::string_view group_key) override;
  // Every override of the trimmed path by group key in byte order, read inside a carried
  // history deletion when there is one. Failure: "db list description overrides: ...".
  Result<std::vector<api::DescriptionOverride>> ListDescriptionOverridesByPath(Context& ctx,
                                                                               std::string_view source_path) override;
  // Upsert and delete under the trimmed path and normalised group key.
  Result<void> SaveDescriptionOverride(Context& ctx, const api::DescriptionOverride& override_record) override;
  Result<void> DeleteDescriptionOverride(Context& ctx, std::string_view source_path,
                                         std::string_view group_key) override;

 private:
  Result<void> checkReady() const;
  SQLiteRepository* repo_;
};

}  // namespace strev::db
