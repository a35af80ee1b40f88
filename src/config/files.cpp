#include "config/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/sentinels.h"
#include "base/strings.h"

namespace strev::config {

namespace {

Error Errno(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

Result<void> WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace

Result<void> MakeDirs(const std::string& dir, mode_t mode) {
  if (dir.empty() || dir == "." || dir == "/") return Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Errorf("mkdir {}: not a directory", dir);
  }
  TRY(MakeDirs(DirOf(dir), mode));
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return Errno("mkdir", dir, errno);
  return Ok();
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  const std::string dir = DirOf(path);
  std::string tmpl = path + ".tmp-XXXXXX";
  Fd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) return Errno("create temporary file for", path, errno);
  const std::string tmp = tmpl;
  auto fail = [&](Error err) -> Result<void> {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(Errno("chmod", tmp, errno));
  if (auto written = WriteAll(fd.get(), data, tmp); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(Errno("sync", tmp, errno));
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Errno("close", tmp, err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return Errno("rename", tmp, err);
  }
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() < 0) return Errno("open directory", dir, errno);
  if (::fsync(dirfd.get()) != 0) return Errno("sync directory", dir, errno);
  return Ok();
}

Result<BoundedRead> ReadFileBounded(const std::string& path, size_t limit) {
  // Opened without blocking: a FIFO would otherwise wait for a writer at the open, and a
  // device or FIFO could then feed the read for ever. Only regular files are read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return ErrNotFound;
    return Errno("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Errno("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Errorf("read {}: not a regular file", path);
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Errno("fcntl", path, errno);
  }
  BoundedRead out;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno("read", path, errno);
    }
    if (n == 0) break;
    out.size += static_cast<uint64_t>(n);
    if (out.size > limit) {
      // Too large: the rest is not read; the size reported is at least what was seen.
      struct stat st {};
      if (::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > out.size) {
        out.size = static_cast<uint64_t>(st.st_size);
      }
      return out;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  out.data = std::move(data);
  return out;
}

std::string IndentJSON(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  bool in_string = false;
  auto newline = [&](int level) {
    out.push_back('\n');
    out.append(static_cast<size_t>(level) * 2, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < compact.size()) {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[': {
        out.push_back(c);
        const char close = c == '{' ? '}' : ']';
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out.push_back(close);
          ++i;
        } else {
          newline(++depth);
        }
        break;
      }
      case '}':
      case ']':
        newline(--depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(depth);
        break;
      case ':': out.append(": "); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string FileExtension(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return ToLower(base.substr(dot));
}

}  // namespace strev::config
