// The operations behind the exported language rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "languageutil/languageutil.h"

namespace strev::languageutil::internal {

// The only place where a text becomes a tag by syntax. Bibliographic codes and deprecated
// registry subtags are replaced in the base; the tag is then parsed with deprecated subtags
// canonicalised. Fails with the zero tag for a rejected tag, text that is no tag, a base
// language the registry does not know, or "und" with anything more. ok is true only when the
// tag has a display name.
TagResult parseLanguageCode(std::string_view text);

// A code first; for text that is no code at all, a known language name; else a label made by
// languageLabel ("Portuguese [pt-BR]"). Fails with the zero tag.
TagResult resolveCompleteLanguageTag(std::string_view text);

// The English name of the tag's base language; empty when the registry does not know it.
std::string languageDisplayName(const Tag& tag);

// The display name alone when it names exactly this tag, else name + " [" + tag + "]".
std::string languageLabel(const Tag& tag);

// Runs of white space become one space, outer space goes, then NFC and lower case.
std::string languageNameKey(std::string_view text);

using languageNormaliser = std::string (*)(std::string_view);
std::vector<std::string> normalizeLanguageList(const std::vector<std::string>& values,
                                               languageNormaliser normaliser);

// The tag text that a name key stands for: empty when the key is unknown or when several tags
// claim it. Builds the name dictionary on first use.
std::string lookupLanguageName(std::string_view key);

// True once the name dictionary has been built.
bool languageNameMapBuilt();

}  // namespace strev::languageutil::internal
