// Exclusive locks between processes, held on lock files.
//
// A lock is an exclusive lock on the first byte of its lock file, owned by one open of that
// file: it excludes every other open of the file, in other processes and in this one alike
// (an in-process mutex, where one is needed, is the caller's business). Closing the lock, or
// the end of its process, releases it, so a crashed process leaves no stale lock behind. Lock
// files are created with permission 0600 and never deleted.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace strev::filelock {

// An open lock file that holds its lock until it is closed or destroyed.
class Lock {
 public:
  Lock() = default;
  Lock(Lock&& other) noexcept;
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Releases the lock by closing the file; a second call does nothing.
  Result<void> Close();

 private:
  friend Result<Lock> Acquire(std::string_view);
  friend Result<Lock> AcquireBlocking(const Context&, std::string_view);
  Lock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

// Takes the lock or fails at once when another open holds it. Failures: "open process lock: %w"
// when the file cannot be opened or created; "another process owns the lock: lock process
// file: %w" when the lock cannot be taken.
Result<Lock> Acquire(std::string_view path);

// Takes the lock, waiting while another open holds it. The wait ends with the context
// ("another process owns the lock: lock process file: %w" around the context's error).
Result<Lock> AcquireBlocking(const Context& ctx, std::string_view path);

// Tries the same lock (byte 0, owned by the open file description) on a file the caller
// already has open and keeps owning: true when it was taken, false without error when
// another open holds it. The lock lasts until that open is closed. Other failures:
// "lock <errno text>".
Result<bool> TryLockOpenFile(int fd);

}  // namespace strev::filelock
