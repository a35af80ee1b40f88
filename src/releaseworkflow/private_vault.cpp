#include "releaseworkflow/private_vault.h"
#include "releaseworkflow/registered_artifacts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "api/descriptions.h"
#include "base/crypto.h"
#include "base/strings.h"
#include "json/codec.h"
#include "json/value.h"
#include "pathing/filepath.h"
#include "releaseworkflow/errors.h"
#include "releaseworkflow/internal/private_vault_files.h"
#include "releaseworkflow/media_reads.h"

namespace strev::releaseworkflow {

namespace {

namespace fs = std::filesystem;

Error vaultErrno(std::string_view what) { return Error::New(fmt::format("{}: {}", what, std::strerror(errno))); }

void vaultRelease(const PrivateValue& value) {
  if (auto* releasable = dynamic_cast<ReleasablePrivateResource*>(value.get())) (void)releasable->Release();
}

// Reads a whole file; ENOENT is reported through `missing`.
Result<std::string> vaultReadFile(const std::string& path, bool& missing) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) missing = true;
    return vaultErrno(fmt::format("open {}", path));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = vaultErrno(fmt::format("read {}", path));
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string vaultTimeText(const Time& t) { return t.FormatRFC3339Nano(); }

std::string vaultLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string vaultEncodeMetadata(const PrivateArtifactVault::Metadata& md) {
  auto quoted = [](const std::string& s) { return json::Marshal(s).value_or("\"\""); };
  return fmt::format(
      R"({{"keyDigest":{},"scopeDigest":{},"kind":{},"digest":{},"expiresAt":{},"consumedAt":{},"refCount":{}}})",
      quoted(md.keyDigest), quoted(md.scopeDigest), quoted(md.kind), quoted(md.digest),
      quoted(vaultTimeText(md.expiresAt)), quoted(vaultTimeText(md.consumedAt)), md.refCount);
}

std::string vaultScopeDigest(std::string_view owner_id, std::string_view workflow_id) {
  std::string input(TrimSpace(owner_id));
  input += '\0';
  input += workflow_id;
  return Sha256Hex(input);
}

// The encoded form of a durable value; an empty kind means the value is kept in the process
// only.
Result<DurablePrivateResource::Encoded> vaultEncode(const PrivateValue& value) {
  if (!value) return DurablePrivateResource::Encoded{};
  if (const auto* instructions = PrivateRecordValue<api::DescriptionInstructions>(value)) {
    auto bytes = json::Marshal(*instructions);
    if (!bytes) {
      return Wrapf(bytes.error(), "private artifact vault encode {}", kDescriptionInstructionsResourceKind);
    }
    return DurablePrivateResource::Encoded{std::string(kDescriptionInstructionsResourceKind), std::move(*bytes)};
  }
  if (const auto* durable = dynamic_cast<const DurablePrivateResource*>(value.get())) {
    auto encoded = durable->MarshalPrivateResource();
    if (!encoded) return Wrap(encoded.error(), "private artifact vault marshal resource");
    if (TrimSpace(encoded->kind).empty()) return Error::New("private artifact vault resource kind is required");
    return std::move(*encoded);
  }
  return DurablePrivateResource::Encoded{};
}

Result<PrivateValue> vaultDecodeInstructions(std::string_view bytes) {
  api::DescriptionInstructions instructions;
  if (auto decoded = json::Unmarshal(bytes, instructions); !decoded) {
    return Wrap(decoded.error(), "private artifact vault decode description instructions");
  }
  return MakePrivateRecord(std::move(instructions));
}

}  // namespace

// ---- files ----

namespace private_vault_files {

Result<PrivateArtifactVault::Metadata> DecodeMetadata(std::string_view text) {
  json::Value doc = TRY(json::Parse(text));
  if (!doc.is_object()) return Error::New("metadata is not an object");
  PrivateArtifactVault::Metadata md;
  auto str = [](const json::Value& v, std::string& out) -> Result<void> {
    if (!v.is_string()) return Error::New("metadata field is not a string");
    out = v.as_string();
    return Ok();
  };
  auto tm = [](const json::Value& v, Time& out) -> Result<void> {
    if (!v.is_string()) return Error::New("metadata time is not a string");
    out = TRY(Time::ParseRFC3339(v.as_string()));
    return Ok();
  };
  for (const auto& member : doc.as_object()) {
    const std::string key = vaultLower(member.key);
    if (key == "keydigest") {
      TRY(str(member.value, md.keyDigest));
    } else if (key == "scopedigest") {
      TRY(str(member.value, md.scopeDigest));
    } else if (key == "kind") {
      TRY(str(member.value, md.kind));
    } else if (key == "digest") {
      TRY(str(member.value, md.digest));
    } else if (key == "expiresat") {
      TRY(tm(member.value, md.expiresAt));
    } else if (key == "consumedat") {
      TRY(tm(member.value, md.consumedAt));
    } else if (key == "refcount") {
      TRY(json::DecodeInteger(member.value, md.refCount));
    }
  }
  return md;
}


Result<void> RemoveIfPresent(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Ok();
  return Wrap(vaultErrno(fmt::format("unlink {}", path)), "private artifact vault remove file");
}

// Writes `bytes` to `path` through a temporary file in the same directory that is synced and
// then renamed over the target, so a reader never meets a half-written file.
Result<void> WriteRestrictedFile(const std::string& path, std::string_view bytes) {
  const std::string dir = pathing::filepath::Dir(path);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Wrap(Error::New(ec.message()), "private artifact vault create resource directory");
  ::chmod(dir.c_str(), 0700);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    auto suffix = RandomBytes(8);
    if (!suffix) return Wrap(suffix.error(), "private artifact vault create temporary file");
    std::string hex;
    for (unsigned char c : *suffix) hex += fmt::format("{:02x}", c);
    tmp = dir + "/.private-" + hex;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Wrap(vaultErrno("open"), "private artifact vault create temporary file");
  }
  if (fd < 0) return Error::New("private artifact vault create temporary file: name collisions");
  auto fail = [&](std::string_view prefix, Error cause) -> Error {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Wrap(std::move(cause), prefix);
  };
  if (::fchmod(fd, 0600) != 0) return fail("private artifact vault restrict temporary file", vaultErrno("fchmod"));
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("private artifact vault write temporary file", vaultErrno("write"));
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("private artifact vault sync temporary file", vaultErrno("fsync"));
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail("private artifact vault close temporary file", vaultErrno("close"));
  if (auto removed = RemoveIfPresent(path); !removed) {
    ::unlink(tmp.c_str());
    return removed.error();
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail("private artifact vault install temporary file", vaultErrno("rename"));
  }
  if (::chmod(path.c_str(), 0600) != 0) {
    return Wrap(vaultErrno("chmod"), "private artifact vault restrict installed file");
  }
  return Ok();
}

}  // namespace private_vault_files

using private_vault_files::RemoveIfPresent;
using private_vault_files::WriteRestrictedFile;

std::string PrivateArtifactVaultRoot(std::string_view database_path) {
  const std::string cleaned = pathing::filepath::Clean(TrimSpace(database_path));
  const Sha256Digest digest = Sha256(cleaned);
  std::string hex;
  for (size_t i = 0; i < 16; ++i) hex += fmt::format("{:02x}", digest[i]);
  std::string dir = pathing::filepath::Dir(cleaned);
  return (dir == "/" ? dir : dir + "/") + "workflow-private/" + hex;
}

size_t PrivateArtifactVault::KeyHash::operator()(const Key& k) const {
  std::hash<std::string> h;
  return h(k.owner) ^ (h(k.workflow) * 31) ^ (h(k.resource) * 1000003);
}

Result<std::unique_ptr<PrivateArtifactVault>> PrivateArtifactVault::New(std::string_view root,
                                                                       std::vector<PrivateResourceCodec> codecs,
                                                                       std::shared_ptr<api::Logger> logger) {
  std::string trimmed(TrimSpace(root));
  if (trimmed.empty()) return Error::New("private artifact vault root is required");
  std::error_code ec;
  fs::path absolute = fs::absolute(trimmed, ec);
  if (ec) return Wrap(Error::New(ec.message()), "private artifact vault resolve root");
  std::string abs = pathing::filepath::Clean(absolute.string());
  fs::create_directories(abs, ec);
  if (ec) return Wrap(Error::New(ec.message()), "private artifact vault create root");
  if (::chmod(abs.c_str(), 0700) != 0) return Wrap(vaultErrno("chmod"), "private artifact vault restrict root");
  std::unique_ptr<PrivateArtifactVault> vault(new PrivateArtifactVault(abs));
  vault->logger_ = std::move(logger);
  // Kinds whose decoders live in other modules are registered by the builder.
  vault->codecs_.emplace(kDescriptionInstructionsResourceKind,
                         PrivateResourceCodec{std::string(kDescriptionInstructionsResourceKind),
                                              vaultDecodeInstructions, nullptr, false});
  vault->codecs_.emplace(kRegisteredArtifactAuthorityKind,
                         PrivateResourceCodec{std::string(kRegisteredArtifactAuthorityKind),
                                              decodeRegisteredArtifactAuthority, nullptr, false});
  vault->codecs_.emplace(kMediaPreviewResourceKind, PrivateResourceCodec{std::string(kMediaPreviewResourceKind),
                                                                         DecodeMediaPreviewResource, nullptr, false});
  vault->codecs_.emplace(kStagedMediaResourceKind, PrivateResourceCodec{std::string(kStagedMediaResourceKind),
                                                                        DecodeStagedMediaResource, nullptr, false});
  for (auto& c : codecs) {
    std::string kind(TrimSpace(c.Kind));
    if (kind.empty() || !c.Decode) return Error::New("private artifact vault codec kind and decoder are required");
    if (vault->codecs_.contains(kind)) return Errorf("private artifact vault codec {} is duplicated", Quote(kind));
    vault->codecs_.emplace(kind, std::move(c));
  }
  return vault;
}

Result<PrivateArtifactVault::Key> PrivateArtifactVault::newKey(std::string_view owner_id,
                                                              const api::WorkflowID& workflow_id,
                                                              std::string_view resource_id) {
  Key k{std::string(TrimSpace(owner_id)), workflow_id.str(), std::string(TrimSpace(resource_id))};
  if (k.owner.empty() || k.workflow.empty() || k.resource.empty()) {
    return Error::New("private resource owner, workflow, and id are required");
  }
  // The key digest separates the three ids by a zero byte: an id holding one could make two
  // keys share a digest.
  for (const std::string* part : {&k.owner, &k.workflow, &k.resource}) {
    if (part->find('\0') != std::string::npos) {
      return Error::New("private resource owner, workflow, and id must not contain NUL bytes");
    }
  }
  return k;
}

std::string PrivateArtifactVault::keyDigest(const Key& k) {
  std::string input = k.owner;
  input += '\0';
  input += k.workflow;
  input += '\0';
  input += k.resource;
  return Sha256Hex(input);
}

std::string PrivateArtifactVault::basePath(const std::string& kd) const {
  return root_ + "/" + kd.substr(0, 2) + "/" + kd;
}

const PrivateResourceCodec* PrivateArtifactVault::codec(std::string_view kind) const {
  auto it = codecs_.find(std::string(kind));
  return it == codecs_.end() ? nullptr : &it->second;
}

bool PrivateArtifactVault::noExpiry(std::string_view kind) const {
  const auto* c = codec(kind);
  return c != nullptr && c->NoExpiry;
}

Result<void> PrivateArtifactVault::Put(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       std::string_view resource_id, PrivateValue value, const Time& expires_at) {
  if (expires_at.IsZero()) return Error::New("private resource expiry is required");
  return put(owner_id, workflow_id, resource_id, std::move(value), expires_at);
}

Result<void> PrivateArtifactVault::PutWithoutExpiry(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                    std::string_view resource_id, PrivateValue value) {
  return put(owner_id, workflow_id, resource_id, std::move(value), Time());
}

Result<void> PrivateArtifactVault::put(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                       std::string_view resource_id, PrivateValue value, const Time& expires_at) {
  Key k = TRY(newKey(owner_id, workflow_id, resource_id));
  DurablePrivateResource::Encoded encoded = TRY(vaultEncode(value));
  const bool durable = !encoded.kind.empty();
  const bool keepForever = durable && noExpiry(encoded.kind);
  if (expires_at.IsZero() && !keepForever) {
    return Error::New("private resource does not support retention without expiry");
  }
  std::lock_guard lock(mu_);
  if (durable) {
    TRY(writeLocked(k, encoded.kind, encoded.bytes, expires_at));
  } else {
    const std::string base = basePath(keyDigest(k));
    std::vector<Error> errors;
    if (auto r = RemoveIfPresent(base + ".blob"); !r) errors.push_back(r.error());
    if (auto r = RemoveIfPresent(base + ".json"); !r) errors.push_back(r.error());
    if (!errors.empty()) return Wrap(Join(std::move(errors)), "private artifact vault remove stale durable resource");
  }
  // A replaced value is not released: its owner may still hold it.
  entries_[k] = Entry{std::move(value), keepForever ? Time() : expires_at};
  consumed_.erase(k);
  return Ok();
}

Result<void> PrivateArtifactVault::writeLocked(const Key& k, const std::string& kind, const std::string& bytes,
                                               const Time& expires_at) {
  const std::string kd = keyDigest(k);
  Metadata md{kd, vaultScopeDigest(k.owner, k.workflow), kind, Sha256Hex(bytes), expires_at, Time(), 1};
  const std::string base = basePath(kd);
  // The old metadata goes first: a crash before the new metadata is installed then leaves a
  // blob without metadata (absent, and collected by cleanup) rather than old metadata over a
  // new payload, which would read as an integrity failure.
  TRY(RemoveIfPresent(base + ".json"));
  if (auto r = WriteRestrictedFile(base + ".blob", bytes); !r) {
    return Wrap(r.error(), "private artifact vault write payload");
  }
  if (auto r = writeMetadataLocked(base + ".json", md); !r) {
    (void)RemoveIfPresent(base + ".blob");
    return r.error();
  }
  return Ok();
}

Result<void> PrivateArtifactVault::writeMetadataLocked(const std::string& path, const Metadata& md) {
  if (auto r = WriteRestrictedFile(path, vaultEncodeMetadata(md)); !r) {
    return Wrap(r.error(), "private artifact vault write metadata");
  }
  return Ok();
}

Result<PrivateArtifactVault::Metadata> PrivateArtifactVault::readMetadataLocked(const Key& k) {
  bool missing = false;
  auto text = vaultReadFile(basePath(keyDigest(k)) + ".json", missing);
  if (!text) {
    if (missing) return ErrPrivateResourceUnavailable;
    return Wrap(text.error(), "private artifact vault read metadata");
  }
  auto md = private_vault_files::DecodeMetadata(*text);
  if (!md) return ErrPrivateResourceIntegrity;
  if (md->keyDigest != keyDigest(k) || md->scopeDigest != vaultScopeDigest(k.owner, k.workflow) || md->kind.empty() ||
      md->digest.empty() || (md->expiresAt.IsZero() && !noExpiry(md->kind)) || md->refCount == 0) {
    return ErrPrivateResourceIntegrity;
  }
  return std::move(*md);
}

Result<PrivateValue> PrivateArtifactVault::decodeResourceForReleaseLocked(const std::string& metadata_path,
                                                                         const Metadata& md) {
  if (!md.consumedAt.IsZero()) return PrivateValue();
  const std::string blob = metadata_path.substr(0, metadata_path.size() - 5) + ".blob";
  bool missing = false;
  auto payload = vaultReadFile(blob, missing);
  if (!payload) {
    if (missing) return ErrPrivateResourceIntegrity;
    return Wrap(payload.error(), "private artifact vault read release payload");
  }
  if (Sha256Hex(*payload) != md.digest) return ErrPrivateResourceIntegrity;
  const auto* c = codec(md.kind);
  if (c == nullptr) return Wrapf(ErrPrivateResourceUnavailable, "private artifact vault release codec {}", Quote(md.kind));
  const auto& decode = c->DecodeForRelease ? c->DecodeForRelease : c->Decode;
  auto value = decode(*payload);
  if (!value) return Wrapf(value.error(), "private artifact vault decode release {}", md.kind);
  return std::move(*value);
}

Result<PrivateValue> PrivateArtifactVault::getLocked(const Key& k, const Time& now) {
  if (consumed_.contains(k)) return ErrPrivateResourceConsumed;
  const std::string base = basePath(keyDigest(k));
  if (auto it = entries_.find(k); it != entries_.end()) {
    if (it->second.expiresAt.IsZero() || it->second.expiresAt.After(now)) return it->second.value;
    PrivateValue expired = std::move(it->second.value);
    entries_.erase(it);
    vaultRelease(expired);
    (void)RemoveIfPresent(base + ".blob");
    (void)RemoveIfPresent(base + ".json");
    return ErrPrivateResourceUnavailable;
  }
  Metadata md = TRY(readMetadataLocked(k));
  if (!md.consumedAt.IsZero()) {
    consumed_.insert(k);
    return ErrPrivateResourceConsumed;
  }
  const auto* c = codec(md.kind);
  const bool forever = c != nullptr && c->NoExpiry;
  if (!forever && !md.expiresAt.After(now)) {
    PrivateValue expired = TRY(decodeResourceForReleaseLocked(base + ".json", md));
    vaultRelease(expired);
    (void)RemoveIfPresent(base + ".blob");
    (void)RemoveIfPresent(base + ".json");
    return ErrPrivateResourceUnavailable;
  }
  bool missing = false;
  auto payload = vaultReadFile(base + ".blob", missing);
  if (!payload) {
    if (missing) return ErrPrivateResourceUnavailable;
    return Wrap(payload.error(), "private artifact vault read payload");
  }
  if (Sha256Hex(*payload) != md.digest) return ErrPrivateResourceIntegrity;
  if (c == nullptr || !c->Decode) return ErrPrivateResourceUnavailable;
  auto value = c->Decode(*payload);
  if (!value) return Wrapf(value.error(), "private artifact vault decode {}", md.kind);
  entries_[k] = Entry{*value, forever ? Time() : md.expiresAt};
  return std::move(*value);
}

Result<PrivateValue> PrivateArtifactVault::Get(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                               std::string_view resource_id, const Time& now) {
  Key k = TRY(newKey(owner_id, workflow_id, resource_id));
  std::lock_guard lock(mu_);
  return getLocked(k, now);
}

Result<PrivateValue> PrivateArtifactVault::Consume(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                                   std::string_view resource_id, const Time& now) {
  Key k = TRY(newKey(owner_id, workflow_id, resource_id));
  std::lock_guard lock(mu_);
  PrivateValue value = TRY(getLocked(k, now));
  if (auto md = readMetadataLocked(k)) {
    md->consumedAt = now;
    const std::string base = basePath(keyDigest(k));
    TRY(writeMetadataLocked(base + ".json", *md));
    TRY(RemoveIfPresent(base + ".blob"));
  }
  entries_.erase(k);
  consumed_.insert(k);
  return value;
}

void PrivateArtifactVault::Delete(std::string_view owner_id, const api::WorkflowID& workflow_id,
                                  std::string_view resource_id) {
  auto k = newKey(owner_id, workflow_id, resource_id);
  if (!k) return;
  PrivateValue dropped;
  {
    std::lock_guard lock(mu_);
    const std::string base = basePath(keyDigest(*k));
    if (auto it = entries_.find(*k); it != entries_.end()) {
      dropped = it->second.value;
    } else {
      auto md = readMetadataLocked(*k);
      if (md) {
        auto value = decodeResourceForReleaseLocked(base + ".json", *md);
        if (!value) return;
        dropped = std::move(*value);
      } else if (!md.error().Is(ErrPrivateResourceUnavailable)) {
        return;
      }
    }
    entries_.erase(*k);
    consumed_.erase(*k);
    (void)RemoveIfPresent(base + ".blob");
    (void)RemoveIfPresent(base + ".json");
  }
  vaultRelease(dropped);
}

}  // namespace strev::releaseworkflow
