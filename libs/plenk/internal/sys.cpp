#include "plenk/internal/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace strev::plenk {

Error PathError(std::string_view op, std::string_view path, int code) {
  std::string message = std::string(op) + " " + std::string(path) + ": " + std::strerror(code);
  return Error::Typed(SysErrno{code}, std::move(message));
}

bool IsNotExist(const Error& err) {
  const SysErrno* e = err.As<SysErrno>();
  return e != nullptr && (e->code == ENOENT || e->code == ENOTDIR);
}

Result<struct stat> Stat(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return PathError("stat", path, errno);
  return st;
}

Result<struct stat> Lstat(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return PathError("lstat", path, errno);
  return st;
}

Result<std::string> Readlink(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return PathError("readlink", path, errno);
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

Result<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  if (!resolved) return PathError("realpath", path, errno);
  return std::string(resolved.get());
}

Result<std::vector<std::string>> ReadDirNames(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return PathError("open", path, errno);
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return PathError("readdirent", path, err);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." elements of a relative path, which must stay
  size_t i = 0;
  while (i < path.size()) {
    const size_t j = std::min(path.find('/', i), path.size());
    const std::string_view element = path.substr(i, j - i);
    i = j + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(element);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  return CleanPath(std::string(a) + "/" + std::string(b));
}

std::string BaseName(std::string_view path) {
  const std::string clean = CleanPath(path);
  if (clean == "/") return "/";
  const size_t slash = clean.rfind('/');
  return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

std::string DirName(std::string_view path) {
  const std::string clean = CleanPath(path);
  const size_t slash = clean.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return clean.substr(0, slash);
}

Result<std::string> RelPath(std::string_view base, std::string_view target) {
  const std::string b = CleanPath(base);
  const std::string t = CleanPath(target);
  if (b == t) return std::string(".");
  if (b == ".") {
    if (t.front() != '/' && t.rfind("..", 0) != 0) return t;
  } else {
    const std::string prefix = b == "/" ? b : b + "/";
    if (t.size() > prefix.size() && t.compare(0, prefix.size(), prefix) == 0) return t.substr(prefix.size());
  }
  return Errorf("Rel: can't make {} relative to {}", t, b);
}

Result<void> ReadOnlyFile::Open(const std::string& path) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  fd_ = fd;
  return Ok();
}

void ReadOnlyFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t ReadOnlyFile::ReadAt(char* buffer, int64_t size, int64_t offset) const {
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, buffer + done, static_cast<size_t>(size - done), offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int LogicalProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace strev::plenk
