// Byte streams handed out by the disc file systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"

namespace strev::discscanner::util {

using Bytes = std::vector<uint8_t>;

// Nothing at all was left to read.
inline const Error ErrEOF = Error::Sentinel("EOF");
// The data ended inside something that needed more bytes.
inline const Error ErrUnexpectedEOF = Error::Sentinel("unexpected EOF");

// A readable, closable stream of bytes. Not safe for concurrent use; every OpenRead hands out
// an independent one.
class ReadCloser {
 public:
  virtual ~ReadCloser() = default;
  // Reads up to `size` bytes into `buffer`: the count read, 0 only at the end of the data (for
  // a non-zero size). A failure after some bytes arrived returns those bytes; the failure
  // comes with the next call.
  virtual Result<size_t> Read(uint8_t* buffer, size_t size) = 0;
  virtual Result<void> Close() = 0;
};

// Everything left in the stream.
Result<Bytes> ReadAll(ReadCloser& reader);

}  // namespace strev::discscanner::util
