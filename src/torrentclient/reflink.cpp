#include "torrentclient/reflink.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

#include "base/strings.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"

namespace strev::torrentclient {

ClonePlan PlanClone(int64_t length, int64_t cluster_size) {
  ClonePlan plan;
  if (length <= 0 || cluster_size <= 0) return plan;
  int64_t aligned = length - length % cluster_size;
  for (int64_t offset = 0; offset < aligned; offset += kReflinkChunk) {
    plan.chunks.push_back({offset, std::min(kReflinkChunk, aligned - offset)});
  }
  plan.tail_offset = aligned;
  plan.tail_length = length - aligned;
  return plan;
}

Result<uint32_t> Uint32Len(std::string_view label, uint64_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) return Errorf("{} length overflows uint32", label);
  return static_cast<uint32_t>(n);
}

Result<uint64_t> UintptrFromNonNegativeInt64(std::string_view label, int64_t n) {
  if (n < 0) return Errorf("{} overflows uintptr", label);
  return static_cast<uint64_t>(n);
}

namespace {

// Pooled 1-MiB buffers for tail copies.
class BufferPool {
 public:
  std::unique_ptr<char[]> Take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::make_unique<char[]>(kSize);
    auto b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void Give(std::unique_ptr<char[]> b) {
    std::lock_guard lock(mu_);
    if (free_.size() < 8) free_.push_back(std::move(b));
  }
  static constexpr size_t kSize = 1 << 20;

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};
BufferPool& TailBuffers() {
  static BufferPool pool;
  return pool;
}

Result<std::string> ResolvePath(std::string_view path) {
  char buf[PATH_MAX];
  std::string p(path);
  if (::realpath(p.c_str(), buf) == nullptr) return pathing::PathErrorFromErrno("realpath", p, errno);
  return std::string(buf);
}

Result<void> DuplicateExtent(int target, int source, int64_t source_offset, int64_t target_offset, int64_t length) {
  file_clone_range range{};
  range.src_fd = source;
  range.src_offset = static_cast<uint64_t>(source_offset);
  range.src_length = static_cast<uint64_t>(length);
  range.dest_offset = static_cast<uint64_t>(target_offset);
  if (::ioctl(target, FICLONERANGE, &range) != 0) {
    return Wrap(pathing::PathErrorFromErrno("clone range", "", errno), "duplicate extents");
  }
  return {};
}

Result<void> CopyFileTail(int source, int destination, int64_t offset, int64_t length) {
  if (::lseek(source, offset, SEEK_SET) < 0) return Wrap(pathing::PathErrorFromErrno("seek", "", errno), "seek source");
  if (::lseek(destination, offset, SEEK_SET) < 0) {
    return Wrap(pathing::PathErrorFromErrno("seek", "", errno), "seek destination");
  }
  auto buffer = TailBuffers().Take();
  Result<void> result;
  int64_t left = length;
  while (left > 0 && result) {
    auto n = ::read(source, buffer.get(), static_cast<size_t>(std::min<int64_t>(left, BufferPool::kSize)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Wrap(pathing::PathErrorFromErrno("read", "", errno), "copy tail");
    } else if (n == 0) {
      result = Wrap(Error::New("unexpected EOF"), "copy tail");
    } else {
      for (ssize_t done = 0; done < n && result;) {
        auto w = ::write(destination, buffer.get() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          result = Wrap(pathing::PathErrorFromErrno("write", "", errno), "copy tail");
        } else {
          done += w;
        }
      }
      left -= n;
    }
  }
  TailBuffers().Give(std::move(buffer));
  return result;
}

bool CloneUnsupported(const Error& err) {
  int e = pathing::ErrnoOf(err);
  return e == EOPNOTSUPP || e == ENOTTY || e == EINVAL || e == ENOSYS || e == ENOTSUP;
}

}  // namespace

Result<void> ReflinkFile(const std::string& source, const std::string& destination) {
  auto resolved = ResolvePath(source);
  if (!resolved) return Wrap(resolved.error(), "resolve source");
  int sfd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC);
  if (sfd < 0) return Wrap(pathing::PathErrorFromErrno("open", *resolved, errno), "open source");
  pathing::File src(sfd, *resolved);
  struct stat st {};
  if (::fstat(sfd, &st) != 0) return Wrap(pathing::PathErrorFromErrno("stat", *resolved, errno), "stat source");
  if (S_ISDIR(st.st_mode)) return Error::New("source is a directory");

  auto parent = ResolvePath(pathing::filepath::Dir(destination));
  if (!parent) return Wrap(parent.error(), "resolve destination parent");
  // The same volume: the device of the source and of the destination's directory.
  struct stat pst {};
  if (::stat(parent->c_str(), &pst) != 0) {
    return Wrap(pathing::PathErrorFromErrno("stat", *parent, errno), "get destination volume");
  }
  if (pst.st_dev != st.st_dev) return ErrSameReFSVolume;
  struct statvfs vfs {};
  if (::fstatvfs(sfd, &vfs) != 0) return Wrap(pathing::PathErrorFromErrno("statfs", *resolved, errno), "get cluster size");
  auto cluster = static_cast<int64_t>(vfs.f_bsize);
  if (cluster <= 0) return Error::New("invalid cluster size");

  int dfd = ::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (dfd < 0) return Wrap(pathing::PathErrorFromErrno("open", destination, errno), "create destination");
  pathing::File dst(dfd, destination);
  auto fail = [&](Error err) -> Result<void> {
    (void)dst.Close();
    ::unlink(destination.c_str());
    return err;
  };
  // open(2) applies the umask; the clone carries the source's bits exactly.
  if (::fchmod(dfd, st.st_mode & 07777) != 0) {
    return fail(Wrap(pathing::PathErrorFromErrno("chmod", destination, errno), "create destination"));
  }
  auto size = UintptrFromNonNegativeInt64("file size", st.st_size);
  if (!size) return fail(Wrap(size.error(), "resize destination"));
  if (::ftruncate(dfd, static_cast<off_t>(*size)) != 0) {
    return fail(Wrap(pathing::PathErrorFromErrno("truncate", destination, errno), "resize destination"));
  }
  auto plan = PlanClone(st.st_size, cluster);
  for (const auto& chunk : plan.chunks) {
    auto cloned = DuplicateExtent(dfd, sfd, chunk.offset, chunk.offset, chunk.length);
    if (!cloned) {
      if (CloneUnsupported(cloned.error())) {
        return fail(Error::Wrapping(
            ErrReflinkNotSupported.message() + ": duplicate extents unsupported for this file or volume",
            {ErrReflinkNotSupported, cloned.error()}));
      }
      return fail(Wrap(cloned.error(), "duplicate extents"));
    }
  }
  if (plan.tail_length > 0) {
    auto copied = CopyFileTail(sfd, dfd, plan.tail_offset, plan.tail_length);
    if (!copied) return fail(Wrap(copied.error(), "copy file tail"));
  }
  (void)dst.Close();
  return {};
}

namespace {
Error NotOnThisPlatform(std::string_view what) {
  return Error::Wrapping(fmt::format("{}: {}: ReFS volumes exist only on Windows", ErrReflinkNotSupported.message(), what),
                         {ErrReflinkNotSupported});
}
}  // namespace

Result<std::string> VolumeRootForPath(std::string_view) { return NotOnThisPlatform("get volume path name"); }
Result<std::string> FilesystemNameForVolume(std::string_view) { return NotOnThisPlatform("get volume information"); }
Result<int64_t> ClusterSizeForVolume(std::string_view) { return NotOnThisPlatform("get cluster size"); }

Result<int64_t> EnsureReFSVolume(std::string_view volume_root) {
  auto name = FilesystemNameForVolume(volume_root);
  if (!name) return name.error();
  if (!EqualFold(*name, "REFS")) {
    return Error::Wrapping(fmt::format("{}: volume {} is {}, not ReFS", ErrSameReFSVolume.message(), volume_root, *name),
                           {ErrSameReFSVolume});
  }
  auto size = ClusterSizeForVolume(volume_root);
  if (!size) return size.error();
  if (*size <= 0) return Error::New("invalid cluster size");
  return *size;
}

}  // namespace strev::torrentclient
