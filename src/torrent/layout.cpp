#include "torrent/layout.h"

#include <algorithm>
#include <limits>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/layout.h"
#include "torrent/internal/create_spec.h"
#include "torrent/internal/fsutil.h"
#include "torrent/internal/layout_checks.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

std::string joinComponents(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "/";
    out += parts[i];
  }
  return out;
}

}  // namespace

bool safeTorrentComponent(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return text.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Result<void> ValidatePieceMetadata(const metainfo::Info& info) {
  if (!info.HasV1() || info.HasV2() || info.PieceLength <= 0 || info.Pieces.size() % 20 != 0) {
    return Error::New("torrent: unsupported or invalid piece metadata");
  }
  if (!safeTorrentComponent(info.Name)) return Error::New("torrent: unsafe name metadata");
  if (!info.NameUtf8.empty() && info.NameUtf8 != info.Name) return Error::New("torrent: ambiguous name metadata");
  int64_t total = info.Length;
  if (!info.Files.empty()) {
    total = 0;
    for (const metainfo::FileInfo& f : info.Files) {
      const bool valid = f.Length >= 0 && f.Length <= std::numeric_limits<int64_t>::max() - total && !f.Path.empty() &&
                         (f.PathUtf8.empty() || f.PathUtf8 == f.Path);
      if (!valid) return Error::New("torrent: invalid file metadata");
      for (const std::string& part : f.Path) {
        if (!safeTorrentComponent(part)) return Error::New("torrent: unsafe file path metadata");
      }
      total += f.Length;
    }
  }
  const int64_t digests = static_cast<int64_t>(info.Pieces.size() / 20);
  const bool complete = total == 0 ? digests == 0
                                   : total > 0 && digests == total / info.PieceLength +
                                                                 (total % info.PieceLength != 0 ? 1 : 0);
  if (!complete) return Error::New("torrent: incomplete piece metadata");
  return Ok();
}

std::string torrentContentPath(const metainfo::Info& info, const metainfo::FileInfo& file) {
  const std::vector<std::string>& parts = file.BestPath();
  if (parts.empty()) return info.BestName();
  return joinComponents(parts);
}

std::vector<contentFile> torrentContentPaths(const metainfo::Info& info) {
  std::vector<contentFile> out;
  if (!info.HasV1()) return out;
  if (info.Files.empty()) {
    out.push_back({torrentContentPath(info, metainfo::FileInfo{}), info.Length});
    return out;
  }
  for (const metainfo::FileInfo& f : info.Files) out.push_back({torrentContentPath(info, f), f.Length});
  return out;
}

bool sameContentSet(std::vector<contentFile> a, std::vector<contentFile> b) {
  if (a.size() != b.size()) return false;
  auto order = [](const contentFile& x, const contentFile& y) {
    return x.path != y.path ? x.path < y.path : x.length < y.length;
  };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return a == b;
}

Result<expectedFiles> expectedTorrentFiles(const api::TorrentSubject& subject) {
  const ContentInventory inventory = TRY(ResolveSubmissionContentInventory(subject));
  expectedFiles out;
  if (!inventory.Available) return out;
  out.available = true;
  out.kind = inventory.Kind;
  for (const SubmissionContentFile& f : inventory.Files) out.files.push_back({f.TorrentPath, f.Size});
  return out;
}

Result<std::optional<std::string>> expectedTorrentName(const api::TorrentSubject& subject) {
  const std::string source(TrimSpace(subject.SourcePath));
  if (source.empty() || hasTorrentExtension(source)) return std::optional<std::string>();
  if (!IsBlank(subject.DiscType)) return std::optional<std::string>(fp::Base(fp::Clean(source)));
  auto st = fsx::Stat(source);
  if (!st) return Wrapf(st.error(), "torrent: stat source {}", Quote(source));
  if (!st->isDir || subject.FileList.empty()) return std::optional<std::string>(fp::Base(fp::Clean(source)));
  const std::vector<std::string> wanted = TRY(wantedFilesWithin(source, subject.FileList));
  if (wanted.empty()) return Error::New("torrent: no valid wanted files");
  if (wanted.size() == 1 && !subject.KeepFolder) return std::optional<std::string>(fp::Base(wanted.front()));
  return std::optional<std::string>(fp::Base(fp::Clean(source)));
}

Result<void> ValidateTorrentLayout(const metainfo::Info& info, const api::TorrentSubject& subject) {
  TRY(ValidatePieceMetadata(info));
  const expectedFiles expected = TRY(expectedTorrentFiles(subject));
  const std::optional<std::string> name = TRY(expectedTorrentName(subject));
  if (!expected.available) return Ok();
  if (name && info.BestName() != *name) return Error::New("torrent: candidate name mismatch");
  if ((expected.kind == api::SubmissionContentScopeSingleFile && !info.Files.empty()) ||
      (expected.kind == api::SubmissionContentScopeFileSet && info.Files.empty())) {
    return Error::New("torrent: candidate folder layout mismatch");
  }
  std::vector<contentFile> actual = torrentContentPaths(info);
  if (actual.empty()) return Error::New("torrent: candidate has no files");
  if (!sameContentSet(std::move(actual), expected.files)) return Error::New("torrent: candidate content mismatch");
  return Ok();
}

Result<void> validateTorrentContent(const std::string& path, const api::TorrentSubject& subject) {
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return Wrap(mi.error(), "torrent: read candidate metadata");
  auto info = mi->UnmarshalInfo();
  if (!info) return Wrap(info.error(), "torrent: unmarshal candidate info");
  return ValidateTorrentLayout(*info, subject);
}

Result<std::string> TempTorrentPath(const Context& ctx, std::string_view tmp_root, std::string_view source_path) {
  auto release = layout::ReleaseTempDirFor(ctx, tmp_root, source_path, layout::ReleaseNameParts{});
  if (!release) return Wrap(release.error(), "torrent: tmp dir");
  return fp::Join({release->Dir, release->Base + ".torrent"});
}

Result<std::string> loadInfoHash(const std::string& path) {
  auto mi = metainfo::LoadFromFile(path);
  if (!mi) return Wrapf(mi.error(), "torrent: read {}", Quote(path));
  return mi->HashInfoBytes().HexString();
}

bool hasTracker(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (const std::string& x : a) {
    for (const std::string& y : b) {
      if (EqualFold(x, y)) return true;
    }
  }
  return false;
}

}  // namespace strev::torrent
