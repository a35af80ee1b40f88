// Value: a parsed JSON document, and the "any" type of the contracts.
//
// Objects keep their members in input order, duplicates included; lookups take the last
// occurrence. Numbers keep their literal text so that decoding into an integer or a float
// is exact. When written (Writer::WriteValue) a Value follows the "any" rules: object
// members sorted by key with the last duplicate winning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace strev::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;
  static Value Bool(bool b);
  // `literal` must be a valid JSON number.
  static Value NumberLiteral(std::string literal);
  static Value Int(int64_t v);
  static Value Uint(uint64_t v);
  // Written in the shortest round-trip form; NaN and infinities make encoding fail.
  static Value Float(double v);
  static Value String(std::string s);
  static Value MakeArray(Array items = {});
  static Value MakeObject(Object members = {});

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_number() const { return kind() == Kind::kNumber; }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }

  bool as_bool() const;
  const std::string& number_literal() const;
  double as_double() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // The last member named exactly `key`, or nullptr (also when this is not an object).
  const Value* Find(std::string_view key) const;
  // Replaces the last member named `key` or appends one. The value must be an object.
  void Set(std::string key, Value v);

  // A short name of the kind for messages: "null", "bool", "number", "string", "array", "object".
  const char* kind_name() const;

  friend bool operator==(const Value&, const Value&);

 private:
  struct NumberText {
    std::string literal;
    bool operator==(const NumberText&) const = default;
  };
  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

struct ParseOptions {
  int max_depth = 10000;
};

// Parses exactly one JSON value (surrounding white space allowed). Invalid UTF-8 inside
// strings decodes as U+FFFD. Errors read like "invalid character 'x' looking for beginning
// of value" and "unexpected end of JSON input".
Result<Value> Parse(std::string_view text, ParseOptions options = {});

}  // namespace strev::json
