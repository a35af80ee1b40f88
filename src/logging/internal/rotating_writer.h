// The size-rotated log file. Not for use outside logging.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/result.h"
#include "logging/output.h"

namespace strev::logging::internal {

// Appends to `path` (created with mode 0600). Before a write that would take a non-empty
// file past `max_bytes`, the file rotates: with `max_files` > 1 the rotated copies
// "<path>.1" (newest) to "<path>.<max_files>" (oldest) shift up by one and the file becomes
// "<path>.1"; with one file it is truncated in place. Size check, rotation and write are one
// step under the writer's mutex.
class RotatingWriter final : public Output {
 public:
  static Result<std::shared_ptr<RotatingWriter>> Open(std::filesystem::path path, int64_t max_bytes, int max_files);
  ~RotatingWriter() override;

  Result<void> Write(std::string_view data) override;
  // Closes the file. A later Write opens it again.
  Result<void> Close();

 private:
  RotatingWriter(std::filesystem::path path, int64_t max_bytes, int max_files);
  Result<void> OpenFile();
  Result<void> Rotate();

  std::mutex mu_;  // guards fd_ and size_
  const std::filesystem::path path_;
  const int64_t max_bytes_;
  const int max_files_;
  int fd_ = -1;
  int64_t size_ = 0;  // bytes in the open file as far as known
};

// The bytes one file may hold: total MiB × 1 MiB ÷ files, at least 1; 0 when either
// setting is not positive.
int64_t MaxBytesPerFile(int64_t max_total_size_mb, int64_t max_files);

}  // namespace strev::logging::internal
