// The x264 build and option texts that the encoder leaves in the video data, found by a plain
// byte search of the first (and, when nothing is there, the last) 4 MiB of a file, and applied
// to the report's first AVC video stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "mediaanalyzer/internal/fields.h"
#include "mediaanalyzer/internal/x264.h"

namespace strev::mediaanalyzer {

// A file read sequentially from a position it can be moved to.
class SeekableFile {
 public:
  virtual ~SeekableFile() = default;
  // Up to out.size() bytes at the position (fewer only at the end).
  virtual Result<size_t> Read(std::span<uint8_t> out) = 0;
  // SEEK_SET / SEEK_CUR / SEEK_END; the new position.
  virtual Result<int64_t> Seek(int64_t offset, int whence) = 0;
};

inline constexpr int64_t kX264ScanWindow = 4194304;

class MatroskaSource;

// The texts in the head, else in the tail; the file is back at its start afterwards.
X264Info ScanX264Info(SeekableFile& file);
// The same search over a random-access source of `size` bytes. A read error is returned (the end
// of the file is a short read, not an error), so that a failing medium does not pass for a file
// without encoder texts.
Result<X264Info> ScanX264InfoAt(MatroskaSource& source, int64_t size);

struct X264ApplySwitches {
  bool keepLibrary = false;   // a library the seed already shows wins
  bool keepSettings = false;  // settings the seed already show win
  bool nominal = false;       // the "bitrate=" option gives the nominal bit rate
  bool bitsPerPixel = false;  // and bits per pixel and frame from it
};

void ApplyX264Info(SeekableFile& file, std::vector<Stream>& streams, const X264ApplySwitches& switches);
void ApplyX264Values(std::vector<Stream>& streams, const X264Info& info, const X264ApplySwitches& switches);

}  // namespace strev::mediaanalyzer
