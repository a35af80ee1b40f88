// The analysed file behind every reader: each read first asks the analysis's context, so a
// cancelled analysis stops at its next read with the context's error, the file untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/context.h"
#include "base/result.h"
#include "mediaanalyzer/internal/matroska_scan.h"
#include "mediaanalyzer/internal/x264_scan.h"

namespace strev::mediaanalyzer {

// "<op> <path>: <reason>" for the current errno.
Error FileSystemError(std::string_view op, const std::string& path, int err);

class ContextFile : public MatroskaSource, public SeekableFile {
 public:
  // The file opened for reading; the system's error when that fails.
  static Result<std::unique_ptr<ContextFile>> Open(const Context& ctx, const std::string& path);
  ~ContextFile() override;
  ContextFile(const ContextFile&) = delete;
  ContextFile& operator=(const ContextFile&) = delete;

  // Up to out.size() bytes at the current position (fewer only at the end of the file).
  Result<size_t> Read(std::span<uint8_t> out) override;
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) override;
  // Sets the position (SEEK_SET / SEEK_CUR / SEEK_END); does not ask the context.
  Result<int64_t> Seek(int64_t offset, int whence) override;
  // The file's size now; does not ask the context.
  Result<int64_t> Size() const;
  // The context every read asks; a file opened beside this one (the last file of a series)
  // reads under the same one.
  const Context& context() const { return ctx_; }
  // Closes the file; closing again fails with "invalid argument".
  Result<void> Close();

 private:
  ContextFile(int fd, std::string path, Context ctx) : fd_(fd), path_(std::move(path)), ctx_(std::move(ctx)) {}
  int fd_;
  std::string path_;
  Context ctx_;
  int64_t position_ = 0;
};

}  // namespace strev::mediaanalyzer
