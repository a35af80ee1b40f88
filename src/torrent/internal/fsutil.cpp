#include "torrent/internal/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "pathing/filepath.h"
#include "pathing/oserror.h"

namespace strev::torrent::fsx {

namespace {

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.mode = st.st_mode;
  return info;
}

}  // namespace

Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return pathing::PathErrorFromErrno("stat", path, errno);
  return infoOf(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return pathing::PathErrorFromErrno("lstat", path, errno);
  return infoOf(st);
}

Result<std::string> ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pathing::PathErrorFromErrno("open", path, errno);
  pathing::File file(fd, path);
  std::string out;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathing::PathErrorFromErrno("read", path, errno);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  TRY(file.Close());
  return out;
}

Result<pathing::File> CreateTemp(const std::string& dir, std::string_view prefix, std::string_view suffix) {
  std::string name = pathing::filepath::Join({dir, std::string(prefix) + "XXXXXX" + std::string(suffix)});
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) return pathing::PathErrorFromErrno("open", name, errno);
  return pathing::File(fd, name);
}

Result<std::string> MakeTempDir(const std::string& dir, std::string_view prefix) {
  std::string name = pathing::filepath::Join({dir, std::string(prefix) + "XXXXXX"});
  if (::mkdtemp(name.data()) == nullptr) return pathing::PathErrorFromErrno("mkdir", name, errno);
  return name;
}

Result<void> Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return pathing::PathErrorFromErrno("rename", from + " " + to, errno);
  return Ok();
}

Result<void> Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return pathing::PathErrorFromErrno("remove", path, errno);
  return Ok();
}

Result<void> RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return pathing::PathErrorFromErrno("remove", path, ec.value());
  return Ok();
}

Result<void> Link(const std::string& existing, const std::string& link) {
  if (::link(existing.c_str(), link.c_str()) != 0) {
    return pathing::PathErrorFromErrno("link", existing + " " + link, errno);
  }
  return Ok();
}

Result<std::vector<std::string>> ReadDirNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return pathing::PathErrorFromErrno("open", path, errno);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return pathing::PathErrorFromErrno("readdirent", path, err);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsNotExist(const Error& err) { return err.Is(pathing::ErrNotExist); }

}  // namespace strev::torrent::fsx
