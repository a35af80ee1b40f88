#include "configstore/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/sentinels.h"
#include "base/strings.h"

namespace strev::configstore {

Result<FileRead> readFileLimited(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Wrapf(ErrNotFound, "open {}", path);
    return Errorf("open {}: {}", path, std::strerror(errno));
  }
  FileRead out;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return Errorf("read {}: {}", path, std::strerror(err));
    }
    if (n == 0) break;
    out.size += static_cast<uint64_t>(n);
    if (out.size > limit) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > out.size) out.size = st.st_size;
      ::close(fd);
      return out;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  out.data = std::move(data);
  return out;
}

std::string fileExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return ToLower(base.substr(dot));
}

}  // namespace strev::configstore
