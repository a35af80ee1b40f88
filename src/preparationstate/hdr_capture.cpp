#include "preparationstate/hdr_capture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/strings.h"
#include "filelock/filelock.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"
#include "pathing/platform.h"

namespace strev::preparationstate {
namespace {

Error SysError(std::string_view op, std::string_view path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

bool IsCandidate(std::string_view parent_name, std::string_view name) {
  return parent_name == kHDRProvisionalDir && HasPrefix(name, kHDRCapturePrefix);
}

// A directory opened below `dirfd` without following a link, so the walk and the removal
// never leave the tree they started in.
int OpenDirAt(int dirfd, const std::string& name) {
  int fd;
  do {
    fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The names of an open directory in lexical order; takes a duplicate of `fd`.
Result<std::vector<std::string>> ListNames(int fd, std::string_view path) {
  int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return SysError("dup", path, errno);
  DIR* d = ::fdopendir(dup);
  if (d == nullptr) {
    int err = errno;
    ::close(dup);
    return SysError("open", path, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (auto* ent = ::readdir(d)) {
    std::string_view name = ent->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return SysError("read", path, err);
  std::sort(names.begin(), names.end());
  return names;
}

// Removes `name` below `dirfd` with everything in it, never following a link.
Result<void> RemoveAllAt(int dirfd, const std::string& name, const std::string& path) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Ok();
    return SysError("lstat", path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    int fd = OpenDirAt(dirfd, name);
    if (fd < 0) return SysError("open", path, errno);
    auto names = ListNames(fd, path);
    if (!names) {
      ::close(fd);
      return names.error();
    }
    for (const auto& child : *names) {
      auto removed = RemoveAllAt(fd, child, path + "/" + child);
      if (!removed) {
        ::close(fd);
        return removed;
      }
    }
    ::close(fd);
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return SysError("remove", path, errno);
    return Ok();
  }
  if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) return SysError("remove", path, errno);
  return Ok();
}

struct Cleanup {
  const Context& ctx;
  int removed = 0;

  // Looks at one candidate inside the open "hdr-provisional" directory `parent`.
  Result<void> Candidate(int parent, const std::string& name, const std::string& path) {
    int dir = OpenDirAt(parent, name);
    if (dir < 0) return SysError("open", path, errno);
    std::string owner_path = path + "/" + std::string(kHDRCaptureOwnerFile);
    struct stat st {};
    std::string owner(kHDRCaptureOwnerFile);
    if (::fstatat(dir, owner.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int err = errno;
      ::close(dir);
      if (err == ENOENT) return Ok();
      return Wrap(SysError("lstat", owner_path, err), "inspect HDR capture owner");
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(dir);
      return Ok();
    }
    int fd;
    do {
      fd = ::openat(dir, owner.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    ::close(dir);
    if (fd < 0) return Wrap(SysError("open", owner_path, errno), "open HDR capture owner");
    auto locked = lockHDRCapture(fd);
    std::vector<Error> errors;
    if (!locked) errors.push_back(locked.error());
    if (::close(fd) != 0 && errno != EINTR) errors.push_back(SysError("close", owner_path, errno));
    if (!errors.empty()) return Join(std::move(errors));
    if (!*locked) return Ok();
    auto gone = RemoveAllAt(parent, name, path);
    if (!gone) return Wrap(gone.error(), "remove abandoned HDR capture");
    ++removed;
    return Ok();
  }

  Result<void> Directory(int fd, const std::string& path, std::string_view own_name) {
    auto names = TRY(ListNames(fd, path));
    for (const auto& name : names) {
      if (auto e = ctx.Err()) return Wrap(*e, "cancel HDR capture cleanup");
      std::string child = path + "/" + name;
      struct stat st {};
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        return SysError("lstat", child, errno);
      }
      if (!S_ISDIR(st.st_mode)) continue;
      if (IsCandidate(own_name, name)) {
        TRY(Candidate(fd, name, child));
        continue;
      }
      int sub = OpenDirAt(fd, name);
      if (sub < 0) return SysError("open", child, errno);
      auto walked = Directory(sub, child, name);
      ::close(sub);
      TRY(walked);
    }
    return Ok();
  }
};

}  // namespace

HDRCaptureLease::Owner::~Owner() {
  if (fd >= 0) ::close(fd);
}

bool HDRCaptureLease::held() const {
  if (!owner_) return false;
  std::lock_guard lock(owner_->mu);
  return owner_->fd >= 0;
}

void HDRCaptureLease::release() const {
  if (!owner_) return;
  std::lock_guard lock(owner_->mu);
  if (owner_->fd >= 0) {
    ::close(owner_->fd);
    owner_->fd = -1;
  }
}

Result<bool> lockHDRCapture(int fd) {
  auto locked = filelock::TryLockOpenFile(fd);
  if (!locked) return Wrap(locked.error(), "lock HDR capture owner");
  return *locked;
}

Result<HDRCaptureLease> NewHDRCaptureLease(std::string_view directory) {
  std::string path = pathing::filepath::Join({directory, kHDRCaptureOwnerFile});
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Wrap(pathing::PathErrorFromErrno("open", path, errno), "create HDR capture lease");
  auto locked = lockHDRCapture(fd);
  if (!locked || !*locked) {
    ::close(fd);
    Error cause = locked ? Error::New("new capture is already leased") : locked.error();
    return Wrap(cause, "lock new HDR capture lease");
  }
  HDRCaptureLease lease;
  lease.owner_ = std::make_shared<HDRCaptureLease::Owner>();
  lease.owner_->fd = fd;
  return lease;
}

void ReleaseHDRCaptures(const std::map<std::string, HDRCaptureResource>& captures) {
  for (const auto& [name, capture] : captures) {
    if (capture.Lease) capture.Lease->release();
    if (IsBlank(capture.Directory)) continue;
    std::string dir = pathing::filepath::Clean(capture.Directory);
    std::string parent = pathing::filepath::Dir(dir);
    if (pathing::filepath::Base(parent) != kHDRProvisionalDir) continue;
    if (!HasPrefix(pathing::filepath::Base(dir), kHDRCapturePrefix)) continue;
    if (!pathing::IsWithinRoot(parent, dir)) continue;
    auto real_dir = pathing::platform::FinalPath(dir);
    auto real_parent = pathing::platform::FinalPath(parent);
    if (!real_dir || !real_parent || *real_dir == *real_parent) continue;
    if (!pathing::IsWithinRoot(*real_parent, *real_dir)) continue;
    // Removal goes through the resolved parent without following links below it.
    int pfd = ::open(real_parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) continue;
    std::string rel = pathing::filepath::Base(*real_dir);
    if (pathing::filepath::Dir(*real_dir) == *real_parent) (void)RemoveAllAt(pfd, rel, *real_dir);
    ::close(pfd);
  }
}

CleanupResult CleanupHDRCaptures(const Context& ctx, std::string_view root) {
  CleanupResult out;
  auto resolved = pathing::platform::FinalPath(std::string(root));
  if (!resolved) {
    if (resolved.error().Is(pathing::ErrNotExist)) return out;
    out.error = Wrap(resolved.error(), "resolve HDR capture cleanup root");
    return out;
  }
  int fd = ::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    out.error = Wrap(SysError("open", *resolved, errno), "open HDR capture cleanup root");
    return out;
  }
  Cleanup cleanup{ctx};
  Result<void> walked = Ok();
  if (auto e = ctx.Err()) {
    walked = Wrap(*e, "cancel HDR capture cleanup");
  } else {
    walked = cleanup.Directory(fd, *resolved, pathing::filepath::Base(*resolved));
  }
  ::close(fd);
  out.removed = cleanup.removed;
  if (!walked) out.error = Wrap(walked.error(), "clean abandoned HDR captures");
  return out;
}

}  // namespace strev::preparationstate
