// The ISO variant: a disc as the UDF volume of an image file, read through the UDF reader.
//
// Directories read by path and every subdirectory listed are kept in a cache for as long as
// the image is mounted. The cache has no lock: reading directories by path and listing them
// belong to the one task that opens the disc; the parallel scan phases only open and size
// files, which the UDF reader serves by positional reads.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "discscanner/internal/fs/fs.h"
#include "discscanner/internal/fs/udf/reader.h"

namespace strev::discscanner::fs {

class ISOFileSystemImpl : public ISOFileSystem, public std::enable_shared_from_this<ISOFileSystemImpl> {
 public:
  // The directory at `path` ("", "/" and "./" are the root; "\" counts as "/").
  Result<DirectoryInfoPtr> GetDirectoryInfo(std::string_view path) override;
  Result<FileInfoPtr> GetFileInfo(std::string_view path) override;
  bool IsISO() const override { return true; }
  // The volume label read at Mount; empty before.
  std::string GetVolumeLabel() const override { return volumeLabel_; }
  // Opens the image's UDF volume: "ISO already mounted" when mounted, "failed to open UDF
  // volume: ..." when the volume cannot be read.
  Result<void> Mount(const std::string& image_path) override;
  // Closes the image and empties the cache; nothing when not mounted. On a close error the file
  // system stays mounted.
  Result<void> Unmount() override;

  // A record for a directory that the UDF reader produced; used by the records themselves.
  DirectoryInfoPtr Cached(const std::string& full_path, std::shared_ptr<udf::Directory> dir);

 private:
  std::string isoPath_;
  std::string volumeLabel_;
  bool mounted_ = false;
  std::unique_ptr<udf::Reader> udfReader_;
  std::map<std::string, std::shared_ptr<udf::Directory>> dirCache_;
};

// An unmounted ISO file system with an empty cache.
std::shared_ptr<ISOFileSystemImpl> NewISOFileSystem();

// The cache key of a path: "./" and one leading "/" dropped, "\" turned into "/", then "/"
// put in front ("" and "/" give "/", "BDMV\STREAM" gives "/BDMV/STREAM").
std::string normalizePath(std::string_view path);

}  // namespace strev::discscanner::fs
