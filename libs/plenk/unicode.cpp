#include "plenk/unicode.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <climits>

#include "base/strings.h"
#include "plenk/internal/sys.h"

namespace strev::plenk {

namespace {

const icu::Normalizer2* NfcNormalizer() {
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return nfc;
}

bool Usable(std::string_view text) { return text.size() <= INT32_MAX && IsValidUTF8(text); }

bool IsNFC(std::string_view text) {
  const icu::Normalizer2* nfc = NfcNormalizer();
  if (nfc == nullptr || !Usable(text)) return true;
  UErrorCode status = U_ZERO_ERROR;
  const bool normal =
      nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  return U_FAILURE(status) || normal;
}

}  // namespace

std::string NFC(std::string_view text) {
  const icu::Normalizer2* nfc = NfcNormalizer();
  if (nfc == nullptr || !Usable(text)) return std::string(text);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

bool decomposed(std::string_view text) {
  if (IsNFC(text)) return false;
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    const std::string_view one = text.substr(0, static_cast<size_t>(r.size));
    if (r.rune > 0x7F && NFC(one) != one) return false;
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return true;
}

std::string nfcPath(const std::string& base, const std::string& name) {
  if (!decomposed(name)) return name;
  const std::string composed = NFC(name);
  auto as_given = Lstat(JoinPath(base, name));
  auto as_nfc = Lstat(JoinPath(base, composed));
  if (as_given && as_nfc && as_given->st_dev == as_nfc->st_dev && as_given->st_ino == as_nfc->st_ino) {
    return composed;
  }
  return name;
}

std::string pathKey(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return NFC(slashed);
}

std::pair<std::string, bool> resolveNormalized(const std::string& directory, std::string_view name) {
  auto names = ReadDirNames(directory);
  if (!names) return {"", false};
  const std::string want = pathKey(name);
  for (const std::string& entry : *names) {
    if (pathKey(entry) == want) return {entry, true};
  }
  return {"", false};
}

}  // namespace strev::plenk
