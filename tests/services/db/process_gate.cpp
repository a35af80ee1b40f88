#include "process_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

namespace strev::db::testing {

ProcessGate::ProcessGate(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("process gate: cannot close " + path_);
}

ProcessGate::~ProcessGate() {
  if (fd_ >= 0) ::close(fd_);
}

void ProcessGate::Open() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ProcessGate::WaitOpen(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_SH) != 0) throw std::runtime_error("process gate: cannot wait on " + path);
  ::close(fd);
}

}  // namespace strev::db::testing
