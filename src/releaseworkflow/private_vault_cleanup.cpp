// The vault's bulk operations, which walk the whole vault directory: dropping a workflow's
// resources (all of them, or all but a keep-list) and removing expired or consumed ones.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "base/crypto.h"
#include "base/strings.h"
#include "json/value.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/private_vault_files.h"
#include "releaseworkflow/private_vault.h"

namespace strev::releaseworkflow {

namespace {

namespace fs = std::filesystem;

void cleanupRelease(const PrivateValue& value) {
  if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(value.get())) (void)releasable->Release();
}

std::string cleanupScopeDigest(std::string_view owner_id, std::string_view workflow_id) {
  std::string input(TrimSpace(owner_id));
  input += '\0';
  input += workflow_id;
  return Sha256Hex(input);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Reads a metadata file; `vanished` is set when it no longer exists.
Result<std::string> cleanupRead(const std::string& path, bool& vanished) {
  vanished = false;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    vanished = !ec;
    if (ec) return Error::New(ec.message());
    return std::string();
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT) vanished = true;
    return Errorf("open {}: {}", path, std::strerror(errno));
  }
  std::string out;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Errorf("read {}", path);
  return out;
}

Result<void> removeResourceFiles(const std::string& metadata_path) {
  const std::string base = metadata_path.substr(0, metadata_path.size() - 5);
  std::vector<Error> errors;
  if (auto r = private_vault_files::RemoveIfPresent(base + ".blob"); !r) errors.push_back(r.error());
  if (auto r = private_vault_files::RemoveIfPresent(metadata_path); !r) errors.push_back(r.error());
  if (errors.empty()) return Ok();
  if (errors.size() == 1) return errors.front();
  return Join(std::move(errors));
}

std::string baseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void PrivateArtifactVault::logSkipped(const std::string& path, std::string_view why) const {
  if (logger_) logger_->Log(api::LogLevel::kWarn, fmt::format("private artifact vault skipped {}: {}", path, why));
}

Result<std::vector<std::string>> PrivateArtifactVault::metadataFilesLocked() {
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root_, ec), end;
  if (ec) return Wrap(Error::New(ec.message()), "private artifact vault walk metadata");
  for (; it != end; it.increment(ec)) {
    if (ec) return Wrap(Error::New(ec.message()), "private artifact vault walk metadata");
    if (it->is_directory(ec)) continue;
    std::string path = it->path().string();
    if (endsWith(path, ".json")) files.push_back(std::move(path));
  }
  if (ec) return Wrap(Error::New(ec.message()), "private artifact vault walk metadata");
  // Lexical order, as a sorted walk would give it.
  std::sort(files.begin(), files.end());
  return files;
}

Result<void> PrivateArtifactVault::InvalidateWorkflowExcept(std::string_view owner_id,
                                                            const api::WorkflowID& workflow_id,
                                                            const std::vector<std::string>& keep) {
  auto dropped = TRY(deleteWorkflowExcept(owner_id, workflow_id, keep));
  for (const auto& value : dropped) cleanupRelease(value);
  return Ok();
}

Result<void> PrivateArtifactVault::DeleteWorkflow(std::string_view owner_id, const api::WorkflowID& workflow_id) {
  auto dropped = TRY(deleteWorkflowExcept(owner_id, workflow_id, {}));
  for (const auto& value : dropped) cleanupRelease(value);
  return Ok();
}

Result<std::vector<PrivateValue>> PrivateArtifactVault::deleteWorkflowExcept(std::string_view owner_id,
                                                                             const api::WorkflowID& workflow_id,
                                                                             const std::vector<std::string>& keep) {
  const std::string owner(TrimSpace(owner_id));
  std::set<Key> keptKeys;
  std::unordered_set<std::string> keptDigests;
  for (const auto& id : keep) {
    auto k = newKey(owner, workflow_id, id);
    if (!k) continue;
    keptDigests.insert(keyDigest(*k));
    keptKeys.insert(std::move(*k));
  }
  if (owner.empty() || TrimSpace(workflow_id.str()).empty()) {
    return Error::New("private artifact vault workflow scope is required");
  }
  const std::string scope = cleanupScopeDigest(owner, workflow_id.str());
  std::lock_guard lock(mu_);
  auto files = TRY(metadataFilesLocked());
  std::unordered_set<std::string> cachedDigests;
  for (const auto& [k, entry] : entries_) {
    if (k.owner == owner && k.workflow == workflow_id.str()) cachedDigests.insert(keyDigest(k));
  }
  std::vector<std::string> removals;
  std::vector<PrivateValue> releases;
  for (const auto& file : files) {
    bool vanished = false;
    auto text = cleanupRead(file, vanished);
    if (vanished) continue;
    if (!text) return Wrap(text.error(), "private artifact vault read workflow metadata");
    // Damaged files and files of other scopes are not ours to judge here: left in place.
    auto md = private_vault_files::DecodeMetadata(*text);
    if (!md) {
      logSkipped(file, md.error().message());
      continue;
    }
    if (md->scopeDigest != scope) continue;
    if (keptDigests.contains(md->keyDigest)) continue;
    if (!cachedDigests.contains(md->keyDigest)) {
      PrivateValue value = TRY(decodeResourceForReleaseLocked(file, *md));
      if (value) releases.push_back(std::move(value));
    }
    removals.push_back(file);
  }
  for (const auto& file : removals) {
    const std::string base = file.substr(0, file.size() - 5);
    TRY(private_vault_files::RemoveIfPresent(base + ".blob"));
    TRY(private_vault_files::RemoveIfPresent(file));
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.owner == owner && it->first.workflow == workflow_id.str() && !keptKeys.contains(it->first)) {
      consumed_.erase(it->first);
      releases.push_back(std::move(it->second.value));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  std::erase_if(consumed_, [&](const Key& k) {
    return k.owner == owner && k.workflow == workflow_id.str() && !keptKeys.contains(k);
  });
  return releases;
}

Result<void> PrivateArtifactVault::CleanupExpired(const Time& now) {
  if (now.IsZero()) return Error::New("private artifact vault cleanup time is required");
  struct Candidate {
    std::string metadataFile;
    Metadata metadata;
    PrivateValue resource;
  };
  std::vector<PrivateValue> releases;
  std::optional<Error> removalFailure;
  {
    std::lock_guard lock(mu_);
    auto files = TRY(metadataFilesLocked());
    std::vector<Candidate> candidates;
    for (const auto& file : files) {
      bool vanished = false;
      auto text = cleanupRead(file, vanished);
      if (vanished) continue;
      if (!text) return Wrap(text.error(), "private artifact vault read cleanup metadata");
      // A damaged metadata file must not stop every later cleanup: it is skipped and left
      // for inspection.
      auto md = private_vault_files::DecodeMetadata(*text);
      if (!md) {
        logSkipped(file, md.error().message());
        continue;
      }
      const std::string name = baseName(file);
      const bool valid = !md->keyDigest.empty() && md->keyDigest + ".json" == name && !md->scopeDigest.empty() &&
                         !md->kind.empty() && !md->digest.empty() &&
                         (!md->expiresAt.IsZero() || noExpiry(md->kind)) && md->refCount != 0;
      if (!valid) {
        logSkipped(file, "metadata is not valid");
        continue;
      }
      const bool live = noExpiry(md->kind) || md->expiresAt.After(now);
      if (live && md->consumedAt.IsZero()) continue;
      auto value = decodeResourceForReleaseLocked(file, *md);
      if (!value) return Wrap(value.error(), "private artifact vault decode expired resource");
      candidates.push_back(Candidate{file, std::move(*md), std::move(*value)});
    }
    std::unordered_set<std::string> removed, released;
    for (auto& candidate : candidates) {
      if (auto r = removeResourceFiles(candidate.metadataFile); !r) {
        removalFailure = r.error();
        break;
      }
      removed.insert(candidate.metadata.keyDigest);
      if (candidate.resource) {
        releases.push_back(std::move(candidate.resource));
        released.insert(candidate.metadata.keyDigest);
      }
    }
    // A blob without its metadata file is left by a crash between the two renames of a put;
    // nothing can ever read it again.
    if (!removalFailure) {
      std::error_code ec;
      std::vector<std::string> orphans;
      for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string path = it->path().string();
        if (!endsWith(path, ".blob")) continue;
        std::string metadata = path.substr(0, path.size() - 5) + ".json";
        if (!fs::exists(metadata, ec) && !ec) orphans.push_back(std::move(path));
      }
      for (const auto& orphan : orphans) {
        if (auto r = private_vault_files::RemoveIfPresent(orphan); !r) {
          removalFailure = r.error();
          break;
        }
      }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
      const auto& [k, entry] = *it;
      if (entry.expiresAt.IsZero() || entry.expiresAt.After(now)) {
        ++it;
        continue;
      }
      const std::string kd = keyDigest(k);
      if (removalFailure && !removed.contains(kd)) {
        ++it;
        continue;
      }
      consumed_.erase(k);
      if (!released.contains(kd)) releases.push_back(it->second.value);
      it = entries_.erase(it);
    }
    std::erase_if(consumed_, [&](const Key& k) { return removed.contains(keyDigest(k)); });
  }
  for (const auto& value : releases) cleanupRelease(value);
  if (removalFailure) return *removalFailure;
  return Ok();
}

}  // namespace strev::releaseworkflow
