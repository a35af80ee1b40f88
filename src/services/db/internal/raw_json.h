// Splitting JSON objects into members whose values keep their exact source text, and writing
// objects back from such members. The workflow storage addresses snapshots by the digest of
// their text, so a member's value must never be re-serialised on its way through here.
//
// A document is checked once (isValidJSON, or decodeRawObject which checks it); the values
// taken out of a checked document are valid texts themselves, so the functions named
// "Valid..." below read them without checking again and without building a parsed tree.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace strev::db {

// Members of a JSON object, key → the value's exact text (no surrounding white space). Keys
// are unescaped; when a key repeats, its last value wins. Ordered by key bytes, the order in
// which an object built from them is written.
using RawObject = std::map<std::string, std::string>;

// The same members with their values left in the text they were read from.
using RawObjectView = std::map<std::string, std::string_view>;

// True when `text` is exactly one JSON value, white space around it allowed, by the rules of
// the project's JSON parser (its nesting limit included). Allocates nothing.
bool isValidJSON(std::string_view text);

// A text found to be valid JSON (as by isValidJSON), with the extent of each of its objects
// and arrays, so that walking the members of any object within it steps over a nested value
// at once instead of reading it through. The text must outlive it.
class CheckedJSON {
 public:
  // nullopt when `text` is not valid JSON.
  static std::optional<CheckedJSON> Check(std::string_view text);

  std::string_view text() const { return text_; }
  // One past the closing bracket of the object or array whose opening bracket is at `open`,
  // or nullptr when `open` is no such bracket of this text.
  const char* ContainerEnd(const char* open) const;

 private:
  std::string_view text_;
  // (offset of an opening bracket, offset one past its closing bracket), by opening offset.
  std::vector<std::pair<size_t, size_t>> extents_;
};

// The members of `text` when it is exactly one valid JSON object; nullopt for anything else,
// JSON null included.
std::optional<RawObject> decodeRawObject(std::string_view text);

// As decodeRawObject for a text already known to be valid JSON (a value taken out of a
// checked document): nullopt when it is not an object. With `doc`, the checked document that
// `text` is a part of, nested values are stepped over by their recorded extent.
std::optional<RawObject> decodeValidRawObject(std::string_view text, const CheckedJSON* doc = nullptr);
// As decodeValidRawObject, the values left in `text`.
std::optional<RawObjectView> decodeValidRawObjectView(std::string_view text, const CheckedJSON* doc = nullptr);

// Calls `member(key, value)` for each member of the valid JSON text `object`, in document
// order and repeats included, until it returns false; does nothing when `object` is not an
// object. The key is unescaped and lives only for the call; the value is the exact text.
// `doc` as for decodeValidRawObject.
void forEachValidRawMember(std::string_view object,
                           const std::function<bool(std::string_view key, std::string_view value)>& member,
                           const CheckedJSON* doc = nullptr);

// The text with the members in ascending key order, each value written as it is held.
// Values must be valid JSON texts.
std::string encodeRawObject(const RawObject& members);
std::string encodeRawObject(const RawObjectView& members);

// The text of the first JSON value in `text` (leading white space skipped, anything after the
// value not examined); nullopt when no valid value starts there.
std::optional<std::string_view> firstJSONValue(std::string_view text);

// The string value of a JSON text that is a string; nullopt for any other text.
std::optional<std::string> decodeRawString(std::string_view text);

// As decodeRawString for a text already known to be valid JSON.
std::optional<std::string> decodeValidRawString(std::string_view text);

}  // namespace strev::db
