// File helpers of the start-up store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::configstore {

// The file's bytes when it holds at most `limit` bytes; nullopt when it is larger (`size`
// then tells how large). A file that does not exist gives ErrNotFound inside "open %s".
struct FileRead {
  std::optional<std::string> data;
  uint64_t size = 0;
};
Result<FileRead> readFileLimited(const std::string& path, size_t limit);

// The text from the last "." of the final path element ("/" and "\" end elements),
// lower-cased; empty without a dot.
std::string fileExtension(std::string_view path);

}  // namespace strev::configstore
