// The bit reader of the analyser's codec parsers and the NAL unit payload (RBSP) builders.
//
// Parsers never fail loudly: a read past the end of the payload yields -1 (all ones) and
// every later read yields -1 too, so a cut-short header runs to its end with odd values
// rather than an error. Callers that must tell a short payload apart test for -1.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace strev::mediaanalyzer {

// The value a read past the end of the payload gives.
inline constexpr int64_t kBitsPastEnd = -1;

// Reads fields most significant bit first from a byte payload.
class BitReader {
 public:
  BitReader() = default;
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  // Reads n bits (0 to 63) as an unsigned value. When the payload ends before the last bit,
  // the result is kBitsPastEnd and the bits read before that stay consumed. n above 63 consumes
  // the bits and gives kBitsPastEnd (no field of the parsed formats is that wide).
  int64_t ReadBitsValue(int n);
  // A 1-bit read that counts as set only when it read exactly 1.
  bool ReadFlag() { return ReadBitsValue(1) == 1; }
  void Skip(int n) { (void)ReadBitsValue(n); }

  // An unsigned Exp-Golomb code: at most 31 leading zero bits. Fails (0, false) when the
  // payload ends inside the code or a 32nd zero bit is read.
  std::pair<int64_t, bool> ReadUEWithOk();
  int64_t ReadUE() { return ReadUEWithOk().first; }
  // A signed Exp-Golomb code: code k is (k + 1) / 2 for odd k and -(k / 2) for even k.
  std::pair<int64_t, bool> ReadSEWithOk();
  int64_t ReadSE();

  // No bit is left: every further read gives kBitsPastEnd and consumes nothing. Loops whose
  // count came from the stream stop here, which changes no result but bounds their work.
  bool Exhausted() const { return byte_ >= static_cast<int64_t>(data_.size()); }
  int64_t BytePosition() const { return byte_; }
  int BitPosition() const { return bit_; }

 private:
  std::span<const uint8_t> data_;
  int64_t byte_ = 0;
  int bit_ = 0;  // 0 is the most significant bit of the current byte
};

// The RBSP of an H.264 NAL unit: the header byte dropped and every emulation-prevention 0x03
// (one that follows exactly two copied 0x00 bytes) removed. Fewer than two bytes give nothing.
std::vector<uint8_t> NALToRBSP(std::span<const uint8_t> nal);
// The same for an HEVC NAL unit, whose header is two bytes. Two bytes or fewer give nothing.
std::vector<uint8_t> NALToRBSPWithHeader(std::span<const uint8_t> nal);

// The big-endian value of the first `size` (1 to 4) bytes.
uint32_t ReadNALSize(std::span<const uint8_t> data, int size);

}  // namespace strev::mediaanalyzer
