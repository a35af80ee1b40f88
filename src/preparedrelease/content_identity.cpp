#include "preparedrelease/content_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "base/crypto.h"
#include "base/strings.h"
#include "json/record.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"
#include "preparedrelease/inspection.h"

namespace strev::preparedrelease {

struct sourceContentIdentityEntry {
  std::string path;
  std::string type;
  int64_t size = 0;
  std::string sampleSha256;
  std::string disc;
  std::string discID;
  std::string playlist;
};
STREV_JSON_RECORD(sourceContentIdentityEntry, STREV_JSON_FIELD(path, "path"), STREV_JSON_FIELD(type, "type"),
                  STREV_JSON_FIELD(size, "size"), STREV_JSON_FIELD(sampleSha256, "sampleSha256", json::kOmitEmpty),
                  STREV_JSON_FIELD(disc, "disc", json::kOmitEmpty),
                  STREV_JSON_FIELD(discID, "discID", json::kOmitEmpty),
                  STREV_JSON_FIELD(playlist, "playlist", json::kOmitEmpty))

struct sourceContentIdentityPayload {
  std::string canonicalPath;
  api::SourceClassification classification;
  std::vector<sourceContentIdentityEntry> entries;
};
STREV_JSON_RECORD(sourceContentIdentityPayload, STREV_JSON_FIELD(canonicalPath, "canonicalPath"),
                  STREV_JSON_FIELD(classification, "classification"), STREV_JSON_FIELD(entries, "entries"))

namespace {

struct sourceIdentityFile {
  std::string localPath;
  std::string relativePath;
  int64_t size = 0;
  std::string type;
};

struct IdentityManifest {
  std::vector<sourceIdentityFile> files;
  std::vector<sourceContentIdentityEntry> entries;
  int64_t total = 0;
};

Error Changed(std::string detail) {
  return Error::Wrapping(fmt::format("{}: {}", ErrSourceChanged.message(), detail), {ErrSourceChanged});
}

Error ChangedBecause(std::string_view what, Error cause) {
  return Error::Wrapping(fmt::format("{}: {}: {}", ErrSourceChanged.message(), what, cause.message()),
                         {ErrSourceChanged, cause});
}

bool IsSampled(const api::SourceEntryType& type) {
  return type == api::SourceEntryTypeFile || type == api::SourceEntryTypePlaylist;
}

bool IsHex64(std::string_view text) {
  std::string raw;
  return text.size() == 64 && HexDecode(text, raw);
}

Result<IdentityManifest> sourceIdentityManifest(const api::SourceManifest& manifest) {
  std::string root = TRY(normalizeSourcePath(manifest.SourcePath));
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    return Wrap(Errorf("stat {}: {}", root, std::strerror(errno)), "prepared release: inspect source identity root");
  }
  bool root_dir = S_ISDIR(st.st_mode);
  IdentityManifest out;
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> seen_files;
  for (const auto& e : manifest.Entries) {
    std::string rel = TRY(sourceIdentityRelativePath(root, root_dir, e.Path));
    std::string type(e.Type.str());
    if (!seen.emplace(type, rel).second) {
      return Errorf("prepared release: duplicate source identity manifest entry {}", Quote(rel));
    }
    sourceContentIdentityEntry entry{rel, type, e.Size, "", e.Disc, e.DiscID, e.Playlist};
    std::replace(entry.playlist.begin(), entry.playlist.end(), '\\', '/');
    out.entries.push_back(std::move(entry));
    if (!IsSampled(e.Type)) continue;
    if (e.Size < 0) return Errorf("prepared release: invalid source identity size for {}", Quote(e.Path));
    int64_t sample = std::min(e.Size, kSourceSampleBytes);
    if (out.total > std::numeric_limits<int64_t>::max() - sample) {
      return Errorf("prepared release: invalid source identity sample size for {}", Quote(e.Path));
    }
    out.total += sample;
    std::string local = pathing::filepath::Clean(e.Path);
    if (!seen_files.insert(CanonicalSourceKey(local)).second) {
      return Errorf("prepared release: duplicate source identity file {}", Quote(local));
    }
    out.files.push_back({local, rel, e.Size, type});
  }
  std::sort(out.files.begin(), out.files.end(),
            [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
  std::sort(out.entries.begin(), out.entries.end(), [](const auto& a, const auto& b) {
    return a.path != b.path ? a.path < b.path : a.type < b.type;
  });
  return out;
}

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct Sample {
  std::string digest;
  int64_t read = 0;
};

// Opens without following a link and without blocking on a FIFO, and reads only a regular
// file: whatever took the place of the sampled file since the inspection is a change.
Result<Sample> hashSourceFileSample(const Context& ctx, const std::string& path, int64_t length, int64_t done,
                                    int64_t total, const SourceIdentityProgress& progress) {
  FileDescriptor file;
  do {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (file.fd < 0 && errno == EINTR);
  if (file.fd < 0) {
    int err = errno;
    Error cause = Errorf("open {}: {}", path, std::strerror(err));
    if (err == ELOOP || err == ENOENT || err == ENXIO) cause = Changed(fmt::format("{}", cause.message()));
    return Wrapf(cause, "prepared release: open source identity file {}", Quote(path));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    return Wrapf(Errorf("fstat {}: {}", path, std::strerror(errno)), "prepared release: open source identity file {}",
                 Quote(path));
  }
  if (!S_ISREG(st.st_mode)) {
    return Wrapf(Changed(fmt::format("{} is no longer a regular file", Quote(path))),
                 "prepared release: open source identity file {}", Quote(path));
  }
  Sha256Hasher hasher;
  std::vector<char> buffer(static_cast<size_t>(kSourceSampleChunk));
  Sample out;
  while (out.read < length) {
    if (auto e = ctx.Err()) return Wrap(*e, "prepared release: source identity canceled");
    size_t want = static_cast<size_t>(std::min<int64_t>(length - out.read, kSourceSampleChunk));
    ssize_t n = ::read(file.fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wrapf(Errorf("read {}: {}", path, std::strerror(errno)), "prepared release: read source identity file {}",
                   Quote(path));
    }
    if (n == 0) break;
    hasher.Update(std::string_view(buffer.data(), static_cast<size_t>(n)));
    out.read += n;
    if (progress) progress(path, done + out.read, total);
  }
  auto digest = hasher.Finish();
  out.digest = HexEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return out;
}

std::vector<api::SourceManifestEntry> Stabilized(std::vector<api::SourceManifestEntry> entries) {
  for (auto& e : entries) {
    if (e.Type == api::SourceEntryTypeDirectory) {
      e.Size = 0;
      e.ModifiedAt = Time();
    }
  }
  return entries;
}

bool SameInventory(const api::SourceManifest& a, const api::SourceManifest& b) {
  return CanonicalSourceKey(a.SourcePath) == CanonicalSourceKey(b.SourcePath) &&
         a.Classification == b.Classification && Stabilized(a.Entries) == Stabilized(b.Entries);
}

}  // namespace

Result<std::string> sourceIdentityRelativePath(std::string_view root, bool root_is_dir, std::string_view entry) {
  std::string clean = pathing::filepath::Clean(entry);
  std::string r(root);
  if (!root_is_dir) {
    if (!pathing::SamePath(r, clean)) {
      return Errorf("prepared release: source identity file {} differs from file source {}", Quote(clean), Quote(r));
    }
    return std::string();
  }
  if (!pathing::SamePath(r, clean) && !pathing::IsWithinRoot(r, clean)) {
    return Errorf("prepared release: source identity entry {} escapes source root {}", Quote(clean), Quote(r));
  }
  auto rel = pathing::filepath::Rel(r, clean);
  if (!rel) return Wrap(rel.error(), "prepared release: source identity relative path");
  if (*rel == ".") return std::string();
  std::replace(rel->begin(), rel->end(), '\\', '/');
  return *rel;
}

Result<void> VerifySourceManifestStability(const Context& ctx, const api::SourceManifest& manifest) {
  if (IsBlank(manifest.SourcePath)) return Error::New("prepared release: source identity manifest path is required");
  auto layout = sourcelayout::Resolve(ctx, manifest.SourcePath);
  if (!layout) return ChangedBecause("resolve current source layout", layout.error());
  api::PrepareInput request;
  request.SourcePath = manifest.SourcePath;
  auto current = inspectSource(ctx, request, *layout);
  if (!current) return ChangedBecause("inspect current source", current.error());
  if (!SameInventory(manifest, current->Manifest)) return Changed("manifest inventory differs");
  return Ok();
}

Result<api::SourceContentIdentity> VerifySourceContentIdentity(const Context& ctx,
                                                               const SourceIdentityProgress& progress,
                                                               const api::SourceManifest& manifest) {
  auto listed = TRY(sourceIdentityManifest(manifest));
  TRY(VerifySourceManifestStability(ctx, manifest));
  api::SourceContentIdentity identity;
  int64_t done = 0;
  for (const auto& file : listed.files) {
    if (auto e = ctx.Err()) return Wrap(*e, "prepared release: source identity canceled");
    if (progress) progress(file.localPath, done, listed.total);
    int64_t length = std::min(file.size, kSourceSampleBytes);
    auto sample = TRY(hashSourceFileSample(ctx, file.localPath, length, done, listed.total, progress));
    if (sample.read < length) {
      return Changed(fmt::format("file size changed while sampling {}", Quote(file.localPath)));
    }
    for (auto& entry : listed.entries) {
      if (entry.path == file.relativePath && entry.type == file.type) {
        entry.sampleSha256 = sample.digest;
        break;
      }
    }
    identity.Files.push_back({file.localPath, file.relativePath, file.size, sample.digest});
    done += length;
  }
  TRY(VerifySourceManifestStability(ctx, manifest));
  sourceContentIdentityPayload payload{CanonicalSourceKey(manifest.SourcePath), manifest.Classification,
                                       std::move(listed.entries)};
  auto encoded = json::Marshal(payload);
  if (!encoded) return Wrap(encoded.error(), "prepared release: marshal source identity");
  std::string framed(kSourceContentSampleVersion);
  framed.push_back('\0');
  framed += *encoded;
  identity.Version = std::string(kSourceContentSampleVersion);
  identity.Digest = Sha256Hex(framed);
  return identity;
}

Result<api::VerifiedInputSource> VerifyInputSourceWithProgress(const Context& ctx,
                                                               const SourceIdentityProgress& progress,
                                                               const api::PrepareInput& input) {
  auto normalized = TRY(normalizePrepareInput(input));
  auto layout = sourcelayout::Resolve(ctx, normalized.Input.SourcePath);
  if (!layout) return Wrap(layout.error(), "prepared release: resolve source identity layout");
  auto inspection = TRY(inspectSource(ctx, normalized.Input, *layout));
  auto identity = TRY(VerifySourceContentIdentity(ctx, progress, inspection.Manifest));
  identity.ManifestFingerprint = inspection.Fingerprint;
  return api::VerifiedInputSource{std::move(inspection.Manifest), std::move(identity)};
}

Result<api::VerifiedInputSource> VerifyInputSource(const Context& ctx, const api::PrepareInput& input) {
  return VerifyInputSourceWithProgress(ctx, nullptr, input);
}

Result<api::SourceContentIdentity> validatedVerifiedSource(std::string_view current_fingerprint,
                                                           const std::optional<api::VerifiedInputSource>& verified,
                                                           const api::SourceManifest& current) {
  if (!verified) return api::SourceContentIdentity{};
  const auto& identity = verified->Identity;
  if (identity.Version != kSourceContentSampleVersion || !IsHex64(identity.Digest)) {
    return Error::New("prepared release: verified source identity is invalid");
  }
  if (identity.ManifestFingerprint != current_fingerprint || !SameInventory(verified->Manifest, current) ||
      verified->Manifest.SelectedPlaylists != current.SelectedPlaylists) {
    return Changed("verified source manifest differs");
  }
  if (identity.Files.empty()) return identity;
  auto listed = TRY(sourceIdentityManifest(current));
  if (listed.files.size() != identity.Files.size()) return Changed("verified source file inventory differs");
  for (size_t i = 0; i < listed.files.size(); ++i) {
    const auto& want = identity.Files[i];
    const auto& have = listed.files[i];
    if (!pathing::SamePath(want.LocalPath, have.localPath) || want.RelativePath != have.relativePath ||
        want.Size != have.size || !IsHex64(want.SHA256)) {
      return Changed("verified source file differs");
    }
  }
  return identity;
}

}  // namespace strev::preparedrelease
