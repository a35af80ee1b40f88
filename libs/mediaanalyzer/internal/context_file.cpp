#include "mediaanalyzer/internal/context_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strev::mediaanalyzer {

Error FileSystemError(std::string_view op, const std::string& path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

Result<std::unique_ptr<ContextFile>> ContextFile::Open(const Context& ctx, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileSystemError("open", path, errno);
  return std::unique_ptr<ContextFile>(new ContextFile(fd, path, ctx));
}

ContextFile::~ContextFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<size_t> ContextFile::ReadAt(int64_t offset, std::span<uint8_t> out) {
  if (const auto err = ctx_.Err()) return *err;
  if (fd_ < 0) return FileSystemError("read", path_, EBADF);
  if (offset < 0) return FileSystemError("read", path_, EINVAL);
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileSystemError("read", path_, errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<size_t> ContextFile::Read(std::span<uint8_t> out) {
  auto got = ReadAt(position_, out);
  if (got) position_ += static_cast<int64_t>(*got);
  return got;
}

Result<int64_t> ContextFile::Seek(int64_t offset, int whence) {
  if (fd_ < 0) return FileSystemError("seek", path_, EBADF);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  if (whence == SEEK_END) {
    auto size = Size();
    if (!size) return size.error();
    base = *size;
  }
  if (base + offset < 0) return FileSystemError("seek", path_, EINVAL);
  position_ = base + offset;
  return position_;
}

Result<int64_t> ContextFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return FileSystemError("stat", path_, fd_ < 0 ? EBADF : errno);
  return static_cast<int64_t>(st.st_size);
}

Result<void> ContextFile::Close() {
  if (fd_ < 0) return FileSystemError("close", path_, EINVAL);
  const int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return FileSystemError("close", path_, errno);
  return Ok();
}

}  // namespace strev::mediaanalyzer
