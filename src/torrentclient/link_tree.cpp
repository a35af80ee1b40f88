#include "torrentclient/link_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "base/sentinels.h"
#include "pathing/dirs.h"
#include "pathing/file.h"
#include "pathing/filepath.h"
#include "pathing/oserror.h"
#include "pathing/pathing.h"

namespace strev::torrentclient {

namespace fp = pathing::filepath;

namespace {

// Ends a walk early without an error of its own.
const Error kStopWalk = Error::Sentinel("stop walk");

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return pathing::PathErrorFromErrno("open", dir, errno);
  std::vector<std::string> names;
  errno = 0;
  while (auto* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return pathing::PathErrorFromErrno("readdirent", dir, err);
  std::sort(names.begin(), names.end());
  return names;
}

Result<void> WalkFrom(const std::string& path, const struct stat& info, const WalkFunc& visit) {
  TRY(visit(path, &info, std::nullopt));
  if (!S_ISDIR(info.st_mode)) return {};
  auto names = ReadDirNames(path);
  if (!names) return visit(path, &info, names.error());
  for (const auto& name : *names) {
    auto child = fp::Join({path, name});
    struct stat st {};
    if (::lstat(child.c_str(), &st) != 0) {
      TRY(visit(child, nullptr, pathing::PathErrorFromErrno("lstat", child, errno)));
      continue;
    }
    TRY(WalkFrom(child, st, visit));
  }
  return {};
}

Result<struct stat> Stat(const std::string& path, bool follow) {
  struct stat st {};
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return pathing::PathErrorFromErrno(follow ? "stat" : "lstat", path, errno);
  return st;
}

Result<void> HardLink(const std::string& source, const std::string& destination) {
  if (::link(source.c_str(), destination.c_str()) != 0) return pathing::PathErrorFromErrno("link", destination, errno);
  return {};
}

struct DirectoryWords {
  const char* root;
  const char* walk;
  const char* relative;
  const char* escapes;
  const char* subdir;
  const char* inspect;
  const char* link;
  const char* stat;
  const char* tree;
};
constexpr DirectoryWords kHardlinkWords{"create hardlink destination root", "walk hardlink source",
                                        "relative hardlink path",           "link target escapes destination",
                                        "create hardlink subdirectory",     "inspect hardlink source entry",
                                        "create hardlink for directory entry", "stat hardlink target",
                                        "walk hardlink source tree"};
constexpr DirectoryWords kReflinkWords{"create reflink destination root", "walk reflink source",
                                       "relative reflink path",           "reflink target escapes destination",
                                       "create reflink subdirectory",     "inspect reflink source entry",
                                       "create reflink for directory entry", "stat reflink target",
                                       "walk reflink source tree"};

using FileOp = std::function<Result<void>(const std::string&, const std::string&)>;

Result<void> LinkDirectory(const Context& ctx, const std::string& source_dir, const std::string& destination_dir,
                           const DirectoryWords& w, const FileOp& op) {
  if (auto made = pathing::MkdirAll(destination_dir, 0700); !made) return Wrap(made.error(), w.root);
  auto root_info = Stat(source_dir, true);
  if (!root_info) return Wrap(Wrap(root_info.error(), w.walk), w.tree);
  auto walked = WalkFrom(source_dir, *root_info, [&](const std::string& path, const struct stat* info,
                                                     const std::optional<Error>& err) -> Result<void> {
    if (err) return Wrap(*err, w.walk);
    if (ctx.Done()) return ContextCanceledError(ctx);
    auto rel = fp::Rel(source_dir, path);
    if (!rel) return Wrap(rel.error(), w.relative);
    auto target = fp::Join({destination_dir, *rel});
    if (!pathing::IsWithinRoot(destination_dir, target)) return Wrap(ErrInvalidInput, w.escapes);
    if (S_ISDIR(info->st_mode)) {
      if (auto made = pathing::MkdirAll(target, 0700); !made) return Wrap(made.error(), w.subdir);
      return {};
    }
    if (!S_ISREG(info->st_mode)) return {};
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) return {};
    if (errno != ENOENT) return Wrap(pathing::PathErrorFromErrno("lstat", target, errno), w.stat);
    if (auto linked = op(path, target); !linked) return Wrap(linked.error(), w.link);
    return {};
  });
  if (!walked) return Wrap(walked.error(), w.tree);
  return {};
}

Result<bool> ExistingSymlinkMatchesSource(const std::string& source, const std::string& destination,
                                          const struct stat& destination_info) {
  if (!S_ISLNK(destination_info.st_mode)) return false;
  std::vector<char> buf(PATH_MAX + 1);
  auto n = ::readlink(destination.c_str(), buf.data(), buf.size());
  if (n < 0) return Wrap(pathing::PathErrorFromErrno("readlink", destination, errno), "read existing symlink destination");
  std::string target(buf.data(), static_cast<size_t>(n));
  if (!fp::IsAbs(target)) target = fp::Join({fp::Dir(destination), target});
  auto src = AbsLocalPath("linking source", source);
  if (!src) return src.error();
  auto tgt = AbsLocalPath("existing symlink target", target);
  if (!tgt) return tgt.error();
  return pathing::SamePath(*src, *tgt);
}

Result<bool> ExistingLinkedFileMatchesSource(const std::string& source, const std::string& destination,
                                             const struct stat& source_info, const struct stat& destination_info,
                                             std::string_view mode) {
  if (!S_ISREG(source_info.st_mode) || !S_ISREG(destination_info.st_mode)) return false;
  if (mode == "hardlink") {
    return source_info.st_dev == destination_info.st_dev && source_info.st_ino == destination_info.st_ino;
  }
  if (source_info.st_size != destination_info.st_size) return false;
  return RegularFilesEqual(source, destination);
}

}  // namespace

Result<void> WalkTree(const std::string& root, const WalkFunc& visit) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return visit(root, nullptr, pathing::PathErrorFromErrno("lstat", root, errno));
  return WalkFrom(root, st, visit);
}

Error ContextCanceledError(const Context& ctx) { return Wrap(ctx.Err().value_or(ErrCanceled), "context canceled"); }

Result<bool> PathExists(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Wrap(pathing::PathErrorFromErrno("lstat", path, errno), "stat path");
}

Result<std::string> AbsLocalPath(std::string_view label, std::string_view path) {
  auto abs = fp::Abs(path);
  if (!abs) return Wrap(abs.error(), std::string(label) + " absolute path");
  return abs;
}

Result<bool> StreamsEqual(const ChunkReader& first, const ChunkReader& second) {
  constexpr size_t kBuffer = 32 * 1024;
  std::vector<char> a(kBuffer), b(kBuffer);
  // Fills the buffer up to its size or the end of the data.
  auto fill = [](const ChunkReader& read, std::vector<char>& buf) -> Result<size_t> {
    size_t have = 0;
    while (have < buf.size()) {
      auto n = read(buf.data() + have, buf.size() - have);
      if (!n) return n.error();
      if (*n == 0) break;
      have += *n;
    }
    return have;
  };
  for (;;) {
    auto na = fill(first, a);
    if (!na) return Wrap(na.error(), "read source file for existing link validation");
    auto nb = fill(second, b);
    if (!nb) return Wrap(nb.error(), "read destination file for existing link validation");
    if (*na != *nb || std::memcmp(a.data(), b.data(), *na) != 0) return false;
    if (*na < kBuffer) return true;  // both ended in this pass
  }
}

Result<bool> RegularFilesEqual(const std::string& first, const std::string& second) {
  int fa = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return Wrap(pathing::PathErrorFromErrno("open", first, errno), "open source file for existing link validation");
  pathing::File a(fa, first);
  int fb = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    return Wrap(pathing::PathErrorFromErrno("open", second, errno), "open destination file for existing link validation");
  }
  pathing::File b(fb, second);
  auto reader = [](const pathing::File& f) {
    return [&f](char* buf, size_t n) -> Result<size_t> {
      for (;;) {
        auto got = ::read(f.fd(), buf, n);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno != EINTR) return pathing::PathErrorFromErrno("read", f.name(), errno);
      }
    };
  };
  return StreamsEqual(reader(a), reader(b));
}

Result<bool> ExistingLinkedDirectoryMatchesSource(const std::string& source_dir, const std::string& destination_dir,
                                                  std::string_view mode) {
  bool matched = true;
  auto src_root = Stat(source_dir, false);
  if (!src_root) return Wrap(Wrap(src_root.error(), "walk existing link source"), "walk existing link source tree");
  auto first = WalkFrom(source_dir, *src_root, [&](const std::string& path, const struct stat* info,
                                                   const std::optional<Error>& err) -> Result<void> {
    if (err) return Wrap(*err, "walk existing link source");
    auto rel = fp::Rel(source_dir, path);
    if (!rel) return Wrap(rel.error(), "relative existing link source path");
    auto counterpart = fp::Join({destination_dir, *rel});
    if (!pathing::IsWithinRoot(destination_dir, counterpart)) {
      return Wrap(ErrInvalidInput, "existing link destination escapes target");
    }
    struct stat dst {};
    if (::lstat(counterpart.c_str(), &dst) != 0) {
      if (errno == ENOENT) {
        matched = false;
        return kStopWalk;
      }
      return Wrap(pathing::PathErrorFromErrno("lstat", counterpart, errno), "stat existing link destination entry");
    }
    if (S_ISDIR(info->st_mode)) {
      if (!S_ISDIR(dst.st_mode)) {
        matched = false;
        return kStopWalk;
      }
      return {};
    }
    auto src = Stat(path, false);
    if (!src) return Wrap(src.error(), "inspect existing link source entry");
    if (!S_ISREG(src->st_mode)) return {};
    auto same = ExistingLinkedFileMatchesSource(path, counterpart, *src, dst, mode);
    if (!same) return same.error();
    if (!*same) {
      matched = false;
      return kStopWalk;
    }
    return {};
  });
  if (!first && !first.error().SameAs(kStopWalk)) return Wrap(first.error(), "walk existing link source tree");
  if (!matched) return false;

  auto dst_root = Stat(destination_dir, false);
  if (!dst_root) {
    return Wrap(Wrap(dst_root.error(), "walk existing link destination"), "walk existing link destination tree");
  }
  auto second = WalkFrom(destination_dir, *dst_root, [&](const std::string& path, const struct stat*,
                                                         const std::optional<Error>& err) -> Result<void> {
    if (err) return Wrap(*err, "walk existing link destination");
    auto rel = fp::Rel(destination_dir, path);
    if (!rel) return Wrap(rel.error(), "relative existing link destination path");
    auto counterpart = fp::Join({source_dir, *rel});
    if (!pathing::IsWithinRoot(source_dir, counterpart)) return Wrap(ErrInvalidInput, "existing link source escapes root");
    struct stat st {};
    if (::lstat(counterpart.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        matched = false;
        return kStopWalk;
      }
      return Wrap(pathing::PathErrorFromErrno("lstat", counterpart, errno), "stat existing link source entry");
    }
    return {};
  });
  if (!second && !second.error().SameAs(kStopWalk)) return Wrap(second.error(), "walk existing link destination tree");
  return matched;
}

Result<bool> ExistingLinkDestinationMatchesSource(const std::string& source, const std::string& destination,
                                                  const struct stat& source_info,
                                                  const struct stat& destination_info, std::string_view mode) {
  if (mode == "symlink") return ExistingSymlinkMatchesSource(source, destination, destination_info);
  if (S_ISLNK(destination_info.st_mode)) return false;
  bool src_dir = S_ISDIR(source_info.st_mode), dst_dir = S_ISDIR(destination_info.st_mode);
  if (src_dir != dst_dir) return false;
  if (src_dir) return ExistingLinkedDirectoryMatchesSource(source, destination, mode);
  return ExistingLinkedFileMatchesSource(source, destination, source_info, destination_info, mode);
}

Result<void> HardlinkDirectory(const Context& ctx, const std::string& source_dir, const std::string& destination_dir) {
  return LinkDirectory(ctx, source_dir, destination_dir, kHardlinkWords, HardLink);
}

Result<void> ReflinkDirectory(const Context& ctx, const std::string& source_dir, const std::string& destination_dir,
                              const ReflinkFunc& reflink) {
  return LinkDirectory(ctx, source_dir, destination_dir, kReflinkWords, reflink);
}

Result<void> CreateLinkTree(const Context& ctx, const std::string& source, const std::string& destination,
                            std::string_view mode, const ReflinkFunc& reflink) {
  if (ctx.Done()) return ContextCanceledError(ctx);
  auto src = Stat(source, true);
  if (!src) {
    if (src.error().Is(pathing::ErrNotExist)) return ErrNotFound;
    return Wrap(src.error(), "stat link source");
  }
  struct stat dst {};
  if (::lstat(destination.c_str(), &dst) == 0) {
    auto same = ExistingLinkDestinationMatchesSource(source, destination, *src, dst, mode);
    if (!same) return same.error();
    if (*same) return {};
    return Wrap(ErrInvalidInput, "existing link destination does not match source");
  }
  if (errno != ENOENT) return Wrap(pathing::PathErrorFromErrno("lstat", destination, errno), "stat link destination");
  if (auto made = pathing::MkdirAll(fp::Dir(destination), 0700); !made) {
    return Wrap(made.error(), "create link destination directory");
  }
  bool dir = S_ISDIR(src->st_mode);
  if (mode == "symlink") {
    if (::symlink(source.c_str(), destination.c_str()) != 0) {
      return Wrap(pathing::PathErrorFromErrno("symlink", destination, errno), "create symlink");
    }
    return {};
  }
  if (mode == "reflink") {
    if (dir) return ReflinkDirectory(ctx, source, destination, reflink);
    if (auto cloned = reflink(source, destination); !cloned) return Wrap(cloned.error(), "create reflink");
    return {};
  }
  if (dir) return HardlinkDirectory(ctx, source, destination);
  if (auto linked = HardLink(source, destination); !linked) return Wrap(linked.error(), "create hardlink");
  return {};
}

}  // namespace strev::torrentclient
