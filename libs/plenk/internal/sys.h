// Thin wrappers over the POSIX calls of the torrent library, with errors as values.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::plenk {

// The platform error of a failed call, as "<op> <path>: <description>". The errno value
// stays available through `As<SysErrno>()`.
struct SysErrno {
  int code = 0;
};
Error PathError(std::string_view op, std::string_view path, int code);
// True when the chain holds a platform error for a missing file (ENOENT or ENOTDIR).
bool IsNotExist(const Error& err);

// The end of a file met before the bytes that were asked for.
inline const Error ErrEndOfFile = Error::Sentinel("EOF");

Result<struct stat> Stat(const std::string& path);
Result<struct stat> Lstat(const std::string& path);
Result<std::string> Readlink(const std::string& path);
// The path with every symbolic link resolved.
Result<std::string> RealPath(const std::string& path);
// The names in a directory ("." and ".." left out), in ascending byte order.
Result<std::vector<std::string>> ReadDirNames(const std::string& path);

// The shortest lexical equivalent of a "/"-separated path: repeated separators, "."
// elements and "name/.." pairs removed; "." for an empty result.
std::string CleanPath(std::string_view path);
// The cleaned joint of two paths.
std::string JoinPath(std::string_view a, std::string_view b);
// The last element of a cleaned path ("/" for the root, "." for an empty path).
std::string BaseName(std::string_view path);
// Everything but the last element of a cleaned path.
std::string DirName(std::string_view path);
// `target` relative to `base`, both cleaned and of the same kind (absolute or not);
// "." when equal. Fails when `target` is not reachable from `base` lexically.
Result<std::string> RelPath(std::string_view base, std::string_view target);

// A file opened read-only, closed when the handle goes.
class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { Close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Fails with the platform error of open(2).
  Result<void> Open(const std::string& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  // Reads up to `size` bytes at `offset`, retrying until that many arrived or the file
  // ended: the count read (short only at the end of the file), or -1 with errno set.
  int64_t ReadAt(char* buffer, int64_t size, int64_t offset) const;

 private:
  int fd_ = -1;
};

// The number of logical processors available to this process (at least 1).
int LogicalProcessors();

}  // namespace strev::plenk
