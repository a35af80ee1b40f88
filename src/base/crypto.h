// Hashing and randomness shared by every module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// Incremental SHA-256 for content that arrives in pieces.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(std::string_view bytes);
  Sha256Digest Finish();

 private:
  void* ctx_;
};

// `n` bytes from the operating system's cryptographic random source.
Result<std::string> RandomBytes(size_t n);

}  // namespace strev
