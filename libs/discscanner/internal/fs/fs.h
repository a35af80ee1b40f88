// One face for a disc, whether it is a BDMV folder tree on the local file system or a UDF ISO
// image: file systems hand out directory and file records, through which the scan finds the
// BDMV directory, lists its files and opens them.
//
// Records hold no open handles: a directory is read only while it is listed, a file only from
// OpenRead until the caller closes the stream. Every OpenRead gives an independent stream, so
// the parallel scan phases may read several files of one disc at once. Listing and lookups
// (GetDirectoryInfo, GetDirectories and what builds on them) belong to the one task that
// opens the disc.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "discscanner/internal/util/io.h"

namespace strev::discscanner::fs {

class DirectoryInfo;
class FileInfo;
using DirectoryInfoPtr = std::shared_ptr<DirectoryInfo>;
using FileInfoPtr = std::shared_ptr<FileInfo>;

class FileInfo {
 public:
  virtual ~FileInfo() = default;
  // The suffix of the name from its last "." on ("" without one).
  virtual std::string Extension() const = 0;
  virtual std::string FullName() const = 0;
  virtual bool IsDirectory() const = 0;
  // Size in bytes.
  virtual int64_t Length() const = 0;
  // The last modification; the zero time when not known.
  virtual Time ModTime() const = 0;
  virtual std::string Name() const = 0;
  virtual Result<std::unique_ptr<util::ReadCloser>> OpenRead() const = 0;
};

class DirectoryInfo {
 public:
  virtual ~DirectoryInfo() = default;
  virtual bool Exists() const = 0;
  virtual std::string FullName() const = 0;
  virtual Result<std::vector<DirectoryInfoPtr>> GetDirectories() = 0;
  virtual Result<DirectoryInfoPtr> GetDirectory(std::string_view name) = 0;
  virtual Result<FileInfoPtr> GetFile(std::string_view name) = 0;
  virtual Result<std::vector<FileInfoPtr>> GetFiles() = 0;
  // The files whose whole name matches a shell pattern ("*", "?", "[a-z]", "[^...]"),
  // case-sensitively; a malformed pattern fails once there is a name to test it on.
  virtual Result<std::vector<FileInfoPtr>> GetFilesPattern(std::string_view pattern) = 0;
  virtual std::string Name() const = 0;
  // What makes two records the same directory, however they were reached (through links, or
  // entries that lead to one directory); empty when it cannot be told. Walks over a tree use
  // it to visit every directory once.
  virtual std::string Identity() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<DirectoryInfoPtr> GetDirectoryInfo(std::string_view path) = 0;
  virtual Result<FileInfoPtr> GetFileInfo(std::string_view path) = 0;
  virtual bool IsISO() const = 0;
};

class ISOFileSystem : public FileSystem {
 public:
  virtual std::string GetVolumeLabel() const = 0;
  virtual Result<void> Mount(const std::string& image_path) = 0;
  virtual Result<void> Unmount() = 0;
};

}  // namespace strev::discscanner::fs
