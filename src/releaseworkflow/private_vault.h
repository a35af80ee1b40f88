// PrivateArtifactVault: the on-disk private resource store beside the SQLite database.
//
// Live values are cached in the process; durable values (records the vault encodes itself
// and values offering MarshalPrivateResource) are also written under the vault root as a
// content blob and a JSON metadata file, so they survive a restart and are verified against
// their key and payload digest before they are used again. The vault never reads a clock:
// every time is an argument.
//
// Files are replaced atomically (temporary file in the same directory, fsync, rename), so a
// crash leaves either the old or the new file, never a half-written one.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/logger.h"
#include "releaseworkflow/ports.h"

namespace strev::releaseworkflow {

// How one kind of durable payload is read back.
struct PrivateResourceCodec {
  std::string Kind;
  // Rebuilds the live value for Get and Consume; required.
  std::function<Result<PrivateValue>(std::string_view bytes)> Decode;
  // Rebuilds a value only to release it when the vault drops the resource from disk; when
  // empty, Decode serves. A null result means nothing to release.
  std::function<Result<PrivateValue>(std::string_view bytes)> DecodeForRelease;
  // Resources of this kind may be kept without expiry and never expire by time.
  bool NoExpiry = false;
};

inline constexpr std::string_view kDescriptionInstructionsResourceKind = "releaseworkflow/description-instructions/v1";

// The vault root of a database path: the cleaned path's directory / "workflow-private" / hex
// of the first 16 bytes of SHA-256(cleaned path). Touches no file.
std::string PrivateArtifactVaultRoot(std::string_view database_path);

class PrivateArtifactVault final : public PrivateResourceStore {
 public:
  // Creates the root (0700) and registers the built-in codecs plus `codecs`. The logger, when
  // given, hears of metadata files that the bulk operations skip because they are damaged.
  static Result<std::unique_ptr<PrivateArtifactVault>> New(std::string_view root,
                                                           std::vector<PrivateResourceCodec> codecs = {},
                                                           std::shared_ptr<api::Logger> logger = nullptr);

  Result<PrivateValue> Consume(std::string_view owner_id, const api::WorkflowID& workflow_id,
                               std::string_view resource_id, const Time& now) override;
  void Delete(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id) override;
  Result<PrivateValue> Get(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                           const Time& now) override;
  Result<void> InvalidateWorkflowExcept(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                        const std::vector<std::string>& keep) override;
  Result<void> Put(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                   PrivateValue value, const Time& expires_at) override;
  Result<void> PutWithoutExpiry(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                std::string_view resource_id, PrivateValue value) override;

  // Removes every resource of the owner and workflow, on disk and in the cache.
  Result<void> DeleteWorkflow(std::string_view owner_id, const api::WorkflowID& workflow_id);
  // Removes every expired or consumed resource that has files, and prunes the cache. Files
  // that cannot be decoded or validated are skipped and left in place; a blob whose metadata
  // file is missing (a crash between the two renames) is removed.
  Result<void> CleanupExpired(const Time& now);

  const std::string& root() const { return root_; }

  // The metadata record of one resource (one compact JSON object per ".json" file).
  struct Metadata {
    std::string keyDigest;
    std::string scopeDigest;
    std::string kind;
    std::string digest;
    Time expiresAt;
    Time consumedAt;
    uint64_t refCount = 0;
  };

 private:
  struct Key {
    std::string owner;
    std::string workflow;
    std::string resource;
    friend auto operator<=>(const Key&, const Key&) = default;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Entry {
    PrivateValue value;
    Time expiresAt;  // zero: never expires
  };

  explicit PrivateArtifactVault(std::string root) : root_(std::move(root)) {}

  static Result<Key> newKey(std::string_view owner_id, const api::WorkflowID& workflow_id,
                            std::string_view resource_id);
  static std::string keyDigest(const Key& k);
  std::string basePath(const std::string& key_digest) const;
  const PrivateResourceCodec* codec(std::string_view kind) const;
  bool noExpiry(std::string_view kind) const;

  Result<void> put(std::string_view owner_id, const api::WorkflowID& workflow_id, std::string_view resource_id,
                   PrivateValue value, const Time& expires_at);
  Result<PrivateValue> getLocked(const Key& k, const Time& now);
  Result<void> writeLocked(const Key& k, const std::string& kind, const std::string& bytes, const Time& expires_at);
  Result<Metadata> readMetadataLocked(const Key& k);
  Result<void> writeMetadataLocked(const std::string& path, const Metadata& md);
  Result<PrivateValue> decodeResourceForReleaseLocked(const std::string& metadata_path, const Metadata& md);
  Result<std::vector<PrivateValue>> deleteWorkflowExcept(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                         const std::vector<std::string>& keep);
  Result<std::vector<std::string>> metadataFilesLocked();
  void logSkipped(const std::string& path, std::string_view why) const;

  std::string root_;
  std::mutex mu_;
  std::unordered_map<Key, Entry, KeyHash> entries_;                // guarded by mu_
  std::set<Key> consumed_;                                          // guarded by mu_
  std::unordered_map<std::string, PrivateResourceCodec> codecs_;  // fixed after construction
  std::shared_ptr<api::Logger> logger_;                            // may be null
};

}  // namespace strev::releaseworkflow
