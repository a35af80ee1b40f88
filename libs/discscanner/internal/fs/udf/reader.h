// A reader of the UDF file system inside a disc image file, without mounting it.
//
// NewReader recognises the volume (UDF 1.02 to 2.60; ISO 9660 descriptors in front of the
// recognition sequence, as on bridge images, are walked past), finds the anchor at block 256,
// 512, N - 256 or N, reads the main volume descriptor sequence with its type 1 and metadata
// partition maps, and loads the file set descriptor. Afterwards every read is positional on the
// shared image file, so directories and files of one Reader may be read by several tasks at
// once. Checksums and CRCs are not verified.
//
// Directory entries are read at most once per Directory record, under a latch, and a failure
// is remembered. File facts (size, modification time) are filled once, under a lock; a failed
// read is tried again on the next call. Records must not be used after Close; they then fail
// rather than read freed state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "discscanner/internal/fs/udf/descriptors.h"
#include "discscanner/internal/util/io.h"

namespace strev::discscanner::fs::udf {

struct Volume;
class Directory;
class File;

// Directory nesting beyond this depth is refused, so that no walk over a damaged volume can go
// on for ever.
inline constexpr size_t kMaxDirectoryDepth = 64;

class Reader {
 public:
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the image and the volume; "failed to open ISO file: ..." when the file cannot be
  // opened, the step's error otherwise. The image is closed again on failure.
  static Result<std::unique_ptr<Reader>> NewReader(const std::string& path);

  Result<void> Close();
  // The primary volume descriptor's volume identifier.
  std::string GetVolumeLabel() const;
  // The directory at a "/"-separated path, its entries read: "" and "/" are the root, every
  // other element selects the first subdirectory whose name equals it ignoring case.
  Result<std::shared_ptr<Directory>> ReadDirectory(std::string_view path);

 private:
  explicit Reader(std::shared_ptr<Volume> volume) : volume_(std::move(volume)) {}
  std::shared_ptr<Volume> volume_;
};

// The place of a directory's ICB, used to notice a directory entry that leads back to a
// directory on its own path.
struct ICBLocation {
  uint16_t pref = 0;
  uint32_t lbn = 0;
  bool operator==(const ICBLocation&) const = default;
};

class Directory {
 public:
  Directory(std::shared_ptr<const Volume> volume, std::string name, std::string path, LongAD icb,
            std::vector<ICBLocation> ancestry);

  // The entry name; empty for the root.
  const std::string& Name() const { return name_; }
  // "/" for the root, children joined with "/".
  const std::string& Path() const { return path_; }

  // The entries without the directory bit, in directory order, new records on every call.
  Result<std::vector<std::shared_ptr<File>>> GetFiles();
  // The entries with the directory bit but not the parent bit. An entry that leads back to
  // this directory or one of its ancestors, or nesting deeper than kMaxDirectoryDepth, fails.
  Result<std::vector<std::shared_ptr<Directory>>> GetDirectories();

 private:
  friend class Reader;
  // Reads the entries once; every later call returns the stored outcome.
  Result<void> ensureEntries();
  Result<void> readEntries();
  Result<void> readDirectoryData(uint32_t length, uint32_t block, uint16_t pref);
  void walkIdentifiers(ByteSpan data, bool whole_names_only);

  std::shared_ptr<const Volume> volume_;
  std::string name_;
  std::string path_;
  LongAD icb_;
  std::vector<ICBLocation> ancestry_;  // this directory's ICB and those of its ancestors
  std::vector<FileIdentifierDescriptor> entries_;
  std::once_flag entriesOnce_;
  std::optional<Error> entriesErr_;
};

class File {
 public:
  File(std::shared_ptr<const Volume> volume, std::string name, LongAD icb);

  const std::string& Name() const { return name_; }
  // The information length of the file entry; 0 while the entry cannot be read.
  int64_t Size();
  // The entry's modification time; the zero time while unknown.
  Time ModTime();
  // A reader over the file's bytes: its extents in order, or the data embedded in its entry.
  Result<std::unique_ptr<util::ReadCloser>> Open();

 private:
  Result<void> fillFacts();

  std::shared_ptr<const Volume> volume_;
  std::string name_;
  LongAD icb_;
  std::mutex factsMu_;  // guards size_, modTime_, sizeKnown_, modTimeKnown_
  int64_t size_ = 0;
  Time modTime_;
  bool sizeKnown_ = false;
  bool modTimeKnown_ = false;
};

}  // namespace strev::discscanner::fs::udf
