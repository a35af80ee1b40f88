#include "trackers/report_readers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/strings.h"
#include "pathing/layout.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "services/db/paths.h"

namespace strev::trackers {
namespace {

// Reports far larger than any disc or media report are refused rather than held in memory.
constexpr size_t kMaxReportBytes = 64u << 20;

bool discTypeIs(std::string_view type, std::string_view want) { return EqualFold(TrimSpace(type), want); }

std::string trimmed(std::string_view text) { return std::string(TrimSpace(text)); }

Result<std::string> tmpRoot(std::string_view db_path) {
  auto root = db::Subdir(db_path, "tmp");
  if (!root) return Wrap(root.error(), "trackers: resolve tmp root");
  return *root;
}

// The legacy DiscTally summary path of the release's working directory; "" without a selected
// playlist. Claims (and so creates) the working directory.
Result<std::string> legacySummaryPath(const std::string& root, const api::UploadSubject& subject) {
  auto dir = layout::ReleaseTempDirFor(Context::Background(), root, subject.SourcePath, subject.Release);
  if (!dir) return Wrap(dir.error(), "trackers: resolve release tmp dir");
  const std::string playlist = layout::PrimaryBDMVPlaylistFor(subject.SelectedBDMVPlaylists);
  return trimmed(layout::BDMVSummaryPath(dir->Dir, playlist));
}

bool fileExists(std::string_view path) {
  std::string p = trimmed(path);
  if (p.empty()) return false;
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

Result<std::string> readReportTextFile(std::string_view root, std::string_view path) {
  const std::string p = trimmed(path);
  if (p.empty()) return std::string();
  pathing::File file;
  if (root.empty()) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Wrap(pathing::PathErrorFromErrno("open", p, errno), "trackers: read text file");
    file = pathing::File(fd, p);
  } else {
    auto opened = pathing::OpenFileWithinRoot(root, p, O_RDONLY | O_CLOEXEC, 0);
    if (!opened) return Wrap(opened.error(), "trackers: read text file");
    file = std::move(*opened);
  }
  auto content = file.ReadAtMost(kMaxReportBytes + 1);
  if (!content) return Wrap(content.error(), "trackers: read text file");
  if (content->size() > kMaxReportBytes) {
    return Errorf("trackers: read text file: {} exceeds {} bytes", p, kMaxReportBytes);
  }
  return std::move(*content);
}

Result<std::string> ReadDiscTally(std::string_view db_path, const api::UploadSubject& subject) {
  const api::DiscFacts& disc = subject.Disc;
  if (discTypeIs(subject.DiscType, "BDMV") && !disc.Items.empty()) {
    size_t reports = 0, summarised = 0;
    bool everyItemHasReports = true;
    for (const auto& item : disc.Items) {
      if (item.Reports.empty()) everyItemHasReports = false;
      for (const auto& report : item.Reports) {
        ++reports;
        if (!IsBlank(report.Summary)) ++summarised;
      }
    }
    if (reports > 0 && summarised == reports && everyItemHasReports) return trimmed(disc.AggregateSummary());
    return Error::New("trackers: incomplete prepared DiscTally evidence");
  }
  if (!IsBlank(disc.Summary)) return trimmed(disc.Summary);
  const std::string root = TRY(tmpRoot(db_path));
  const std::string path = TRY(legacySummaryPath(root, subject));
  if (path.empty() || !fileExists(path)) return std::string();
  return readReportTextFile(root, path);
}

Result<PrimaryDiscTally> ReadPrimaryDiscTally(std::string_view db_path, const api::UploadSubject& subject) {
  const api::DiscFacts& disc = subject.Disc;
  if (!disc.Items.empty()) {
    const api::DiscItemFacts* item = nullptr;
    const api::DiscReportFacts* report = nullptr;
    for (const auto& i : disc.Items) {
      if (i.ID != disc.PrimaryDiscID) continue;
      item = &i;
      for (const auto& r : i.Reports) {
        if (r.Playlist.ID == disc.PrimaryReportID) {
          report = &r;
          break;
        }
      }
      break;
    }
    if (report == nullptr || IsBlank(report->Summary)) {
      return Error::New("trackers: prepared primary DiscTally evidence is missing");
    }
    const api::DiscReportResource* resource = nullptr;
    for (const auto& r : subject.Discs) {
      if (r.ID != item->ID) continue;
      for (const auto& rr : r.Reports) {
        if (rr.Playlist.ID == report->Playlist.ID) {
          resource = &rr;
          break;
        }
      }
      if (resource != nullptr) break;
    }
    if (resource == nullptr) return Error::New("trackers: prepared primary DiscTally resource is missing");
    if (IsBlank(resource->SummaryPath)) return Error::New("trackers: prepared primary DiscTally path is missing");
    return PrimaryDiscTally{trimmed(report->Summary), trimmed(resource->SummaryPath)};
  }
  const std::string root = TRY(tmpRoot(db_path));
  const std::string path = TRY(legacySummaryPath(root, subject));
  if (path.empty() || !fileExists(path)) return PrimaryDiscTally{"", path};
  std::string text = TRY(readReportTextFile(root, path));
  return PrimaryDiscTally{trimmed(text), path};
}

std::string ReadDiscTallyOrDudivEdod(std::string_view db_path, const api::UploadSubject& subject) {
  if (discTypeIs(subject.DiscType, "BDMV")) {
    auto text = ReadDiscTally(db_path, subject);
    return text ? trimmed(*text) : std::string();
  }
  auto root = db::Subdir(db_path, "tmp");
  if (!root) return "";
  if (discTypeIs(subject.DiscType, "DVD")) {
    std::string vob = trimmed(api::AggregateDVDVOBDudivEdod(subject.Discs, subject.DVDVOBDudivEdodText));
    if (!vob.empty()) return vob;
    auto text = readReportTextFile(*root, subject.DudivEdodTextPath);
    return text ? trimmed(*text) : std::string();
  }
  auto text = readReportTextFile(*root, subject.DudivEdodTextPath);
  return text ? std::move(*text) : std::string();
}

std::string ReadDVDVOBDudivEdod(const api::UploadSubject& subject) {
  std::string vob = trimmed(api::AggregateDVDVOBDudivEdod(subject.Discs, subject.DVDVOBDudivEdodText));
  if (!vob.empty()) return vob;
  auto text = readReportTextFile("", subject.DudivEdodTextPath);
  return text ? trimmed(*text) : std::string();
}

}  // namespace strev::trackers
