// The older configuration file: a Python source file that assigns one dictionary literal to
// the name config. It is read, never executed: the assignment is located in the text and the
// literal is parsed by a small parser that knows only the literal subset (dictionaries,
// lists, tuples, strings, numbers, True, False and None).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace strev::config::legacy {

// One parsed value. Maps keep the order of first appearance; a later duplicate key replaces
// the value of the earlier one in place.
struct Value {
  enum class Kind { kNone, kBool, kInt, kFloat, kString, kList, kMap };
  struct Entry;

  Kind kind = Kind::kNone;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<Value> list;
  std::vector<Entry> map;

  static Value None() { return {}; }
  static Value Bool(bool v);
  static Value Int(int64_t v);
  static Value Float(double v);
  static Value String(std::string v);

  bool is_none() const { return kind == Kind::kNone; }
  bool is_map() const { return kind == Kind::kMap; }
  // The value under `key` in a map, or nullptr.
  const Value* Find(std::string_view key) const;
};

struct Value::Entry {
  std::string key;
  Value value;
};

// The text form of a value: a string as itself, integers in decimal, booleans "true" and
// "false", floats in the shortest form that reads back, None as "<nil>", a list as its
// elements' forms separated by blanks inside "[" and "]".
std::string TextForm(const Value& value);

// The three parts of the older file; each is an empty map when the file lacks it.
struct Config {
  Value Default = Value{Value::Kind::kMap};
  Value Trackers = Value{Value::Kind::kMap};
  Value TorrentClients = Value{Value::Kind::kMap};
};

// Parses the file content (bytes as they are; no decoding and no byte-order-mark handling).
// Top-level keys are compared upper-cased; only dictionary values fill a part. Failures:
// "legacy config: could not find 'config = {' assignment", or "legacy config: " around the
// parser's message (positions are byte offsets from the dictionary's opening brace).
Result<Config> ParseLegacyConfig(std::string_view content);

// Limit of nested values, the top dictionary counting as level 1.
inline constexpr int kMaxNestingDepth = 64;

}  // namespace strev::config::legacy
