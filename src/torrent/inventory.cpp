#include "torrent/inventory.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/pathing.h"
#include "torrent/internal/create_spec.h"
#include "torrent/internal/fsutil.h"
#include "torrent/internal/inventory_disk.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

constexpr std::array<std::string_view, 5> kIgnoredFileEndings = {".torrent", ".ds_store", "thumbs.db", "desktop.ini",
                                                                  "zone.identifier"};

std::string slashPath(std::string path) {
  std::replace(path.begin(), path.end(), fp::kSeparator, '/');
  return path;
}

// Walks `dir` (below `root`) in byte order, collecting regular files; the first failure ends
// the walk.
Result<void> walkDisk(const std::string& root, const std::string& dir, std::vector<contentFile>& out) {
  const std::vector<std::string> names = TRY(fsx::ReadDirNames(dir));
  for (const std::string& name : names) {
    const std::string path = fp::Join({dir, name});
    const fsx::FileInfo own = TRY(fsx::Lstat(path));
    auto rel = fp::Rel(root, path);
    if (!rel) return Wrap(rel.error(), "disc relative path");
    const std::string relative = slashPath(*rel);
    if (own.isDir) {
      if (plenkIgnoredPath(relative, true)) continue;
      TRY(walkDisk(root, path, out));
      continue;
    }
    if (plenkIgnoredPath(relative, false)) continue;
    auto followed = fsx::Stat(path);
    if (!followed) return Wrap(followed.error(), "disc file info");
    if (followed->isRegular) out.push_back({relative, followed->size});
  }
  return Ok();
}

}  // namespace

std::string_view pathExtension(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  return path.substr(dot);
}

bool hasTorrentExtension(std::string_view path) { return EqualFold(pathExtension(path), ".torrent"); }

bool plenkIgnoredPath(std::string_view relative_path, bool is_directory) {
  std::string p = ToLower(relative_path);
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p == "@eadir" || HasPrefix(p, "@eadir/") || HasSuffix(p, "/@eadir") || p.find("/@eadir/") != std::string::npos) {
    return true;
  }
  if (is_directory) return false;
  return std::any_of(kIgnoredFileEndings.begin(), kIgnoredFileEndings.end(),
                     [&](std::string_view ending) { return HasSuffix(p, ending); });
}

Result<std::vector<contentFile>> diskContentFiles(const std::string& root) {
  auto st = fsx::Stat(root);
  if (!st) return Wrapf(st.error(), "torrent: stat disc root {}", Quote(root));
  std::vector<contentFile> out;
  if (!st->isDir) {
    out.push_back({fp::Base(root), st->size});
    return out;
  }
  if (auto walked = walkDisk(root, root, out); !walked) {
    return Wrapf(walked.error(), "torrent: walk disc root {}", Quote(root));
  }
  std::sort(out.begin(), out.end(), [](const contentFile& a, const contentFile& b) {
    return a.path != b.path ? a.path < b.path : a.length < b.length;
  });
  return out;
}

Result<ContentInventory> submissionContentInventoryFromDisk(const std::string& root,
                                                            const api::SubmissionContentScope& kind) {
  const std::vector<contentFile> files = TRY(diskContentFiles(root));
  if (files.empty()) return Error::New("torrent: submitted content inventory is empty");
  auto abs_root = fp::Abs(root);
  if (!abs_root) return Wrap(abs_root.error(), "torrent: resolve submitted content root");
  auto st = fsx::Stat(*abs_root);
  if (!st) return Wrapf(st.error(), "torrent: stat submitted content root {}", Quote(*abs_root));
  ContentInventory inventory{true, kind, {}};
  for (const contentFile& f : files) {
    std::string native = f.path;
    std::replace(native.begin(), native.end(), '/', fp::kSeparator);
    inventory.Files.push_back({st->isDir ? fp::Join({*abs_root, native}) : *abs_root, f.path, f.length});
  }
  return inventory;
}

Result<ContentInventory> ResolveSubmissionContentInventory(const api::TorrentSubject& subject) {
  const std::string source(TrimSpace(subject.SourcePath));
  if (source.empty() || hasTorrentExtension(source)) return ContentInventory{};
  if (!IsBlank(subject.DiscType)) {
    return submissionContentInventoryFromDisk(fp::Clean(source), api::SubmissionContentScopeFullDisc);
  }
  auto st = fsx::Stat(source);
  if (!st) return Wrapf(st.error(), "torrent: stat source {}", Quote(source));
  if (!st->isDir) {
    return ContentInventory{true, api::SubmissionContentScopeSingleFile, {{fp::Clean(source), fp::Base(source), st->size}}};
  }
  if (subject.FileList.empty()) return submissionContentInventoryFromDisk(source, api::SubmissionContentScopeFileSet);

  const std::vector<std::string> wanted = TRY(wantedFilesWithin(source, subject.FileList));
  if (wanted.empty()) return Error::New("torrent: no valid wanted files");
  if (wanted.size() == 1 && !subject.KeepFolder) {
    auto file = fsx::Stat(wanted.front());
    if (!file) return Wrapf(file.error(), "torrent: stat wanted file {}", Quote(wanted.front()));
    return ContentInventory{
        true, api::SubmissionContentScopeSingleFile, {{wanted.front(), fp::Base(wanted.front()), file->size}}};
  }
  auto root = fp::Abs(source);
  if (!root) return Wrap(root.error(), "torrent: resolve source root");
  ContentInventory inventory{true, api::SubmissionContentScopeFileSet, {}};
  for (const std::string& path : wanted) {
    auto rel = fp::Rel(*root, path);
    if (!rel) return Wrap(rel.error(), "torrent: wanted file relative path");
    auto file = fsx::Stat(path);
    if (!file) return Wrapf(file.error(), "torrent: stat wanted file {}", Quote(path));
    inventory.Files.push_back({path, slashPath(*rel), file->size});
  }
  return inventory;
}

Result<api::PackageInventory> ResolvePackageInventory(const api::TorrentSubject& subject) {
  const ContentInventory inventory = TRY(ResolveSubmissionContentInventory(subject));
  api::PackageInventory out;
  if (!inventory.Available) {
    out.Status = api::MetadataEvidenceStatus("unavailable");
    return out;
  }
  out.Status = api::MetadataEvidenceStatus("complete");
  out.Scope = inventory.Kind;
  for (const SubmissionContentFile& f : inventory.Files) out.Files.push_back(f.LocalPath);
  return out;
}

Result<api::VerifiedSourceFile> verifiedSourceFile(const std::string& local_path, int64_t size,
                                                   const std::vector<api::VerifiedSourceFile>& sampled) {
  const api::VerifiedSourceFile* found = nullptr;
  for (const api::VerifiedSourceFile& candidate : sampled) {
    if (!pathing::SamePath(candidate.LocalPath, local_path)) continue;
    if (found != nullptr) return Errorf("torrent: sampled source identity aliases {}", Quote(local_path));
    found = &candidate;
  }
  if (found == nullptr) return Errorf("torrent: submitted file {} is missing fresh sample evidence", Quote(local_path));
  if (found->Size != size) return Errorf("torrent: submitted file {} differs from fresh sample evidence", Quote(local_path));
  return *found;
}

Result<api::SubmissionContentIdentity> SubmissionContentIdentity(const api::SubmissionContentScope& kind,
                                                                 const std::vector<SubmissionContentFile>& files,
                                                                 const api::SourceContentIdentity& evidence) {
  if (evidence.Version != api::kSourceContentIdentityVersion || IsBlank(evidence.Digest)) {
    return Error::New("torrent: sampled source content identity is required");
  }
  if (files.empty()) return Error::New("torrent: submitted content inventory is empty");
  std::vector<api::SubmissionContentFile> identity_files;
  for (size_t i = 0; i < files.size(); ++i) {
    const SubmissionContentFile& f = files[i];
    if (IsBlank(f.LocalPath) || f.Size < 0) return Errorf("torrent: submitted content inventory file {} is invalid", i);
    for (size_t j = 0; j < i; ++j) {
      if (pathing::SamePath(files[j].LocalPath, f.LocalPath)) {
        return Errorf("torrent: submitted content inventory aliases {}", Quote(f.LocalPath));
      }
    }
    const api::VerifiedSourceFile sample = TRY(verifiedSourceFile(f.LocalPath, f.Size, evidence.Files));
    identity_files.push_back({f.TorrentPath, f.Size, sample.SHA256});
  }
  auto identity = api::NewSubmissionContentIdentity(kind, identity_files);
  if (!identity) return Wrap(identity.error(), "torrent: derive submitted sample identity");
  return *identity;
}

}  // namespace strev::torrent
