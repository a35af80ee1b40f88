// The buffered EBML reader of the cluster scan and the saturating time arithmetic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "mediaanalyzer/internal/matroska_scan.h"

namespace strev::mediaanalyzer {

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) {
    return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

int64_t ClampToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

Result<size_t> MatroskaMemorySource::ReadAt(int64_t offset, std::span<uint8_t> out) {
  if (offset < 0 || static_cast<uint64_t>(offset) >= bytes_.size()) return size_t{0};
  const size_t n = std::min(out.size(), bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

EbmlReader::EbmlReader(MatroskaSource& source, int64_t start, int64_t size, bool canSeek, int64_t bufferSize)
    : source_(source), start_(start), size_(std::max<int64_t>(size, 0)), canSeek_(canSeek),
      buffer_(static_cast<size_t>(std::max<int64_t>(bufferSize, 16))) {}

Result<void> EbmlReader::Fill() {
  bufPos_ = bufLen_ = 0;
  if (next_ >= size_) return ErrMatroskaUnexpectedEnd;
  const int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer_.size()), size_ - next_);
  const auto got = source_.ReadAt(start_ + next_, std::span<uint8_t>(buffer_.data(), static_cast<size_t>(want)));
  if (!got) return got.error();
  if (*got == 0) return ErrMatroskaUnexpectedEnd;
  bufLen_ = *got;
  next_ += static_cast<int64_t>(*got);
  return Ok();
}

Result<uint8_t> EbmlReader::ReadByte() {
  if (bufPos_ == bufLen_) {
    if (auto filled = Fill(); !filled) return filled.error();
  }
  ++position_;
  return buffer_[bufPos_++];
}

Result<std::span<const uint8_t>> EbmlReader::ReadN(int64_t n) {
  if (n < 1) return std::span<const uint8_t>{};
  if (n > kMatroskaBoundedReadLimit) return ErrMatroskaBoundedRead;
  std::vector<uint8_t>& out = n > 4096 ? large_ : scratch_;
  // Every byte of the span is copied in below: grow only, never clear.
  if (out.size() < static_cast<size_t>(n)) out.resize(static_cast<size_t>(n));
  size_t done = 0;
  while (done < static_cast<size_t>(n)) {
    if (bufPos_ == bufLen_) {
      if (auto filled = Fill(); !filled) {
        position_ += static_cast<int64_t>(done);
        return filled.error();
      }
    }
    const size_t take = std::min(static_cast<size_t>(n) - done, bufLen_ - bufPos_);
    std::memcpy(out.data() + done, buffer_.data() + bufPos_, take);
    bufPos_ += take;
    done += take;
  }
  position_ += n;
  return std::span<const uint8_t>(out.data(), static_cast<size_t>(n));
}

Result<void> EbmlReader::Skip(int64_t n) {
  if (n <= 0) return Ok();
  const int64_t buffered = static_cast<int64_t>(bufLen_ - bufPos_);
  if (n <= buffered) {
    bufPos_ += static_cast<size_t>(n);
    position_ += n;
    return Ok();
  }
  bufPos_ = bufLen_ = 0;
  position_ += buffered;
  int64_t rest = n - buffered;
  if (canSeek_) {
    // The next fill starts after the skipped bytes; a skip past the end shows as an
    // unexpected end at the next read.
    next_ = SaturatingAdd(next_, rest);
    position_ = SaturatingAdd(position_, rest);
    return Ok();
  }
  while (rest > 0) {
    if (auto filled = Fill(); !filled) return filled.error();
    const int64_t take = std::min<int64_t>(rest, static_cast<int64_t>(bufLen_));
    bufPos_ = static_cast<size_t>(take);
    position_ += take;
    rest -= take;
  }
  return Ok();
}

Result<EbmlReader::Vint> EbmlReader::ReadVintHeader() {
  const auto first = ReadByte();
  if (!first) return first.error();
  if (*first == 0) return ErrMatroskaUnexpectedEnd;
  return Vint{*first, std::countl_zero(*first) + 1};
}

Result<uint64_t> EbmlReader::ReadVintTail(uint64_t value, int length) {
  for (int i = 1; i < length; ++i) {
    const auto b = ReadByte();
    if (!b) return b.error();
    value = (value << 8) | *b;
  }
  return value;
}

Result<EbmlReader::Vint> EbmlReader::ReadVintID() {
  const auto head = ReadVintHeader();
  if (!head) return head.error();
  const auto value = ReadVintTail(head->value, head->length);
  if (!value) return value.error();
  return Vint{*value, head->length};
}

Result<int64_t> EbmlReader::ReadVintSize() {
  const auto head = ReadVintHeader();
  if (!head) return head.error();
  const uint64_t marker = 0x80u >> (head->length - 1);
  const auto value = ReadVintTail(head->value & ~marker & 0xFF, head->length);
  if (!value) return value.error();
  const uint64_t allOnes = (uint64_t{1} << (7 * head->length)) - 1;
  if (*value == allOnes) return int64_t{-1};
  return static_cast<int64_t>(*value);
}

Result<MatroskaElementHeader> ReadMatroskaElementHeader(EbmlReader& reader, int64_t parentSize, int64_t parentStart) {
  const auto id = reader.ReadVintID();
  if (!id) return id.error();
  const auto size = reader.ReadVintSize();
  if (!size) return size.error();
  const int64_t left = SaturatingAdd(parentStart, parentSize) - reader.position();
  int64_t elementSize = *size;
  if (elementSize < 0) elementSize = std::max<int64_t>(left, 0);
  if (elementSize > left) return ErrMatroskaUnexpectedEnd;
  return MatroskaElementHeader{id->value, elementSize};
}

}  // namespace strev::mediaanalyzer
