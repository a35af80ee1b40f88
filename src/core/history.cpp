#include "core/history.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "api/content_repository.h"
#include "base/error.h"
#include "base/sentinels.h"
#include "base/strings.h"
#include "pathing/oserror.h"
#include "preparedrelease/display.h"

namespace strev::core {

namespace {

class osHistoryFS final : public historyFilesystem {
 public:
  Result<FileInfo> Stat(std::string_view path) override {
    const std::string p(path);
    if (pathing::HasNul(p)) return pathing::NulPathError("stat", p);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return pathing::PathErrorFromErrno("stat", p, errno);
    return FileInfo{S_ISDIR(st.st_mode)};
  }

  Result<std::vector<DirEntry>> ReadDir(std::string_view path) override {
    const std::string p(path);
    if (pathing::HasNul(p)) return pathing::NulPathError("open", p);
    DIR* dir = ::opendir(p.c_str());
    if (dir == nullptr) return pathing::PathErrorFromErrno("open", p, errno);
    std::vector<DirEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") entries.push_back({std::string(name)});
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return pathing::PathErrorFromErrno("readdirent", p, err);
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
  }

  Result<void> Remove(std::string_view path) override {
    const std::string p(path);
    if (pathing::HasNul(p)) return pathing::NulPathError("remove", p);
    if (::unlink(p.c_str()) == 0) return Ok();
    const int unlink_err = errno;
    if (::rmdir(p.c_str()) == 0) return Ok();
    const int rmdir_err = errno;
    // The error of the call that fits the path: rmdir's for a directory, unlink's otherwise.
    return pathing::PathErrorFromErrno("remove", p, rmdir_err == ENOTDIR ? unlink_err : rmdir_err);
  }

  Result<void> RemoveAll(std::string_view path) override {
    const std::string p(path);
    if (pathing::HasNul(p)) return pathing::NulPathError("unlinkat", p);
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    if (ec) return pathing::PathErrorFromErrno("unlinkat", p, ec.value());
    return Ok();
  }
};

}  // namespace

std::shared_ptr<historyFilesystem> osHistoryFilesystem() { return std::make_shared<osHistoryFS>(); }

std::shared_ptr<historyModule> newHistoryModule(std::shared_ptr<api::HistoryRepository> repo, std::string db_path,
                                                std::shared_ptr<historyFilesystem> fs,
                                                std::shared_ptr<api::Logger> logger) {
  auto module = std::make_shared<historyModule>();
  module->repo = std::move(repo);
  module->db_path = std::move(db_path);
  module->fs = std::move(fs);
  module->logger = std::move(logger);
  return module;
}

void historyModule::logf(api::LogLevel level, std::string message) const {
  if (logger) logger->Log(level, message);
}

Result<std::vector<api::HistoryEntry>> historyModule::List(Context& ctx) {
  if (ctx.Done()) return Wrap(*ctx.Cause(), "core: list history canceled");
  if (!repo) return Error::New("core: repository not initialized");
  auto entries = repo->ListHistoryEntries(ctx);
  if (!entries) return Wrap(entries.error(), "core");
  std::vector<api::HistoryEntry> out;
  out.reserve(entries->size());
  for (api::HistoryEntry entry : *entries) {
    entry.LatestUploadStatus = api::HistoryStatusLabel(entry.LatestUploadStatus, entry.RuleFailureCount);
    out.push_back(std::move(entry));
  }
  return out;
}

Result<api::HistoryOverview> historyModule::Overview(Context& ctx, std::string_view source_path) {
  if (ctx.Done()) return Wrap(*ctx.Cause(), "core: get history overview canceled");
  const std::string path(TrimSpace(source_path));
  if (path.empty()) return ErrInvalidInput;
  if (!repo) return Error::New("core: repository not initialized");
  auto loaded = repo->LoadHistoryRecord(ctx, path);
  if (!loaded) return Wrap(loaded.error(), "core");
  const api::HistoryRecord& record = *loaded;

  api::HistoryOverview overview;
  overview.SourcePath = record.SourcePath;
  overview.ReleaseTitle = record.ReleaseTitle;
  overview.ReleaseSource = record.ReleaseSource;
  overview.ReleaseResolution = record.ReleaseResolution;
  overview.MetadataUpdatedAt = record.MetadataUpdatedAt;
  overview.LatestUploadStatus = record.LatestUploadStatus;
  overview.LatestUploadAt = record.LatestUploadAt;
  overview.Metadata = record.Metadata;
  if (record.PreparedRelease) {
    const api::PreparedRelease& release = *record.PreparedRelease;
    overview.Release = api::ReleaseRef{release.Source.SourcePath, release.Generation};
    overview.Identity = release.Identity;
    const api::PreparedRelease copy = release;
    auto display = preparedrelease::ProjectDisplay(copy);
    if (!display) return Wrap(display.error(), "core: project history prepared generation");
    overview.Display = std::move(*display);
  }
  overview.ReleaseNameOverrides = record.ReleaseNameOverrides;
  overview.DescriptionOverride = record.DescriptionOverride;
  overview.PlaylistSelection = record.PlaylistSelection;
  overview.DescriptionOverrides = record.DescriptionOverrides;
  overview.TrackerMetadata = record.TrackerMetadata;
  overview.TrackerRuleFailures = record.TrackerRuleFailures;
  overview.Screenshots = record.Screenshots;
  overview.FinalSelections = record.FinalSelections;
  overview.UploadedImages = record.UploadedImages;
  overview.UploadHistory = record.UploadHistory;
  // The overview, unlike the list, does not count a waivable failure the user authorised.
  overview.StatusLabel =
      api::HistoryStatusLabel(record.LatestUploadStatus, api::CountBlockingRuleFailures(record.TrackerRuleFailures));
  return overview;
}

}  // namespace strev::core
