#include "pathing/file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "pathing/oserror.h"

namespace strev::pathing {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> File::WriteAll(std::string_view data) {
  if (fd_ < 0) return PathErrorFromErrno("write", name_, EBADF);
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathErrorFromErrno("write", name_, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Result<std::string> File::ReadAtMost(size_t limit) {
  if (fd_ < 0) return PathErrorFromErrno("read", name_, EBADF);
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd_, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathErrorFromErrno("read", name_, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> File::Close() {
  if (fd_ < 0) return Ok();
  int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close even when it reports EINTR; never retry.
  if (::close(fd) != 0 && errno != EINTR) return PathErrorFromErrno("close", name_, errno);
  return Ok();
}

}  // namespace strev::pathing
