#include "discscanner/internal/fs/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "discscanner/internal/fs/pattern.h"
#include "discscanner/internal/util/path.h"

namespace strev::discscanner::fs {

namespace {

Error SysError(std::string_view op, std::string_view path, int code) {
  return Errorf("{} {}: {}", op, path, std::strerror(code));
}

// The facts of a path, links followed.
Result<struct stat> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SysError("stat", path, errno);
  return st;
}

Time ModTimeOf(const struct stat& st) { return Time::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

std::string ExtensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

class DiskReader : public util::ReadCloser {
 public:
  DiskReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~DiskReader() override { (void)Close(); }
  Result<size_t> Read(uint8_t* buffer, size_t size) override {
    if (fd_ < 0) return SysError("read", path_, EBADF);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return SysError("read", path_, errno);
    }
  }
  Result<void> Close() override {
    if (fd_ < 0) return Ok();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return SysError("close", path_, errno);
    return Ok();
  }

 private:
  int fd_;
  std::string path_;
};

class diskFileInfo : public FileInfo {
 public:
  diskFileInfo(std::string path, std::string name, const struct stat& st)
      : path_(std::move(path)), name_(std::move(name)), info_(st) {}
  std::string Extension() const override { return ExtensionOf(name_); }
  std::string FullName() const override { return path_; }
  bool IsDirectory() const override { return S_ISDIR(info_.st_mode); }
  int64_t Length() const override { return static_cast<int64_t>(info_.st_size); }
  Time ModTime() const override { return ModTimeOf(info_); }
  std::string Name() const override { return name_; }
  Result<std::unique_ptr<util::ReadCloser>> OpenRead() const override {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SysError("open", path_, errno);
    return std::unique_ptr<util::ReadCloser>(new DiskReader(fd, path_));
  }

 private:
  std::string path_;
  std::string name_;
  struct stat info_;
};

class diskDirectoryInfo : public DirectoryInfo {
 public:
  explicit diskDirectoryInfo(std::string path) : path_(std::move(path)) {}

  bool Exists() const override {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string FullName() const override { return path_; }
  std::string Name() const override { return util::BaseName(path_); }
  // The device and inode, links followed.
  std::string Identity() const override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return "";
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  }

  Result<std::vector<DirectoryInfoPtr>> GetDirectories() override {
    std::vector<DirectoryInfoPtr> dirs;
    TRY(List([&](const std::string& path, const std::string&, const struct stat& st) {
      if (S_ISDIR(st.st_mode)) dirs.push_back(std::make_shared<diskDirectoryInfo>(path));
      return Ok();
    }));
    return dirs;
  }

  Result<std::vector<FileInfoPtr>> GetFiles() override {
    std::vector<FileInfoPtr> files;
    TRY(List([&](const std::string& path, const std::string& name, const struct stat& st) {
      if (!S_ISDIR(st.st_mode)) files.push_back(std::make_shared<diskFileInfo>(path, name, st));
      return Ok();
    }));
    return files;
  }

  Result<std::vector<FileInfoPtr>> GetFilesPattern(std::string_view pattern) override {
    std::vector<FileInfoPtr> files;
    TRY(List([&](const std::string& path, const std::string& name, const struct stat& st) -> Result<void> {
      if (S_ISDIR(st.st_mode)) return Ok();
      const bool match = TRY(MatchPattern(pattern, name));
      if (match) files.push_back(std::make_shared<diskFileInfo>(path, name, st));
      return Ok();
    }));
    return files;
  }

  Result<DirectoryInfoPtr> GetDirectory(std::string_view name) override {
    const std::string path = util::JoinPath(path_, name);
    const struct stat st = TRY(Stat(path));
    if (!S_ISDIR(st.st_mode)) return Errorf("{} is not a directory", name);
    return DirectoryInfoPtr(std::make_shared<diskDirectoryInfo>(path));
  }

  Result<FileInfoPtr> GetFile(std::string_view name) override {
    const std::string path = util::JoinPath(path_, name);
    const struct stat st = TRY(Stat(path));
    if (S_ISDIR(st.st_mode)) return Errorf("{} is a directory, not a file", name);
    return FileInfoPtr(std::make_shared<diskFileInfo>(path, util::BaseName(path), st));
  }

 private:
  // Calls `visit` for every entry in the operating system's order, with the joined path, the
  // name and the entry's facts. Links are followed, so a linked stream file shows the size of
  // what it points at; a dangling link shows its own facts.
  template <class Visit>
  Result<void> List(Visit visit) const {
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) return SysError("open", path_, errno);
    Result<void> outcome = Ok();
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) outcome = SysError("readdirent", path_, errno);
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = util::JoinPath(path_, name);
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) {
        outcome = SysError("lstat", path, errno);
        break;
      }
      if (auto ok = visit(path, name, st); !ok) {
        outcome = ok.error();
        break;
      }
    }
    ::closedir(dir);
    return outcome;
  }

  std::string path_;
};

}  // namespace

Result<DirectoryInfoPtr> DiskFileSystem::GetDirectoryInfo(std::string_view path) {
  const struct stat st = TRY(Stat(std::string(path)));
  if (!S_ISDIR(st.st_mode)) return Errorf("{} is not a directory", path);
  return DirectoryInfoPtr(std::make_shared<diskDirectoryInfo>(std::string(path)));
}

Result<FileInfoPtr> DiskFileSystem::GetFileInfo(std::string_view path) {
  const std::string p(path);
  const struct stat st = TRY(Stat(p));
  return FileInfoPtr(std::make_shared<diskFileInfo>(p, util::BaseName(p), st));
}

std::unique_ptr<DiskFileSystem> NewDiskFileSystem() { return std::make_unique<DiskFileSystem>(); }

}  // namespace strev::discscanner::fs
