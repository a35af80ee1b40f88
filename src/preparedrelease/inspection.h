// Which source a preparation talks about, and whether a stored generation still fits it.
//
// The canonical source key is the one identity of a source path in every per-source map,
// gate and comparison of the module. The inspection walks the source on disk (metadata only,
// never contents) into a manifest whose fingerprint changes when an object is added, removed
// or moved, or when a non-directory object's size or time changes, and not when only a
// directory's time or a path's letter case changes. Nothing here keeps state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_release.h"
#include "api/preparation_input.h"
#include "api/source_facts.h"
#include "base/context.h"
#include "base/result.h"
#include "json/codec.h"
#include "base/crypto.h"
#include "sourcelayout/sourcelayout.h"

namespace strev::preparedrelease {

// The contract version a stored generation must carry to be reused.
inline constexpr std::string_view kPreparationContractVersion = "prepared-release-v85-partial-season";

// The path trimmed, cleaned lexically and lower-cased; "" for a blank path. Never made absolute.
std::string CanonicalSourceKey(std::string_view path);

// Trimmed, made absolute and cleaned; a blank path is the bare ErrInvalidInput.
Result<std::string> normalizeSourcePath(std::string_view path);
std::optional<std::map<std::string, std::string>> normalizeTrackerIDs(
    const std::optional<std::map<std::string, std::string>>& ids);
std::vector<std::string> normalizePlaylistSelection(const std::vector<std::string>& names);

struct NormalizedPrepareInput {
  api::PrepareInput Input;
  std::string Key;  // canonical key of Input.SourcePath
};
Result<NormalizedPrepareInput> normalizePrepareInput(const api::PrepareInput& input);

struct SourceInspection {
  api::SourceManifest Manifest;
  std::string Fingerprint;
};
// Walks the source named by `input` (lstat only, lexical order, no link followed; every
// object becomes an entry). `layout` is what sourcelayout::Resolve gave for the same path.
Result<SourceInspection> inspectSource(const Context& ctx, const api::PrepareInput& input,
                                       const sourcelayout::Layout& layout);

// The classification of sorted manifest entries under `layout`.
api::SourceClassification classifyManifest(const std::vector<api::SourceManifestEntry>& entries,
                                           const sourcelayout::Layout& layout);

// The fingerprint of a manifest: canonical JSON of its source key and entries, SHA-256.
Result<std::string> sourceFingerprint(const api::SourceManifest& manifest);

// SHA-256 (64 lower-case hex digits) of the canonical JSON form of `value`.
template <class T>
Result<std::string> fingerprintJSON(const T& value) {
  auto encoded = json::Marshal(value);
  if (!encoded) return Wrap(encoded.error(), "prepared release: marshal fingerprint input");
  return Sha256Hex(*encoded);
}

// The compatibility record of a run over the normalised input.
Result<api::PreparationCompatibility> preparationCompatibility(std::string_view source_fingerprint,
                                                               uint64_t correction_revision,
                                                               const api::PrepareInput& input);

// The binding that ties captured media to this generation (MediaBinding of the release);
// failure: "prepared release: derive media binding: %w".
Result<api::PreparedMediaBinding> preparedMediaBinding(const api::PreparedRelease& release);

}  // namespace strev::preparedrelease
