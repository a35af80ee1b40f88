// Proof of which bytes a source held: a digest over the first mebibyte of every file, and
// stability checks that compare a stored manifest with the disk.
//
// Every failure that means the source on disk changed wraps ErrSourceChanged first. At most
// 1,048,576 bytes are read from any file, in 262,144-byte chunks through one buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "api/preparation_input.h"
#include "api/source_facts.h"
#include "base/context.h"
#include "base/result.h"

namespace strev::preparedrelease {

inline const Error ErrSourceChanged = Error::Sentinel("prepared release: source changed");

inline constexpr std::string_view kSourceContentSampleVersion = "source-content-sample-v2";
inline constexpr int64_t kSourceSampleBytes = 1'048'576;
inline constexpr int64_t kSourceSampleChunk = 262'144;

// Called before each file and after each chunk: (file being sampled, sample bytes done, total).
using SourceIdentityProgress = std::function<void(std::string_view path, int64_t done, int64_t total)>;

Result<api::VerifiedInputSource> VerifyInputSourceWithProgress(const Context& ctx,
                                                               const SourceIdentityProgress& progress,
                                                               const api::PrepareInput& input);
Result<api::VerifiedInputSource> VerifyInputSource(const Context& ctx, const api::PrepareInput& input);

// The identity of the manifest's files (ManifestFingerprint left empty), checked for stability
// before the first byte is read and after the last.
Result<api::SourceContentIdentity> VerifySourceContentIdentity(const Context& ctx,
                                                               const SourceIdentityProgress& progress,
                                                               const api::SourceManifest& manifest);

// No error when the source on disk still matches the manifest (directory times and sizes,
// package inventory and selected playlists aside).
Result<void> VerifySourceManifestStability(const Context& ctx, const api::SourceManifest& manifest);

// The verified source's identity when it still describes the current inspection; an empty
// identity when there is none.
Result<api::SourceContentIdentity> validatedVerifiedSource(std::string_view current_fingerprint,
                                                           const std::optional<api::VerifiedInputSource>& verified,
                                                           const api::SourceManifest& current);

// The relative path of an entry below a source root ("" for the root itself, "/" separators).
Result<std::string> sourceIdentityRelativePath(std::string_view root, bool root_is_dir, std::string_view entry);

}  // namespace strev::preparedrelease
