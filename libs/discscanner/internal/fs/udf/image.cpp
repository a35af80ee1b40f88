#include "discscanner/internal/fs/udf/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace strev::discscanner::fs::udf {

namespace {

Error SysError(std::string_view op, const std::string& path, int code) {
  return Errorf("{} {}: {}", op, path, std::strerror(code));
}

}  // namespace

ImageFile::~ImageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<ImageFile>> ImageFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return SysError("stat", path, code);
  }
  return std::shared_ptr<ImageFile>(new ImageFile(fd, path, static_cast<int64_t>(st.st_size)));
}

Result<size_t> ImageFile::ReadSomeAt(uint8_t* buffer, size_t size, uint64_t offset) const {
  if (fd_ < 0) return SysError("read", path_, EBADF);
  const uint64_t image = static_cast<uint64_t>(size_);
  if (offset >= image || size == 0) return size_t{0};
  if (size > image - offset) size = static_cast<size_t>(image - offset);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0) return done;
      return SysError("read", path_, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Result<util::Bytes> ImageFile::ReadAt(uint64_t offset, uint64_t length) const {
  const uint64_t image = static_cast<uint64_t>(size_);
  if (length == 0) return util::Bytes{};
  if (offset >= image) return ErrEOF;
  if (length > image - offset) return ErrUnexpectedEOF;
  util::Bytes data(static_cast<size_t>(length));
  auto n = TRY(ReadSomeAt(data.data(), data.size(), offset));
  if (n == 0) return ErrEOF;
  if (n < data.size()) return ErrUnexpectedEOF;
  return data;
}

Result<void> ImageFile::Close() {
  if (fd_ < 0) return Ok();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return SysError("close", path_, errno);
  return Ok();
}

}  // namespace strev::discscanner::fs::udf
