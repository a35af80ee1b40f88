// The folder variant: a disc as a BDMV tree on the local file system. Every operation goes to
// the operating system; name lookups are as case-sensitive as its file names, and listings
// keep the order in which it lists entries.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "discscanner/internal/fs/fs.h"

namespace strev::discscanner::fs {

class DiskFileSystem : public FileSystem {
 public:
  // The directory at `path` (kept as given); "<path> is not a directory" for anything else.
  Result<DirectoryInfoPtr> GetDirectoryInfo(std::string_view path) override;
  Result<FileInfoPtr> GetFileInfo(std::string_view path) override;
  bool IsISO() const override { return false; }
};

std::unique_ptr<DiskFileSystem> NewDiskFileSystem();

}  // namespace strev::discscanner::fs
