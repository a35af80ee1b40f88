// Splitting JSON objects into members whose values keep their exact source text, and writing
// objects back from such members. The workflow storage addresses snapshots by the digest of
// their text, so a member's value must never be re-serialised on its way through here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace strev::db {

// Members of a JSON object, key → the value's exact text (no surrounding white space). Keys
// are unescaped; when a key repeats, its last value wins. Ordered by key bytes, the order in
// which an object built from them is written.
using RawObject = std::map<std::string, std::string>;

// The members of `text` when it is exactly one valid JSON object; nullopt for anything else,
// JSON null included.
std::optional<RawObject> decodeRawObject(std::string_view text);

// The object text with the members in ascending key order, each value written as it is held.
// Values must be valid JSON texts.
std::string encodeRawObject(const RawObject& members);

// The text of the first JSON value in `text` (leading white space skipped, anything after the
// value not examined); nullopt when no valid value starts there.
std::optional<std::string_view> firstJSONValue(std::string_view text);

// The string value of a JSON text that is a string; nullopt for any other text.
std::optional<std::string> decodeRawString(std::string_view text);

}  // namespace strev::db
