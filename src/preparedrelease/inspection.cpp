#include "preparedrelease/inspection.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "base/strings.h"
#include "json/record.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"

namespace strev::preparedrelease {

// The records hashed into fingerprints; their field names are their JSON keys.
struct sourceFingerprintEntry {
  std::string Path;
  std::string Type;
  int64_t Size = 0;
  int64_t ModifiedNano = 0;
  std::string Disc;
  std::string DiscID;
  std::string Playlist;
};
STREV_JSON_RECORD(sourceFingerprintEntry, STREV_JSON_FIELD(Path, "Path"), STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(Size, "Size"), STREV_JSON_FIELD(ModifiedNano, "ModifiedNano"),
                  STREV_JSON_FIELD(Disc, "Disc"), STREV_JSON_FIELD(DiscID, "DiscID"),
                  STREV_JSON_FIELD(Playlist, "Playlist"))

struct sourceFingerprintPayload {
  std::string SourcePath;
  std::vector<sourceFingerprintEntry> Entries;
};
STREV_JSON_RECORD(sourceFingerprintPayload, STREV_JSON_FIELD(SourcePath, "SourcePath"),
                  STREV_JSON_FIELD(Entries, "Entries"))

struct instructionPayload {
  api::ReleaseFactInstructions Instructions;
  uint64_t CorrectionRevision = 0;
};
STREV_JSON_RECORD(instructionPayload, STREV_JSON_FIELD(Instructions, "Instructions"),
                  STREV_JSON_FIELD(CorrectionRevision, "CorrectionRevision"))

struct policyPayload {
  api::PreparationPolicy Policy;
  api::ClientSearchPolicy Search;
  api::MetadataRequirementSet MetadataRequirements;
  int64_t InfoHashPolicyVersion = 0;
};
STREV_JSON_RECORD(policyPayload, STREV_JSON_FIELD(Policy, "Policy"), STREV_JSON_FIELD(Search, "Search"),
                  STREV_JSON_FIELD(MetadataRequirements, "MetadataRequirements"),
                  STREV_JSON_FIELD(InfoHashPolicyVersion, "InfoHashPolicyVersion", json::kOmitEmpty))

namespace {

std::string SlashForward(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

Time ModTime(const struct stat& st) { return Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

Error StatError(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

// One entry of the manifest. Only a regular file can be a "playlist": a link, pipe or
// folder named *.mpls stays "unknown"/"directory", so the content sampling never opens it.
api::SourceManifestEntry manifestEntry(const std::string& path, const struct stat& st,
                                       const sourcelayout::Layout& layout) {
  api::SourceManifestEntry entry;
  entry.Path = pathing::filepath::Clean(path);
  if (S_ISDIR(st.st_mode)) {
    entry.Type = api::SourceEntryTypeDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    entry.Type = api::SourceEntryTypeUnknown;
  } else {
    entry.Type = api::SourceEntryTypeFile;
    std::string ext = ToLower(pathing::filepath::Ext(entry.Path));
    if (ext == ".mpls" || ext == ".ifo") {
      entry.Type = api::SourceEntryTypePlaylist;
      entry.Playlist = pathing::filepath::Base(entry.Path);
    }
  }
  entry.Size = static_cast<int64_t>(st.st_size);
  entry.ModifiedAt = ModTime(st);
  for (const auto& disc : layout.Discs) {
    if (pathing::IsWithinRoot(disc.Root, entry.Path)) {
      entry.Disc = disc.Type;
      entry.DiscID = disc.ID;
      break;
    }
  }
  return entry;
}

struct Walk {
  const Context& ctx;
  const sourcelayout::Layout& layout;
  std::vector<api::SourceManifestEntry> entries;
  int64_t total = 0;

  void Add(const std::string& path, const struct stat& st) {
    auto entry = manifestEntry(path, st, layout);
    if (entry.Type == api::SourceEntryTypeFile || entry.Type == api::SourceEntryTypePlaylist) total += entry.Size;
    entries.push_back(std::move(entry));
  }

  // Depth first, names in lexical order, the directory itself already added.
  Result<void> Directory(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return StatError("open", dir, errno);
    std::vector<std::string> names;
    errno = 0;
    while (auto* ent = ::readdir(d)) {
      std::string_view name = ent->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    int err = errno;
    ::closedir(d);
    if (err != 0) return StatError("read", dir, err);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
      if (auto e = ctx.Err()) {
        return Wrap(*e, "prepared release: inventory walk canceled");
      }
      std::string path = pathing::filepath::Join({dir, name});
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        return Wrapf(StatError("lstat", path, errno), "prepared release: inspect inventory entry {}", Quote(path));
      }
      Add(path, st);
      if (S_ISDIR(st.st_mode)) TRY(Directory(path));
    }
    return Ok();
  }
};

}  // namespace

std::string CanonicalSourceKey(std::string_view path) {
  auto trimmed = TrimSpace(path);
  if (trimmed.empty()) return "";
  return ToLower(pathing::filepath::Clean(trimmed));
}

Result<std::string> normalizeSourcePath(std::string_view path) {
  auto trimmed = TrimSpace(path);
  if (trimmed.empty()) return ErrInvalidInput;
  auto abs = pathing::filepath::Abs(trimmed);
  if (!abs) return Wrap(abs.error(), "prepared release: normalize source path");
  return pathing::filepath::Clean(*abs);
}

std::optional<std::map<std::string, std::string>> normalizeTrackerIDs(
    const std::optional<std::map<std::string, std::string>>& ids) {
  if (!ids) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : *ids) {
    std::string k = ToLower(TrimSpace(key));
    std::string v(TrimSpace(value));
    if (k.empty() || v.empty()) continue;
    out[k] = v;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> normalizePlaylistSelection(const std::vector<std::string>& names) {
  std::set<std::string> unique;
  for (const auto& name : names) {
    std::string n(TrimSpace(name));
    if (!n.empty()) unique.insert(std::move(n));
  }
  return {unique.begin(), unique.end()};
}

Result<NormalizedPrepareInput> normalizePrepareInput(const api::PrepareInput& input) {
  api::PrepareInput out = input;
  out.SourcePath = TRY(normalizeSourcePath(input.SourcePath));
  auto bluray = api::BluraySelection::Normalize(out.Instructions.Bluray);
  if (!bluray) return Wrap(bluray.error(), "prepared release: normalize Blu-ray selection");
  out.Instructions.Bluray = *bluray;
  out.Instructions.SourceLookup = std::string(TrimSpace(out.Instructions.SourceLookup));
  out.Instructions.Playlist.Selected = normalizePlaylistSelection(out.Instructions.Playlist.Selected);
  out.Instructions.TrackerIDs = normalizeTrackerIDs(out.Instructions.TrackerIDs);
  if (out.Search.Client) out.Search.Client = std::string(TrimSpace(*out.Search.Client));
  out.Search.InfoHash = ToLower(TrimSpace(out.Search.InfoHash));
  if (!out.Search.InfoHash.empty()) {
    std::string raw;
    if (!HexDecode(out.Search.InfoHash, raw) || raw.size() != 20) {
      return Wrap(ErrInvalidInput, "prepared release: infohash must be a 40-character hexadecimal v1 hash");
    }
  }
  auto requirements = out.MetadataRequirements.Normalize();
  if (!requirements) return Wrap(requirements.error(), "prepared release: normalize metadata requirements");
  out.MetadataRequirements = std::move(*requirements);
  NormalizedPrepareInput result;
  result.Key = CanonicalSourceKey(out.SourcePath);
  result.Input = std::move(out);
  return result;
}

api::SourceClassification classifyManifest(const std::vector<api::SourceManifestEntry>& entries,
                                           const sourcelayout::Layout& layout) {
  api::SourceClassification c;
  for (const auto& e : entries) {
    if (!e.Disc.empty()) {
      c.DiscType = e.Disc;
      break;
    }
  }
  if (c.DiscType.empty()) c.DiscType = layout.DiscType;
  c.DiscCount = static_cast<int64_t>(layout.Discs.size());
  for (const auto& e : entries) {
    if (e.Type != api::SourceEntryTypeFile) continue;
    std::string ext = pathing::filepath::Ext(e.Path);
    if (ext.size() <= 1) continue;
    c.Container = ToLower(ext.substr(1));
    break;
  }
  return c;
}

Result<std::string> sourceFingerprint(const api::SourceManifest& manifest) {
  sourceFingerprintPayload payload;
  payload.SourcePath = CanonicalSourceKey(manifest.SourcePath);
  payload.Entries.reserve(manifest.Entries.size());
  for (const auto& e : manifest.Entries) {
    bool dir = e.Type == api::SourceEntryTypeDirectory;
    payload.Entries.push_back(sourceFingerprintEntry{
        CanonicalSourceKey(e.Path), std::string(e.Type.str()), e.Size, dir ? 0 : e.ModifiedAt.UnixNano(), e.Disc,
        e.DiscID, SlashForward(e.Playlist)});
  }
  auto fp = fingerprintJSON(payload);
  if (!fp) return Wrap(fp.error(), "prepared release: fingerprint source");
  return fp;
}

Result<SourceInspection> inspectSource(const Context& ctx, const api::PrepareInput& input,
                                       const sourcelayout::Layout& layout) {
  auto normalized = TRY(normalizePrepareInput(input));
  const std::string& root = normalized.Input.SourcePath;
  if (CanonicalSourceKey(layout.SourcePath) != normalized.Key) {
    return Wrap(ErrInvalidInput, "prepared release: source layout differs from input");
  }
  if (auto e = ctx.Err()) return Wrap(*e, "prepared release: inventory canceled");
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    return Wrapf(StatError("stat", root, errno), "prepared release: inspect source {}", root);
  }
  Walk walk{ctx, layout, {}, 0};
  if (S_ISDIR(st.st_mode)) {
    // The root itself is an entry too, read without following a link like every other.
    struct stat own {};
    if (::lstat(root.c_str(), &own) != 0) own = st;
    walk.Add(root, own);
    if (auto walked = walk.Directory(root); !walked) {
      return Wrapf(walked.error(), "prepared release: inventory source {}", root);
    }
  } else {
    auto entry = manifestEntry(root, st, layout);
    walk.total = entry.Size;
    walk.entries.push_back(std::move(entry));
  }
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(walk.entries.size());
  for (size_t i = 0; i < walk.entries.size(); ++i) order.emplace_back(CanonicalSourceKey(walk.entries[i].Path), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  SourceInspection out;
  out.Manifest.SourcePath = root;
  out.Manifest.Size = walk.total;
  out.Manifest.Entries.reserve(order.size());
  for (const auto& [key, i] : order) out.Manifest.Entries.push_back(std::move(walk.entries[i]));
  out.Manifest.Classification = classifyManifest(out.Manifest.Entries, layout);
  out.Fingerprint = TRY(sourceFingerprint(out.Manifest));
  return out;
}

Result<api::PreparationCompatibility> preparationCompatibility(std::string_view source_fingerprint,
                                                               uint64_t correction_revision,
                                                               const api::PrepareInput& input) {
  api::PreparationCompatibility c;
  auto facts = fingerprintJSON(instructionPayload{input.Instructions, correction_revision});
  if (!facts) return Wrap(facts.error(), "prepared release: fingerprint fact instructions");
  policyPayload policy{input.Policy, input.Search, input.MetadataRequirements,
                       input.Search.InfoHash.empty() ? 0 : 2};
  auto pol = fingerprintJSON(policy);
  if (!pol) return Wrap(pol.error(), "prepared release: fingerprint policy");
  c.SourceFingerprint = std::string(source_fingerprint);
  c.FactInstructionFingerprint = std::move(*facts);
  c.PolicyFingerprint = std::move(*pol);
  c.ContractVersion = std::string(kPreparationContractVersion);
  return c;
}

Result<api::PreparedMediaBinding> preparedMediaBinding(const api::PreparedRelease& release) {
  auto binding = release.MediaBinding();
  if (!binding) return Wrap(binding.error(), "prepared release: derive media binding");
  return std::move(*binding);
}

}  // namespace strev::preparedrelease
