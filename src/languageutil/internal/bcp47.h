// The BCP 47 and Unicode facilities the language rules rest on. The implementation is the
// only place that talks to ICU; nothing here knows the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languageutil/languageutil.h"

namespace strev::languageutil::internal {

// Parses a well-formed BCP 47 tag, canonicalising deprecated language, script and region
// subtags ("iw" to "he", "Qaai" to "Zinh", "BU" to "MM") and grandfathered tags. The base is
// written with the shortest ISO 639 code ("fra" gives "fr"). Nothing else is canonicalised:
// "cmn" stays "cmn". Empty or ill-formed text gives nullopt.
std::optional<Tag> parseTag(std::string_view text);

// The base language of `base` after full canonicalisation (deprecated and legacy codes,
// macrolanguage members to their macrolanguage: "cmn" gives "zh", "sh" gives "sr"); empty
// when the text is no language subtag.
std::string fullyCanonicalBase(std::string_view base);

// The English name of a base language ("French"), or empty when there is none.
std::string englishLanguageName(std::string_view base);

// The English name of a whole tag in dialect style ("British English", "Simplified Chinese"),
// or empty when some part of it has no name.
std::string englishTagName(const Tag& tag);

// The tags of the locales the display-name service supports.
std::vector<Tag> supportedLocaleTags();

// Unicode NFC of UTF-8 text; invalid bytes become U+FFFD.
std::string normalizeNFC(std::string_view text);

}  // namespace strev::languageutil::internal
