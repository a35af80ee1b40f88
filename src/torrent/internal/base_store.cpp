#include "torrent/internal/base_store.h"

#include "base/crypto.h"
#include "pathing/dirs.h"
#include "pathing/filepath.h"
#include "torrent/internal/fsutil.h"
#include "torrent/internal/layout_checks.h"
#include "torrent/layout.h"
#include "trackers/upload_torrent.h"

namespace strev::torrent {

namespace fp = pathing::filepath;

namespace {

constexpr std::string_view kRetainPrefix = "torrent: retain base artifact";

}  // namespace

std::mutex& baseStoreLock() {
  static std::mutex mu;
  return mu;
}

Result<std::string> variantPath(const Context& ctx, std::string_view tmp_root, const std::string& path,
                                const api::TorrentSubject& subject) {
  auto release_torrent = TempTorrentPath(ctx, tmp_root, subject.SourcePath);
  if (!release_torrent) return Wrap(release_torrent.error(), kRetainPrefix);
  auto bytes = fsx::ReadFile(path);
  if (!bytes) return Wrap(bytes.error(), kRetainPrefix);
  const std::string store = fp::Join({fp::Dir(*release_torrent), kBaseStoreDir});
  if (auto made = pathing::MkdirAll(store, 0700); !made) return Wrap(made.error(), kRetainPrefix);
  return fp::Join({store, Sha256Hex(*bytes) + ".torrent"});
}

Result<std::string> retainVariant(const Context& ctx, std::string_view tmp_root, const std::string& path,
                                  const api::TorrentSubject& subject) {
  auto release_torrent = TempTorrentPath(ctx, tmp_root, subject.SourcePath);
  if (!release_torrent) return Wrap(release_torrent.error(), kRetainPrefix);
  auto temp = fsx::CreateTemp(fp::Dir(*release_torrent), ".base-", ".torrent");
  if (!temp) return Wrap(temp.error(), kRetainPrefix);
  const std::string temp_path = temp->name();
  scopeExit cleanup([&] {
    (void)temp->Close();
    (void)fsx::Remove(temp_path);
  });

  auto bytes = fsx::ReadFile(path);
  if (!bytes) return Wrap(bytes.error(), kRetainPrefix);
  if (auto valid = validateClientCandidateBytes(path, *bytes, subject); !valid) return Wrap(valid.error(), kRetainPrefix);
  if (auto written = temp->WriteAll(*bytes); !written) return Wrap(written.error(), "torrent: stage retained base");
  if (auto closed = temp->Close(); !closed) return Wrap(closed.error(), "torrent: close retained base");

  if (auto valid = validateTorrentContent(temp_path, subject); !valid) return Wrap(valid.error(), kRetainPrefix);
  if (auto cleaned = trackers::WriteUploadTorrent(temp_path, temp_path); !cleaned) {
    return Wrap(cleaned.error(), kRetainPrefix);
  }
  const std::string destination = TRY(variantPath(ctx, tmp_root, temp_path, subject));

  std::lock_guard<std::mutex> lock(baseStoreLock());
  auto existing = fsx::ReadFile(destination);
  if (!existing) {
    if (!fsx::IsNotExist(existing.error())) return Wrap(existing.error(), kRetainPrefix);
    if (auto moved = fsx::Rename(temp_path, destination); !moved) return Wrap(moved.error(), kRetainPrefix);
    return destination;
  }
  auto staged = fsx::ReadFile(temp_path);
  if (!staged) return Wrap(staged.error(), kRetainPrefix);
  if (*staged != *existing) return Error::New("torrent: retained base identity changed");
  return destination;
}

Result<std::string> variantPublication::Publish() {
  std::lock_guard<std::mutex> lock(baseStoreLock());
  for (const std::shared_ptr<generatedTorrentPublication>& file : files) {
    auto existing = fsx::ReadFile(file->destination);
    if (!existing) {
      if (!fsx::IsNotExist(existing.error())) return Wrap(existing.error(), kRetainPrefix);
      if (auto published = file->Publish(); !published) return Wrap(published.error(), kRetainPrefix);
      continue;
    }
    auto staged = fsx::ReadFile(file->stage);
    if (!staged) return Wrap(staged.error(), kRetainPrefix);
    if (*staged != *existing) return Error::New("torrent: generated base destination changed");
    if (auto discarded = file->Discard(); !discarded) return Wrap(discarded.error(), kRetainPrefix);
  }
  return path;
}

Result<void> variantPublication::Discard() {
  std::vector<Error> failures;
  for (const std::shared_ptr<generatedTorrentPublication>& file : files) {
    if (auto discarded = file->Discard(); !discarded) failures.push_back(discarded.error());
  }
  if (failures.empty()) return Ok();
  return Join(std::move(failures));
}

}  // namespace strev::torrent
