// Locating the files of a torrent on disk for verification.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "plenk/internal/sys.h"
#include "plenk/internal/verifier.h"
#include "plenk/unicode.h"

namespace strev::plenk {

namespace {

constexpr std::string_view kSizeMismatch = " (size mismatch)";

struct diskFile {
  std::string path;
  int64_t size = 0;
};

std::string Slashed(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The path of a torrent file inside the torrent: its elements joined and cleaned.
std::string TorrentPath(const std::vector<std::string>& elements) {
  std::string joined;
  for (const std::string& e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += e;
  }
  if (joined.empty()) return joined;
  return Slashed(CleanPath(joined));
}

// The regular files under a walk root: each directory's entries in byte order, links to
// files counted at the link's path with the target's size, links to directories skipped.
class ContentWalk {
 public:
  ContentWalk(const Context& ctx, const std::string& root, const WarningSink& warnings)
      : ctx_(ctx), root_(root), warnings_(warnings) {}

  Result<void> Visit(const std::string& path) {
    if (auto err = ctx_.Err()) return *err;
    auto st = Lstat(path);
    if (!st) {
      Warn(fmt::format("Warning: error walking path {}: {}", Quote(path), st.error().message()));
      return Ok();
    }
    struct stat info = *st;
    if (S_ISLNK(info.st_mode)) {
      auto target = Stat(path);
      if (!target) {
        Warn(fmt::format("Warning: could not stat symlink target for {}: {}", Quote(path), target.error().message()));
        return Ok();
      }
      if (S_ISDIR(target->st_mode)) return Ok();
      info = *target;
    } else if (S_ISDIR(info.st_mode)) {
      auto names = ReadDirNames(path);
      if (!names) {
        Warn(fmt::format("Warning: error walking path {}: {}", Quote(path), names.error().message()));
        return Ok();
      }
      for (const std::string& name : *names) TRY(Visit(JoinPath(path, name)));
      return Ok();
    }
    auto rel = RelPath(root_, path);
    if (!rel) return Wrapf(rel.error(), "failed to get relative path for {}", Quote(path));
    const std::string key = Slashed(*rel);
    disk[key] = {path, static_cast<int64_t>(info.st_size)};
    byPathKey[pathKey(key)].push_back(key);
    return Ok();
  }

  std::map<std::string, diskFile> disk;
  std::map<std::string, std::vector<std::string>> byPathKey;  // keys in walk order

 private:
  void Warn(std::string line) const {
    if (warnings_) warnings_(line);
  }

  const Context& ctx_;
  const std::string& root_;
  const WarningSink& warnings_;
};

}  // namespace

Result<void> pieceVerifier::locateSingleFile(const std::string& content_path) {
  const std::string& name = torrentInfo_.Name;
  const int64_t length = torrentInfo_.Length;
  auto add = [&](const std::string& path, int64_t size) {
    if (size == length) {
      files_.push_back({path, "", size, 0});
    } else {
      missingFiles_.push_back(name + std::string(kSizeMismatch));
    }
  };
  auto st = Stat(content_path);
  if (!st) {
    if (IsNotExist(st.error())) {
      missingFiles_.push_back(name);
      return Ok();
    }
    return Wrapf(st.error(), "could not stat content file {}", Quote(content_path));
  }
  if (!S_ISDIR(st->st_mode)) {
    add(content_path, st->st_size);
    return Ok();
  }
  std::string candidate = JoinPath(content_path, name);
  if (auto exists = Lstat(candidate); !exists && IsNotExist(exists.error())) {
    if (auto [entry, found] = resolveNormalized(content_path, name); found) candidate = JoinPath(content_path, entry);
  }
  auto cst = Stat(candidate);
  if (!cst) {
    if (IsNotExist(cst.error())) {
      missingFiles_.push_back(name);
      return Ok();
    }
    return Wrapf(cst.error(), "could not stat content file {}", Quote(candidate));
  }
  if (S_ISDIR(cst->st_mode)) return Errorf("expected content file {}, but found a directory", Quote(candidate));
  add(candidate, cst->st_size);
  return Ok();
}

Result<void> pieceVerifier::locateFiles(const Context& ctx, const std::string& content_path,
                                        const WarningSink& warnings) {
  std::string root = content_path;
  if (auto resolved = RealPath(content_path)) root = *resolved;
  ContentWalk walk(ctx, root, warnings);
  if (auto r = walk.Visit(root); !r) return Wrapf(r.error(), "error walking content path {}", Quote(root));

  std::set<std::string> torrent_paths;
  for (const metainfo::FileInfo& f : torrentInfo_.UpvertedFiles()) torrent_paths.insert(TorrentPath(f.Path));

  int64_t offset = 0;
  for (const metainfo::FileInfo& f : torrentInfo_.UpvertedFiles()) {
    const std::string path = TorrentPath(f.Path);
    std::optional<diskFile> found;
    if (auto it = walk.disk.find(path); it != walk.disk.end()) {
      found = it->second;
      walk.disk.erase(it);
    } else if (auto keys = walk.byPathKey.find(pathKey(path)); keys != walk.byPathKey.end()) {
      // The same name in another normalisation form, unless another torrent entry names
      // that file exactly.
      for (const std::string& key : keys->second) {
        auto disk_it = walk.disk.find(key);
        if (disk_it == walk.disk.end() || torrent_paths.contains(key)) continue;
        found = disk_it->second;
        walk.disk.erase(disk_it);
        break;
      }
    }
    if (!found) {
      missingFiles_.push_back(path);
    } else if (found->size != f.Length) {
      missingFiles_.push_back(path + std::string(kSizeMismatch));
    } else {
      files_.push_back({found->path, "", found->size, offset});
    }
    offset += f.Length;
  }
  return Ok();
}

void pieceVerifier::buildMissingRanges() {
  if (missingFiles_.empty()) return;
  std::set<std::string> missing;
  for (const std::string& entry : missingFiles_) {
    missing.insert(HasSuffix(entry, kSizeMismatch) ? entry.substr(0, entry.size() - kSizeMismatch.size()) : entry);
  }
  if (!torrentInfo_.IsDir()) {
    missingRanges_.push_back({0, torrentInfo_.Length});
    return;
  }
  int64_t offset = 0;
  for (const metainfo::FileInfo& f : torrentInfo_.UpvertedFiles()) {
    if (missing.contains(TorrentPath(f.Path))) missingRanges_.push_back({offset, offset + f.Length});
    offset += f.Length;
  }
}

}  // namespace strev::plenk
