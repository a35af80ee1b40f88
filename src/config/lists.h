// The two list types of the configuration where a user may write a list or a single text.
//
// Both are plain lists of strings in JSON output and in YAML output. They differ in what
// else they accept: a CSVList reads a YAML scalar as a comma-separated list, a StringList
// reads a YAML scalar or a JSON string as a list of exactly that one text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.h"

namespace strev::config {

class CSVList : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
  CSVList() = default;
  explicit CSVList(std::vector<std::string> items) : std::vector<std::string>(std::move(items)) {}
};

class StringList : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;
  StringList() = default;
  explicit StringList(std::vector<std::string> items) : std::vector<std::string>(std::move(items)) {}
};

// The comma list rule: split at every ",", trim each piece, drop empty pieces, keep the
// order. "a, ,b," gives a and b; an empty text gives an empty list.
std::vector<std::string> splitCSV(std::string_view text);

// The trimmed non-blank entries of a list, in order.
std::vector<std::string> nonEmptyStrings(const std::vector<std::string>& list);

// JSON: a CSVList is an array of strings (null reads as empty); a StringList also takes a
// single string as a one-entry list, anything else fails with
// "config: expected string list or string".
STREV_JSON_DECLARE_CUSTOM(CSVList);
STREV_JSON_DECLARE_CUSTOM(StringList);

}  // namespace strev::config
