#include "filesystem/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "pathing/file.h"
#include "pathing/oserror.h"

namespace strev::filesystem {

namespace {

constexpr size_t kCopyBlock = 1 << 20;

Result<void> copyContent(const pathing::File& from, pathing::File& to) {
  std::string buffer(kCopyBlock, '\0');
  while (true) {
    const ssize_t n = ::read(from.fd(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathing::PathErrorFromErrno("read", from.name(), errno);
    }
    if (n == 0) return Ok();
    TRY(to.WriteAll(std::string_view(buffer.data(), static_cast<size_t>(n))));
  }
}

}  // namespace

Result<void> CopyFile(const std::string& source, const std::string& destination) {
  const int in_fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) return Wrap(pathing::PathErrorFromErrno("open", source, errno), "filesystem: open source file");
  pathing::File in(in_fd, source);
  const int out_fd = ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out_fd < 0) {
    return Wrap(pathing::PathErrorFromErrno("open", destination, errno), "filesystem: create destination file");
  }
  pathing::File out(out_fd, destination);
  if (auto copied = copyContent(in, out); !copied) return Wrap(copied.error(), "filesystem: copy content");
  struct stat st {};
  if (::fstat(in.fd(), &st) == 0) (void)::fchmod(out.fd(), st.st_mode & 07777);
  // Close failures are not reported: the content was written and the copy is complete as
  // far as the caller can check it.
  (void)out.Close();
  (void)in.Close();
  return Ok();
}

}  // namespace strev::filesystem
