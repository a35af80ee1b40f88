// Linux implementation of the platform interface and of the confined open.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pathing/filepath.h"
#include "pathing/internal/beneath.h"
#include "pathing/oserror.h"
#include "pathing/platform.h"

namespace strev::pathing {
namespace platform {

std::string_view VolumeName(std::string_view) { return {}; }

std::string ComparisonForm(std::string_view clean_path) { return std::string(clean_path); }

Result<std::string> FinalPath(const std::string& path) {
  if (HasNul(path)) return NulPathError("resolve", path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return PathErrorFromErrno("resolve", path, errno);
  return filepath::Clean(resolved.get());
}

Result<bool> ExistsNoFollow(const std::string& path) {
  if (HasNul(path)) return NulPathError("lstat", path);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return PathErrorFromErrno("lstat", path, errno);
}

Result<RootDirectory> RootDirectory::Open(const std::string& path) {
  if (HasNul(path)) return NulPathError("open", path);
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PathErrorFromErrno("open", path, errno);
  return RootDirectory(File(fd, path));
}

Result<File> RootDirectory::OpenFile(std::string_view relative, int flags, unsigned permission) const {
  int fd = TRY(internal::OpenBeneath(handle_.fd(), relative, flags, permission));
  return File(fd, filepath::Join({handle_.name(), relative}));
}

}  // namespace platform

namespace internal {
namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit on links followed in one lookup

Error Escapes(std::string_view relative) { return PathErrorOf("open", relative, ErrEscapesRoot); }

bool CreatesFile(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

std::atomic<bool> g_openat2_missing{false};

// -1 with errno set, or the descriptor.
int OpenAt2(int dirfd, std::string_view relative, int flags, unsigned mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = CreatesFile(flags) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  std::string name(relative.empty() ? "." : relative);
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dirfd, name.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

void PushComponents(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_front(std::move(*it));
}

// The target of the link `name` in `dirfd`, or nothing when it is not a link.
std::optional<std::string> ReadLink(int dirfd, const std::string& name) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlinkat(dirfd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Resolves one component at a time through directory descriptors this function holds, so a
// rename or a link swapped into the tree meanwhile can only make the open fail: every lookup
// is relative to a directory already reached below the root, ".." is answered from the held
// chain rather than by the kernel, and every link is read and resolved here.
Result<int> WalkBeneath(int rootfd, std::string_view relative, int flags, unsigned mode) {
  if (filepath::IsAbs(relative)) return Escapes(relative);
  std::deque<std::string> pending;
  PushComponents(pending, relative);
  std::vector<int> held;
  struct Closer {
    std::vector<int>& fds;
    ~Closer() {
      for (int fd : fds) ::close(fd);
    }
  } closer{held};
  auto current = [&] { return held.empty() ? rootfd : held.back(); };
  int links = 0;
  auto follow = [&](const std::string& target) -> Result<void> {
    if (++links > kMaxLinks) return PathErrorFromErrno("open", relative, ELOOP);
    if (target.empty()) return PathErrorFromErrno("open", relative, ENOENT);
    if (filepath::IsAbs(target)) return Escapes(relative);
    PushComponents(pending, target);
    return Ok();
  };

  for (;;) {
    if (pending.empty()) {
      // The name ends at a directory already reached ("", "." or a final "..").
      int fd;
      do {
        fd = ::openat(current(), ".", flags | O_CLOEXEC, mode);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return PathErrorFromErrno("open", relative, errno);
      return fd;
    }
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (held.empty()) return Escapes(relative);
      ::close(held.back());
      held.pop_back();
      continue;
    }
    if (!pending.empty()) {
      int fd = ::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        held.push_back(fd);
        continue;
      }
      int err = errno;
      if (err == EINTR) {
        pending.push_front(std::move(name));
        continue;
      }
      if (err == ELOOP || err == ENOTDIR) {
        if (auto target = ReadLink(current(), name)) {
          TRY(follow(*target));
          continue;
        }
      }
      return PathErrorFromErrno("open", relative, err);
    }
    int fd = ::openat(current(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      struct stat st;
      if ((flags & O_PATH) != 0 && (flags & O_NOFOLLOW) == 0 && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
        // O_PATH with O_NOFOLLOW opens a link itself; the caller asked for its target.
        ::close(fd);
        if (auto target = ReadLink(current(), name)) {
          TRY(follow(*target));
          continue;
        }
        return PathErrorFromErrno("open", relative, ENOENT);
      }
      return fd;
    }
    int err = errno;
    if (err == EINTR) {
      pending.push_front(std::move(name));
      continue;
    }
    if ((err == ELOOP || err == ENOTDIR) && (flags & O_NOFOLLOW) == 0) {
      if (auto target = ReadLink(current(), name)) {
        TRY(follow(*target));
        continue;
      }
    }
    return PathErrorFromErrno("open", relative, err);
  }
}

}  // namespace

Result<int> OpenBeneath(int dirfd, std::string_view relative, int flags, unsigned mode, BeneathStrategy strategy) {
  if (HasNul(relative)) return NulPathError("open", relative);
  if (strategy == BeneathStrategy::kAuto && !g_openat2_missing.load(std::memory_order_relaxed)) {
    int fd = OpenAt2(dirfd, relative, flags, mode);
    if (fd >= 0) return fd;
    int err = errno;
    if (err == EXDEV) return Escapes(relative);
    if (err != ENOSYS) return PathErrorFromErrno("open", relative, err);
    g_openat2_missing.store(true, std::memory_order_relaxed);
  }
  return WalkBeneath(dirfd, relative, flags, mode);
}

}  // namespace internal
}  // namespace strev::pathing
