// The file-backed source of the Matroska scan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"
#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

Result<std::unique_ptr<MatroskaFileSource>> MatroskaFileSource::Open(const std::string& path, Context ctx) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errorf("matroska source: open {}: {}", Quote(path), std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Errorf("matroska source: stat {}: {}", Quote(path), std::strerror(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Errorf("matroska source: open {}: not a regular file", Quote(path));
  }
  return std::unique_ptr<MatroskaFileSource>(new MatroskaFileSource(fd, st.st_size, path, std::move(ctx)));
}

MatroskaFileSource::~MatroskaFileSource() { ::close(fd_); }

Result<size_t> MatroskaFileSource::ReadAt(int64_t offset, std::span<uint8_t> out) {
  if (const auto err = ctx_.Err()) return Wrap(*err, "matroska source: read");
  if (offset < 0) return size_t{0};
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset) +
                                                                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("matroska source: read {}: {}", Quote(path_), std::strerror(errno));
    if (n == 0) break;  // the end of the file
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace strev::mediaanalyzer
