#include "hevc/nal_scanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "hevc/errors.h"

namespace strev::hevc {

nalScanner::nalScanner(const Flavour& flavour, int64_t lengthSize, int64_t maxParameter, int64_t maxSlice,
                       int64_t maxSEI, EndFn end, GrowFn grow, PrefixFn prefix)
    : flavour_(&flavour),
      lengthSize_(lengthSize),
      maxParameter_(maxParameter),
      maxSlice_(maxSlice),
      maxSEI_(maxSEI),
      end_(std::move(end)),
      grow_(std::move(grow)),
      prefix_(std::move(prefix)) {}

bool nalScanner::headerOnly() const {
  const unsigned k = kind();
  if (layer() != 0 || k == 38 || (k >= 41 && k != 62)) return true;
  return k == 62 && !flavour_->keepsType62;
}

int64_t nalScanner::limit() const {
  if (stored_ < 2 || headerOnly()) return 2;
  const unsigned k = kind();
  if (k <= 31) return maxSlice_;
  if (k <= 37) return maxParameter_;
  return maxSEI_;  // 39, 40 and the kept type 62
}

bool nalScanner::storeDone() const {
  if (stored_ < 2) return false;
  if (headerOnly()) return true;
  return vcl() && (headerComplete_ || static_cast<int64_t>(stored_) >= limit());
}

uint64_t nalScanner::skippable(const uint8_t* from, uint64_t available) const {
  // Non-zero bytes after a non-zero byte leave the emulation-prevention state as it is, so
  // a run of them in a unit that stores nothing more needs no per-byte work.
  if (ebspZeros_ != 0 || prevention_ || !storeDone()) return 0;
  const void* zero = std::memchr(from, 0, available);
  return zero == nullptr ? available : static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - from);
}

Result<void> nalScanner::push(std::span<const uint8_t> chunk) {
  const uint8_t* p = chunk.data();
  uint64_t left = chunk.size();
  while (left > 0) {
    if (lengthSize_ > 0) {
      if (remaining_ > 0) {
        if (const uint64_t n = skippable(p, std::min(remaining_, left)); n > 0) {
          size_ += n;
          offset_ += n;
          last_ = p[n - 1];
          remaining_ -= n;
          p += n;
          left -= n;
          if (remaining_ == 0) TRY(finishNAL());
          continue;
        }
        const uint8_t b = *p++;
        --left;
        ++offset_;
        TRY(byte(b));
        if (--remaining_ == 0) TRY(finishNAL());
        continue;
      }
      const uint8_t b = *p++;
      --left;
      ++offset_;
      length_ = length_ * 256 + b;
      if (++lengthRead_ < lengthSize_) continue;
      if (length_ == 0) return fieldError(*flavour_, "zero-NAL-length", flavour_->invalidBitstream);
      remaining_ = length_;
      lengthRead_ = 0;
      length_ = 0;
      nalOffset_ = offset_;
      continue;
    }

    if (started_ && zeros_ == 0) {
      if (const uint64_t n = skippable(p, left); n > 0) {
        size_ += n;
        offset_ += n;
        last_ = p[n - 1];
        p += n;
        left -= n;
        continue;
      }
    }
    const uint8_t b = *p++;
    --left;
    ++offset_;
    if (b == 0) {
      ++zeros_;
      continue;
    }
    if (b == 1 && zeros_ >= 2) {
      // The held-back zeros (the start code's own, a leading zero_byte, trailing zeros of
      // the previous unit) belong to no unit.
      if (started_) TRY(finishNAL());
      started_ = true;
      zeros_ = 0;
      nalOffset_ = offset_;
      continue;
    }
    if (!started_) return fieldError(*flavour_, "Annex-B-start-code", flavour_->invalidBitstream);
    for (; zeros_ > 0; --zeros_) TRY(byte(0));
    TRY(byte(b));
  }
  return Ok();
}

Result<void> nalScanner::byte(uint8_t b) {
  ++size_;
  last_ = b;
  if (size_ > 2) {
    if (prevention_) {
      if (b > 0x03) return fieldError(*flavour_, "emulation-prevention", flavour_->invalidBitstream);
      prevention_ = false;
      ebspZeros_ = b == 0 ? 1 : 0;
    } else if (ebspZeros_ == 2 && b <= 0x03) {
      if (b != 0x03) return fieldError(*flavour_, "unescaped-RBSP", flavour_->invalidBitstream);
      prevention_ = true;
      ebspZeros_ = 0;
    } else {
      ebspZeros_ = b == 0 ? ebspZeros_ + 1 : 0;
    }
  }
  if (storeDone()) return Ok();

  const int64_t limit_ = limit();
  if (static_cast<int64_t>(stored_) < limit_) {
    if (stored_ == capacity_) {
      const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(limit_), std::max<uint64_t>(2, 2 * capacity_));
      if (grow_) TRY(grow_(want));
      auto bigger = std::make_unique<uint8_t[]>(want);
      if (stored_ > 0) std::memcpy(bigger.get(), data_.get(), stored_);
      data_ = std::move(bigger);
      capacity_ = want;
    }
    data_[stored_++] = b;
    if (stored_ >= 2 && kind() <= 31 && layer() == 0 && !headerComplete_ && prefix_ &&
        (std::has_single_bit(stored_) || static_cast<int64_t>(stored_) == limit_)) {
      headerComplete_ = TRY(prefix_(std::span<const uint8_t>(data_.get(), stored_)));
    }
    return Ok();
  }
  if (vcl()) return Ok();  // a slice longer than its stored prefix is only scanned
  return fieldError(*flavour_, "NAL-syntax-bytes",
                    Wrapf(flavour_->resourceLimit, "kind={} layer={} bytes={} limit={}", kind(), layer(), size_,
                          limit_));
}

Result<void> nalScanner::finishNAL() {
  if (prevention_ && !vcl()) return fieldError(*flavour_, "emulation-prevention", flavour_->incomplete);
  if (lengthSize_ > 0 && last_ == 0) return fieldError(*flavour_, "NAL-terminal-zero", flavour_->invalidBitstream);
  if (size_ < 2) return fieldError(*flavour_, "NAL-header", truncation(*flavour_));
  if ((data_[0] & 0x80) != 0 || (data_[1] & 0x07) == 0) {
    return fieldError(*flavour_, "NAL-header", flavour_->invalidBitstream);
  }
  TRY(end_(std::span<const uint8_t>(data_.get(), stored_), nalOffset_, size_));
  stored_ = 0;
  size_ = 0;
  ebspZeros_ = 0;
  prevention_ = false;
  headerComplete_ = false;
  return Ok();
}

Result<void> nalScanner::finish() {
  if (lengthSize_ > 0) {
    if (remaining_ == 0 && lengthRead_ == 0) return Ok();
    return fieldError(*flavour_, "NAL-length", truncation(*flavour_));
  }
  if (!started_) return fieldError(*flavour_, "Annex-B-start-code", flavour_->incomplete);
  return finishNAL();
}

}  // namespace strev::hevc
