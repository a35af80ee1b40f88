// ICU behind the language rules. ICU objects are created per thread where they keep state;
// the functions are otherwise stateless and safe to call from any thread.
#include "languageutil/internal/bcp47.h"

#include <unicode/bytestream.h>
#include <unicode/localebuilder.h>
#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/strings.h"

namespace strev::languageutil::internal {
namespace {

// Far longer than any real tag; keeps the length within ICU's 32-bit sizes.
constexpr std::size_t kMaxTagLength = 1024;

std::optional<icu::Locale> localeFromTag(std::string_view text) {
  if (text.empty() || text.size() > kMaxTagLength) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale =
      icu::Locale::forLanguageTag(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
  return locale;
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Display names in English without substitution: a missing name is empty rather than the
// code. `dialect` selects "British English" over "English (United Kingdom)".
std::unique_ptr<icu::LocaleDisplayNames> newEnglishNames(bool dialect) {
  UDisplayContext contexts[] = {dialect ? UDISPCTX_DIALECT_NAMES : UDISPCTX_STANDARD_NAMES,
                                UDISPCTX_NO_SUBSTITUTE};
  return std::unique_ptr<icu::LocaleDisplayNames>(
      icu::LocaleDisplayNames::createInstance(icu::Locale::getEnglish(), contexts, 2));
}

const icu::LocaleDisplayNames* englishNames(bool dialect) {
  thread_local const std::unique_ptr<icu::LocaleDisplayNames> standard = newEnglishNames(false);
  thread_local const std::unique_ptr<icu::LocaleDisplayNames> dialects = newEnglishNames(true);
  return dialect ? dialects.get() : standard.get();
}

}  // namespace

std::optional<Tag> parseTag(std::string_view text) {
  std::optional<icu::Locale> locale = localeFromTag(text);
  if (!locale) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // ICU's canonicalisation covers the whole tag, macrolanguages included; applied to a tag
  // holding only the script and the region it replaces exactly their deprecated forms.
  if (*locale->getScript() != '\0' || *locale->getCountry() != '\0') {
    icu::LocaleBuilder parts;
    parts.setScript(locale->getScript()).setRegion(locale->getCountry());
    icu::Locale canonical = parts.build(status);
    canonical.canonicalize(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::LocaleBuilder whole;
    whole.setLocale(*locale).setScript(canonical.getScript()).setRegion(canonical.getCountry());
    *locale = whole.build(status);
    if (U_FAILURE(status)) return std::nullopt;
  }
  // A tag of language, script and region is written directly, as ICU's tag writer is slow.
  // The writer still handles variants and extensions, which it spells canonically, and the
  // deprecated language codes it replaces ("iw" becomes "he").
  std::string_view language = locale->getLanguage();
  constexpr std::string_view kDeprecatedLanguages[] = {"in", "iw", "ji", "jw", "mo"};
  bool plain = *locale->getVariant() == '\0' &&
               std::string_view(locale->getName()).find('@') == std::string_view::npos &&
               std::ranges::find(kDeprecatedLanguages, language) == std::end(kDeprecatedLanguages);
  if (plain) {
    std::string base = language.empty() ? std::string("und") : std::string(language);
    std::string whole = base;
    for (std::string_view part : {std::string_view(locale->getScript()), std::string_view(locale->getCountry())}) {
      if (!part.empty()) whole.append("-").append(part);
    }
    return Tag{.base = std::move(base), .text = std::move(whole)};
  }
  std::string written = locale->toLanguageTag<std::string>(status);
  if (U_FAILURE(status)) return std::nullopt;
  return Tag{.base = written.substr(0, written.find('-')), .text = std::move(written)};
}

std::string fullyCanonicalBase(std::string_view base) {
  std::optional<icu::Locale> locale = localeFromTag(base);
  if (!locale) return {};
  UErrorCode status = U_ZERO_ERROR;
  locale->canonicalize(status);
  if (U_FAILURE(status)) return {};
  std::string_view language = locale->getLanguage();
  return language.empty() ? std::string("und") : std::string(language);
}

std::string englishLanguageName(std::string_view base) {
  const icu::LocaleDisplayNames* names = englishNames(false);
  if (names == nullptr || base.empty()) return {};
  std::string code(base);
  icu::UnicodeString name;
  names->languageDisplayName(code.c_str(), name);
  return toUTF8(name);
}

std::string englishTagName(const Tag& tag) {
  const icu::LocaleDisplayNames* names = englishNames(true);
  std::optional<icu::Locale> locale = localeFromTag(tag.text);
  if (names == nullptr || !locale) return {};
  icu::UnicodeString name;
  names->localeDisplayName(*locale, name);
  return toUTF8(name);
}

std::vector<Tag> supportedLocaleTags() {
  int32_t count = 0;
  const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
  std::vector<Tag> tags;
  tags.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    std::string text = locales[i].toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) continue;
    if (std::optional<Tag> tag = parseTag(text)) tags.push_back(std::move(*tag));
  }
  return tags;
}

std::string normalizeNFC(std::string_view text) {
  std::string valid = ToValidUTF8(text);
  if (valid.size() > static_cast<std::size_t>(INT32_MAX)) return valid;  // beyond ICU's sizes
  static const icu::Normalizer2* const nfc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  if (nfc == nullptr) return valid;
  UErrorCode status = U_ZERO_ERROR;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  nfc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace strev::languageutil::internal
