// The exact content of a tracker submission: the torrent's files, each by its path inside
// the torrent, its size and a SHA-256 of sampled content, under one digest.
//
// NewSubmissionContentIdentity is the single place that fixes the canonical form; torrent
// creation builds identities with it and the persistence store and the submission fences
// rebuild them with it to check a stored one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/constant.h"
#include "api/named_types.h"
#include "base/result.h"
#include "json/fwd.h"

namespace strev::api {

inline constexpr std::string_view kSubmissionContentIdentityVersion = "submission-content-sample-v2";

STREV_API_CONSTANT(SubmissionContentScope, SubmissionContentScopeSingleFile, "single_file");
STREV_API_CONSTANT(SubmissionContentScope, SubmissionContentScopeFileSet, "file_set");
STREV_API_CONSTANT(SubmissionContentScope, SubmissionContentScopeFullDisc, "full_disc");

struct SubmissionContentFile {
  std::string RelativePath;  // "/"-separated path inside the torrent; empty for a single file
  int64_t Size = 0;
  std::string SHA256;  // of the sampled content; lower case once canonical
  friend bool operator==(const SubmissionContentFile&, const SubmissionContentFile&) = default;
};
STREV_JSON_DECLARE(SubmissionContentFile);

struct SubmissionContentIdentity {
  std::string Version;  // "submission-content-sample-v2"
  std::string Digest;   // 64 lower-case hexadecimal digits
  SubmissionContentScope Scope;
  std::optional<std::vector<SubmissionContentFile>> Files;  // the canonical file list
  friend bool operator==(const SubmissionContentIdentity&, const SubmissionContentIdentity&) = default;
};
STREV_JSON_DECLARE(SubmissionContentIdentity);

// The canonical identity of the files: digests lower-cased, paths cleaned to "/"-separated
// relative paths that stay inside the source root (none for "single_file") and sorted by
// their bytes. The digest is the SHA-256 of the version text, one zero byte and the
// canonical JSON of {"scope","files"}. `files` is not changed; on error nothing is returned.
Result<SubmissionContentIdentity> NewSubmissionContentIdentity(const SubmissionContentScope& scope,
                                                               const std::vector<SubmissionContentFile>& files);

// A relative path cleaned lexically; refused when it is empty, not valid UTF-8
// (validatePathUTF8), absolute, starts with a drive letter or climbs out of its root.
Result<std::string> canonicalIdentityRelativePath(std::string_view path);

}  // namespace strev::api
