#include "metainfo/sha1.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace strev::metainfo {

namespace {

// Fetched once: initialising a digest with a fetched algorithm skips the provider lookup
// that every initialisation with EVP_sha1() would repeat.
const EVP_MD* Sha1Algorithm() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return fetched != nullptr ? fetched : EVP_sha1();
  }();
  return md;
}

}  // namespace

Sha1Digest Sha1(std::string_view bytes) {
  Sha1Hasher h;
  h.Update(bytes.data(), bytes.size());
  Sha1Digest out{};
  h.Final(out.data());
  return out;
}

Sha1Hasher::Sha1Hasher() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) std::abort();  // out of memory
  Reset();
}

Sha1Hasher::~Sha1Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha1Hasher::Reset() { EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(ctx_), Sha1Algorithm(), nullptr); }

void Sha1Hasher::Update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

void Sha1Hasher::Final(uint8_t* out) {
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out, &len);
}

}  // namespace strev::metainfo
