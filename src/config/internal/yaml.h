// A bounded YAML node tree for the configuration codecs.
//
// The parser resolves aliases into copies while it converts the document, and counts the
// bytes those copies add to the tree (node records, keys, scalars and tags): a document whose
// aliases copy more than `max_alias_bytes`, or whose nesting passes `max_depth`, is refused
// instead of growing without limit. What is written without aliases is bounded by the size
// of the text. Error texts name lines, kinds and keys, never scalar content, because
// configuration files carry secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/imported.h"
#include "json/value.h"

namespace strev::config::internal {

struct YamlNode {
  enum class Kind { kNull, kScalar, kSequence, kMapping };
  struct Entry;

  Kind kind = Kind::kNull;
  std::string text;     // scalar text as written (without quotes)
  bool quoted = false;  // scalar written in quotes (or as a block): always a string
  std::string tag;      // explicit tag ("tag:yaml.org,2002:str", ...) or empty
  int line = 0;         // 1-based; 0 for built nodes
  std::vector<YamlNode> items;
  std::vector<Entry> entries;  // mapping entries in document order

  bool is_null() const { return kind == Kind::kNull; }
  bool is_scalar() const { return kind == Kind::kScalar; }
  bool is_sequence() const { return kind == Kind::kSequence; }
  bool is_mapping() const { return kind == Kind::kMapping; }

  // The value of the first entry whose key is exactly `key`, or nullptr.
  const YamlNode* Find(std::string_view key) const;

  static YamlNode Null();
  static YamlNode Plain(std::string text);
  static YamlNode Quoted(std::string text);
  static YamlNode Sequence(std::vector<YamlNode> items = {});
  static YamlNode Mapping();
  void Add(std::string key, YamlNode value);
};

struct YamlNode::Entry {
  std::string key;
  YamlNode value;
};

struct YamlLimits {
  // Bytes that alias copies may add: several times what a document within the import limit
  // can hold, far below what a few nested aliases reach (gigabytes from a few kilobytes).
  size_t max_alias_bytes = 4 * kMaxImportBytes;
  int max_depth = 64;
};

// Parses the first document of `text`. An empty document gives a null node. Mapping keys
// must be scalars and unique within their mapping; keys and scalars must be valid UTF-8.
Result<YamlNode> ParseYaml(std::string_view text, const YamlLimits& limits = {});

// Writes the tree as block YAML with two-space indentation. Quoted scalars are written in
// double quotes, plain ones as they are; empty collections in flow form.
Result<std::string> EmitYaml(const YamlNode& root);

// The YAML kind name of a node as the messages show it: "!!null", "!!str", "!!int",
// "!!float", "!!bool", "!!seq", "!!map".
std::string ResolvedTag(const YamlNode& node);

// A scalar resolved by the core schema: null, bool, integer, float or string.
json::Value YamlToAny(const YamlNode& node);
// The reverse: strings quoted, numbers and booleans plain.
YamlNode AnyToYaml(const json::Value& value);

// "yaml: line N: " before a message, or "yaml: " for nodes without a line.
Error YamlErrorAt(const YamlNode& node, std::string_view message);

// Typed scalar decoding with the YAML reader's rules. Null leaves a scalar target unchanged.
Result<void> DecodeYamlString(const YamlNode& node, std::string& out);
Result<void> DecodeYamlBool(const YamlNode& node, bool& out);
Result<void> DecodeYamlInt(const YamlNode& node, int64_t& out);
Result<void> DecodeYamlFloat(const YamlNode& node, double& out);
// A sequence of scalars; null gives an empty list.
Result<void> DecodeYamlStrings(const YamlNode& node, std::vector<std::string>& out);

}  // namespace strev::config::internal
