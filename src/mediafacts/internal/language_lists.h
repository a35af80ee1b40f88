// The list rules that release and per-file language facts share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/named_types.h"

namespace strev::mediafacts::internal {

// NormalizeLanguageList of the list; an absent list is empty.
std::vector<std::string> NL(const std::vector<std::string>& values);
std::vector<std::string> NL(const std::optional<std::vector<std::string>>& values);
// Non-empty, and every element names one identified language.
bool knownLanguages(const std::vector<std::string>& values);
bool knownLanguages(const std::optional<std::vector<std::string>>& values);

}  // namespace strev::mediafacts::internal
