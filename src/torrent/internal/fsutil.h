// The file-system calls of torrent creation, with errors as values. Every failure is a
// pathing path error, so a missing file is recognisable as pathing::ErrNotExist.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pathing/file.h"

namespace strev::torrent::fsx {

struct FileInfo {
  bool isDir = false;
  bool isRegular = false;
  bool isLink = false;
  int64_t size = 0;
  mode_t mode = 0;
};

// Looks the path up following links (Stat) or not (Lstat).
Result<FileInfo> Stat(const std::string& path);
Result<FileInfo> Lstat(const std::string& path);
// The whole file.
Result<std::string> ReadFile(const std::string& path);
// Creates "<dir>/<prefix><random><suffix>" exclusively, readable and writable by the owner.
Result<pathing::File> CreateTemp(const std::string& dir, std::string_view prefix, std::string_view suffix);
// Creates the directory "<dir>/<prefix><random>" with mode 0700.
Result<std::string> MakeTempDir(const std::string& dir, std::string_view prefix);
Result<void> Rename(const std::string& from, const std::string& to);
Result<void> Remove(const std::string& path);
// Removes the path and everything below it; a missing path is no error.
Result<void> RemoveAll(const std::string& path);
Result<void> Link(const std::string& existing, const std::string& link);
// The names in a directory ("." and ".." left out) in ascending byte order.
Result<std::vector<std::string>> ReadDirNames(const std::string& path);

bool IsNotExist(const Error& err);

}  // namespace strev::torrent::fsx
