#include "filelock/filelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace strev::filelock {
namespace {

// A sleep between attempts while the lock is held elsewhere: short at first, so a claim that
// is released quickly is taken quickly, then bounded so a long wait costs little.
constexpr Duration kFirstRetry = std::chrono::milliseconds(1);
constexpr Duration kMaxRetry = std::chrono::milliseconds(50);

Error SystemError(std::string_view op, std::string_view path, int err) {
  return Errorf("{} {}: {}", op, path, std::strerror(err));
}

Error LockFailure(Error cause) {
  return Wrap(Wrap(std::move(cause), "lock process file"), "another process owns the lock");
}

// Exclusive lock on byte 0, owned by the open file description (not the process), so two
// opens in one process exclude each other as two processes do.
int TryLockFirstByte(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

bool HeldElsewhere(int err) { return err == EAGAIN || err == EACCES; }

Result<int> OpenLockFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Wrap(SystemError("open", path, errno), "open process lock");
  return fd;
}

}  // namespace

Lock::Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

Lock::~Lock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Lock::Close() {
  if (fd_ < 0) return Ok();
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return SystemError("close", path_, errno);
  return Ok();
}

Result<Lock> Acquire(std::string_view path) {
  std::string p(path);
  int fd = TRY(OpenLockFile(p));
  if (int err = TryLockFirstByte(fd); err != 0) {
    ::close(fd);
    return LockFailure(SystemError("lock", p, err));
  }
  return Lock(fd, std::move(p));
}

Result<bool> TryLockOpenFile(int fd) {
  int err = TryLockFirstByte(fd);
  if (err == 0) return true;
  if (HeldElsewhere(err)) return false;
  return Errorf("lock: {}", std::strerror(err));
}

Result<Lock> AcquireBlocking(const Context& ctx, std::string_view path) {
  std::string p(path);
  int fd = TRY(OpenLockFile(p));
  Duration pause = kFirstRetry;
  for (;;) {
    int err = TryLockFirstByte(fd);
    if (err == 0) return Lock(fd, std::move(p));
    if (!HeldElsewhere(err)) {
      ::close(fd);
      return LockFailure(SystemError("lock", p, err));
    }
    if (auto waited = ctx.Sleep(pause); !waited) {
      ::close(fd);
      return LockFailure(waited.error());
    }
    pause = std::min(pause * 2, kMaxRetry);
  }
}

}  // namespace strev::filelock
