// SHA-1, the digest of BitTorrent v1 pieces and info hashes (OpenSSL's, which uses the CPU's
// SHA instructions where there are any).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace strev::metainfo {

inline constexpr size_t kSha1Size = 20;
using Sha1Digest = std::array<uint8_t, kSha1Size>;

Sha1Digest Sha1(std::string_view bytes);

// An incremental SHA-1 state meant to be reused: Reset starts a new digest without any
// allocation, so one state can hash any number of pieces. Not safe to share between threads.
class Sha1Hasher {
 public:
  Sha1Hasher();
  ~Sha1Hasher();
  Sha1Hasher(const Sha1Hasher&) = delete;
  Sha1Hasher& operator=(const Sha1Hasher&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  // Writes the 20-byte digest to `out`; call Reset before the next digest.
  void Final(uint8_t* out);

 private:
  void* ctx_;
};

}  // namespace strev::metainfo
