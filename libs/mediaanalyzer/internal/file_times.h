// File-system facts of the analysed file: its size and its creation and modification times
// as the General stream reports them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strev::mediaanalyzer {

struct FileTimesResult {
  // "YYYY-MM-DD hh:mm:ss.mmm UTC" and the same in the local time zone without a suffix. The
  // creation texts are empty where the file system keeps no birth time.
  std::string CreatedUTC;
  std::string CreatedLocal;
  std::string ModifiedUTC;
  std::string ModifiedLocal;
  bool ok = false;  // the file's attributes could be read; all four texts are empty otherwise
};

// The birth and modification times of the file at the path (links followed).
FileTimesResult FileTimes(const std::string& path);

// The text after the last "." of the path's last element ("/" and "\\" both separate
// elements), letter case kept; empty when that element has no "." or ends in one.
std::string_view FileExtensionOf(std::string_view path);

// The size of the file at the path (links followed); 0 when its attributes cannot be read.
int64_t FileSizeBytes(const std::string& path);

}  // namespace strev::mediaanalyzer
