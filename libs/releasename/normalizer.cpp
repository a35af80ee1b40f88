#include "releasename/normalizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/strings.h"

namespace strev::releasename {

namespace {

constexpr char32_t kDrop = static_cast<char32_t>(-1);

std::u32string decode(std::string_view text) {
  std::u32string runes;
  runes.reserve(text.size());
  while (!text.empty()) {
    DecodedRune rune = DecodeRune(text);
    runes.push_back(rune.rune);
    text.remove_prefix(static_cast<std::size_t>(rune.size));
  }
  return runes;
}

// Applies an ICU normal form; text ICU cannot take is returned unchanged.
std::string normalForm(const icu::Normalizer2* form, std::string_view text) {
  if (form == nullptr) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString output = form->normalize(input, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  output.toUTF8String(out);
  return out;
}

const icu::Normalizer2* nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? form : nullptr;
}

const icu::Normalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? form : nullptr;
}

bool isLetter(char32_t c) { return c != 0 && u_isalpha(static_cast<UChar32>(c)); }

char32_t currency(char32_t c, char32_t prev, char32_t next) {
  if (c == U'-' && prev != 0 && IsSpace(prev)) return kDrop;
  if (c == U'$' || c == U'\u00A3') {
    if (isLetter(prev) || isLetter(next)) return c == U'$' ? U'S' : U'L';
    return kDrop;
  }
  return c;
}

}  // namespace

std::string Collapser::Transform(std::string_view text) const {
  const std::u32string runes = decode(text);
  std::string out;
  std::size_t i = 0;
  if (Trim) {
    while (i < runes.size() && (Remove.contains(runes[i]) || Space.contains(runes[i]))) ++i;
  }
  char32_t prev = 0;
  std::size_t keep = 0;  // length of out up to the last character that is not Spc
  for (; i < runes.size(); ++i) {
    char32_t c = runes[i];
    if (c == kRuneError) break;
    const bool space = Space.contains(c);
    if (space && prev == Spc) continue;
    if (Remove.contains(c)) continue;
    if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) continue;
    if (space) c = Spc;
    if (Transformer) {
      c = Transformer(c, prev, i + 1 < runes.size() ? runes[i + 1] : 0);
      if (c == kDrop) continue;
    }
    if (Lower) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    AppendRune(out, c);
    prev = c;
    if (c != Spc) keep = out.size();
  }
  if (Trim) out.resize(keep);
  return out;
}

std::string Normalizer::Transform(std::string_view text) const {
  return normalForm(nfc(), collapser_.Transform(normalForm(nfd(), text)));
}

Normalizer NewNormalizer() {
  Normalizer normalizer;
  Collapser& c = normalizer.collapser_;
  c.Spc = U' ';
  c.Lower = true;
  c.Trim = true;
  for (char32_t r : std::u32string_view(U"`':;~!@#%^*=+()[]{}<>/?|\\\",")) c.Remove.insert(r);
  for (char32_t r : std::u32string_view(U" \t\r\n\f._")) c.Space.insert(r);
  c.Transformer = currency;
  return normalizer;
}

std::string MustNormalize(std::string_view text) {
  // The normaliser keeps no state between calls, so one instance serves every caller.
  static const Normalizer normalizer = NewNormalizer();
  return normalizer.Transform(text);
}

}  // namespace strev::releasename
