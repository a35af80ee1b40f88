#include "sourcelayout/sourcelayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/crypto.h"
#include "base/strings.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "pathing/platform.h"

namespace strev::sourcelayout {
namespace {

namespace filepath = pathing::filepath;

struct DiscoveredDisc {
  DiscResource Resource;
  std::string relativeMarker;  // the marker folder relative to the source, "/"-separated
  std::string relativeParent;  // the folder holding the marker, "/"-separated; "." for the source
};

// The disc type a folder name marks, or "".
std::string_view MarkerType(std::string_view name) {
  if (EqualFold(name, "BDMV")) return kDiscTypeBDMV;
  if (EqualFold(name, "VIDEO_TS")) return kDiscTypeDVD;
  if (EqualFold(name, "HVDVD_TS")) return kDiscTypeHDDVD;
  return {};
}

std::string DiscID(std::string_view disc_type, std::string_view relative_marker) {
  std::string material = ToUpper(disc_type);
  material.push_back('\0');
  material += ToLower(relative_marker);
  return "disc-" + Sha256Hex(material);
}

// Every disc image is taken to be a Blu-ray image; they all share one identity.
Layout FileLayout(const std::string& path) {
  static const std::string kImageID = "disc-" + Sha256Hex(std::string_view("BDMV\0ISO", 8));
  Layout layout{path, KindFile, "", {}};
  if (EqualFold(filepath::Ext(path), ".iso")) {
    layout.DiscType = std::string(kDiscTypeBDMV);
    layout.Discs.push_back(DiscResource{true, kImageID, "Disc 1", std::string(kDiscTypeBDMV), path});
  }
  return layout;
}

bool ValidRelativePath(std::string_view rel) {
  if (rel.empty() || rel == "." || filepath::IsAbs(rel) || !pathing::platform::VolumeName(rel).empty()) return false;
  std::string slashed(rel);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (std::string_view element : Split(slashed, "/")) {
    if (element == "..") return false;
  }
  return true;
}

Result<DiscoveredDisc> NewDiscoveredDisc(const std::string& root, const std::string& marker_path,
                                         std::string_view disc_type) {
  auto rel = filepath::Rel(root, marker_path);
  if (!rel) return Wrap(rel.error(), "source layout: resolve disc identity");
  std::string relative = *rel == "." ? filepath::Base(marker_path) : *rel;
  relative = filepath::Clean(relative);
  if (!ValidRelativePath(relative)) return ErrConflictingDiscLayout;
  DiscoveredDisc disc;
  disc.relativeMarker = relative;
  disc.relativeParent = filepath::Dir(relative);
  disc.Resource = DiscResource{false, DiscID(disc_type, disc.relativeMarker), disc.relativeParent,
                               std::string(disc_type), filepath::Clean(marker_path)};
  return disc;
}

class DiscWalker {
 public:
  DiscWalker(const Context& ctx, std::string root) : ctx_(ctx), root_(std::move(root)) {}

  Result<std::vector<DiscoveredDisc>> Run() {
    TRY(CheckCanceled());
    std::string_view type = MarkerType(filepath::Base(root_));
    if (!type.empty()) {
      discs_.push_back(TRY(NewDiscoveredDisc(root_, root_, type)));
      return std::move(discs_);
    }
    int fd;
    do {
      fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return pathing::PathErrorFromErrno("open", root_, errno);
    TRY(VisitDirectory(fd, root_));
    return std::move(discs_);
  }

 private:
  Result<void> CheckCanceled() const {
    if (auto err = ctx_.Err()) return Wrap(*err, "source layout: scan canceled");
    return Ok();
  }

  // Lists the directory open as `fd` (taking ownership) and visits its entries in lexical
  // order. Directories are opened relative to their parent without following links, so a
  // folder swapped for a link during the walk is refused rather than followed.
  Result<void> VisitDirectory(int fd, const std::string& path) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int err = errno;
      ::close(fd);
      return pathing::PathErrorFromErrno("open", path, err);
    }
    struct DirCloser {
      DIR* d;
      ~DirCloser() { ::closedir(d); }
    } closer{dir};
    std::vector<std::pair<std::string, unsigned char>> entries;
    for (;;) {
      errno = 0;
      struct dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) return pathing::PathErrorFromErrno("readdirent", path, errno);
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(std::string(name), entry->d_type);
    }
    std::sort(entries.begin(), entries.end());
    const int dirfd = ::dirfd(dir);
    for (auto& [name, d_type] : entries) {
      TRY(CheckCanceled());
      std::string child = filepath::Join({path, name});
      unsigned char type = d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          return pathing::PathErrorFromErrno("lstat", child, errno);
        }
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_LNK) {
        struct stat target;
        if (::fstatat(dirfd, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)) return ErrDirectorySymlink;
        continue;
      }
      if (type != DT_DIR) continue;
      if (std::string_view marker = MarkerType(name); !marker.empty()) {
        discs_.push_back(TRY(NewDiscoveredDisc(root_, child, marker)));
        continue;
      }
      int child_fd;
      do {
        child_fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } while (child_fd < 0 && errno == EINTR);
      if (child_fd < 0) {
        int err = errno;
        struct stat st;
        if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
          return ErrDirectorySymlink;
        }
        return pathing::PathErrorFromErrno("open", child, err);
      }
      TRY(VisitDirectory(child_fd, child));
    }
    return Ok();
  }

  const Context& ctx_;
  std::string root_;
  std::vector<DiscoveredDisc> discs_;
};

bool DirectOrImmediateMarker(const std::string& root, const std::string& marker) {
  return pathing::SamePath(root, marker) || pathing::SamePath(root, filepath::Dir(marker));
}

Result<void> ValidateDiscSet(const std::string& root, const std::vector<DiscoveredDisc>& discs) {
  std::set<std::string> ids;
  bool any_hddvd = false;
  for (const auto& disc : discs) {
    if (!pathing::IsWithinRoot(root, disc.Resource.Root)) return ErrConflictingDiscLayout;
    if (!ids.insert(disc.Resource.ID).second) return ErrConflictingDiscLayout;
    any_hddvd = any_hddvd || disc.Resource.Type == kDiscTypeHDDVD;
  }
  const std::string& first_type = discs.front().Resource.Type;
  const bool one_type =
      std::all_of(discs.begin(), discs.end(), [&](const DiscoveredDisc& d) { return d.Resource.Type == first_type; });
  if (any_hddvd && (discs.size() != 1 || !one_type || !DirectOrImmediateMarker(root, discs.front().Resource.Root))) {
    return ErrHDDVDCollection;
  }
  if (!one_type) return ErrMixedDiscCollection;
  return Ok();
}

}  // namespace

Result<Layout> Resolve(const Context& ctx, std::string_view source_path) {
  if (IsBlank(source_path)) return Wrap(ErrInvalidInput, "source layout: source path is required");
  auto abs = filepath::Abs(TrimSpace(source_path));
  if (!abs) return Wrap(abs.error(), "source layout: normalize source");
  const std::string path = filepath::Clean(*abs);
  if (auto err = ctx.Err()) return Wrap(*err, "source layout: resolve canceled");

  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return ErrSourceNotFound;
    return Wrap(pathing::PathErrorFromErrno("lstat", path, errno), "source layout: inspect source");
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) {
      return Wrap(pathing::PathErrorFromErrno("stat", path, errno), "source layout: inspect source link");
    }
    if (S_ISDIR(target.st_mode)) return ErrDirectorySymlink;
    return FileLayout(path);
  }
  if (!S_ISDIR(st.st_mode)) return FileLayout(path);

  auto found = DiscWalker(ctx, path).Run();
  if (!found) return Wrap(found.error(), "source layout: scan source");
  std::vector<DiscoveredDisc> discs = std::move(*found);
  if (discs.empty()) return Layout{path, KindDirectory, "", {}};
  TRY(ValidateDiscSet(path, discs));

  std::stable_sort(discs.begin(), discs.end(), [](const DiscoveredDisc& a, const DiscoveredDisc& b) {
    std::string la = ToLower(a.relativeParent);
    std::string lb = ToLower(b.relativeParent);
    if (la != lb) return la < lb;
    if (a.relativeParent != b.relativeParent) return a.relativeParent < b.relativeParent;
    return a.relativeMarker < b.relativeMarker;
  });
  Layout layout{path, KindDiscParent, discs.front().Resource.Type, {}};
  for (size_t i = 0; i < discs.size(); ++i) {
    DiscResource resource = discs[i].Resource;
    std::string_view parent = TrimSpace(discs[i].relativeParent);
    if (parent.empty() || parent == ".") resource.Name = fmt::format("Disc {}", i + 1);
    layout.Discs.push_back(std::move(resource));
  }
  if (layout.Discs.size() == 1 && pathing::SamePath(layout.Discs.front().Root, path)) layout.Kind = KindDiscRoot;
  return layout;
}

}  // namespace strev::sourcelayout
