// The image file under a UDF volume, read only by position so that any number of tasks can
// read one image at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "discscanner/internal/util/io.h"

namespace strev::discscanner::fs::udf {

// Nothing at all was left to read at the offset.
inline const Error& ErrEOF = util::ErrEOF;
// The image ended inside the bytes asked for.
inline const Error& ErrUnexpectedEOF = util::ErrUnexpectedEOF;

class ImageFile {
 public:
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens the image read-only and takes its size, which is fixed from then on.
  static Result<std::shared_ptr<ImageFile>> Open(const std::string& path);

  int64_t Size() const { return size_; }
  // Exactly `length` bytes at `offset`. A range that ends beyond the image fails with ErrEOF
  // (nothing there) or ErrUnexpectedEOF before any memory is taken for it, so a declared length
  // can never make a huge allocation.
  Result<util::Bytes> ReadAt(uint64_t offset, uint64_t length) const;
  // Up to `size` bytes at `offset` into `buffer`: the count read, short only at the end.
  Result<size_t> ReadSomeAt(uint8_t* buffer, size_t size, uint64_t offset) const;
  Result<void> Close();

 private:
  ImageFile(int fd, std::string path, int64_t size) : fd_(fd), path_(std::move(path)), size_(size) {}

  int fd_;
  std::string path_;
  int64_t size_;
};

}  // namespace strev::discscanner::fs::udf
