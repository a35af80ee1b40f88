#include "logging/internal/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error.h"

namespace strev::logging::internal {
namespace {

Error SystemError(std::string_view op, const std::filesystem::path& path) {
  return Errorf("{} {}: {}", op, path.string(), std::strerror(errno));
}

std::filesystem::path Rotated(const std::filesystem::path& path, int n) {
  return std::filesystem::path(path.string() + "." + std::to_string(n));
}

}  // namespace

int64_t MaxBytesPerFile(int64_t max_total_size_mb, int64_t max_files) {
  if (max_total_size_mb <= 0 || max_files <= 0) return 0;
  return std::max<int64_t>(1, max_total_size_mb * 1048576 / max_files);
}

RotatingWriter::RotatingWriter(std::filesystem::path path, int64_t max_bytes, int max_files)
    : path_(std::move(path)), max_bytes_(max_bytes), max_files_(max_files) {}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<RotatingWriter>> RotatingWriter::Open(std::filesystem::path path, int64_t max_bytes,
                                                             int max_files) {
  if (max_bytes <= 0) return Error::New("logging: max bytes per file must be greater than zero");
  if (max_files <= 0) return Error::New("logging: max files must be greater than zero");
  std::shared_ptr<RotatingWriter> writer(new RotatingWriter(std::move(path), max_bytes, max_files));
  std::lock_guard lock(writer->mu_);
  TRY(writer->OpenFile());
  return writer;
}

Result<void> RotatingWriter::OpenFile() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Wrap(SystemError("open", path_), "logging: open log file");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Error err = SystemError("stat", path_);
    ::close(fd);
    return Wrap(err, "logging: stat log file");
  }
  fd_ = fd;
  size_ = st.st_size;
  return Ok();
}

Result<void> RotatingWriter::Rotate() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  if (max_files_ == 1) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return Wrap(SystemError("open", path_), "logging: truncate log file");
    fd_ = fd;
    return Ok();
  }
  // Failures to remove or rename are ignored: logging goes on in a fresh file either way.
  for (int i = max_files_ - 1; i >= 1; --i) {
    if (i == max_files_ - 1) std::remove(Rotated(path_, max_files_).c_str());
    std::rename(Rotated(path_, i).c_str(), Rotated(path_, i + 1).c_str());
  }
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) std::rename(path_.c_str(), Rotated(path_, 1).c_str());
  return OpenFile();
}

Result<void> RotatingWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) TRY(OpenFile());
  // An empty file is never rotated: that would push the oldest copy out for nothing when a
  // single line is larger than a file may hold. Such a line is written whole.
  if (size_ > 0 && size_ + static_cast<int64_t>(data.size()) > max_bytes_) TRY(Rotate());
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Wrap(SystemError("write", path_), "logging: write log file");
    }
    size_ += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Result<void> RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return Ok();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Wrap(SystemError("close", path_), "logging: close log file");
  return Ok();
}

}  // namespace strev::logging::internal
