// Value: a parsed JSON document, and the "any" type of the contracts.
//
// Objects keep their members in input order, duplicates included; lookups take the last
// occurrence. Numbers keep their literal text so that decoding into an integer or a float
// is exact. When written (Writer::WriteValue) a Value follows the "any" rules: object
// members sorted by key with the last duplicate winning.
#pragma once

#include <cstdint>
#include <utility>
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
  // The members for changing them directly. Keyed access (Set, FindMutable) keeps an index
  // of a large object's keys; this drops it, so a reference taken here must not be used to
  // change keys after a later Set or FindMutable on the same value.
  Object& as_object();

  // The last member named exactly `key`, or nullptr (also when this is not an object).
  const Value* Find(std::string_view key) const;
  // As Find, for changing the member in place; the pointer is good until the next change of
  // the members.
  Value* FindMutable(std::string_view key);
  // Replaces the last member named `key` or appends one. The value must be an object.
  // FindMutable and Set take constant time on average however many members the object has.
  void Set(std::string key, Value v);

  // A short name of the kind for messages: "null", "bool", "number", "string", "array", "object".
  const char* kind_name() const;

  friend bool operator==(const Value&, const Value&);

 private:
  struct NumberText {
    std::string literal;
    bool operator==(const NumberText&) const = default;
  };

  // The position of the last member of each key of a large object. A copy of the value starts
  // without one; a moved value keeps it (the members keep their positions).
  class KeyIndex;
  class IndexSlot {
   public:
    IndexSlot() = default;
    IndexSlot(const IndexSlot&) {}
    IndexSlot& operator=(const IndexSlot&) {
      reset();
      return *this;
    }
    IndexSlot(IndexSlot&& other) noexcept : index(std::exchange(other.index, nullptr)) {}
    IndexSlot& operator=(IndexSlot&& other) noexcept {
      if (this != &other) {
        reset();
        index = std::exchange(other.index, nullptr);
      }
      return *this;
    }
    ~IndexSlot() { reset(); }
    void reset() {
      if (index != nullptr) Delete(index);
      index = nullptr;
    }
    KeyIndex* index = nullptr;  // owned

   private:
    static void Delete(KeyIndex* index);
  };
  // The index of this object when it is worth having, built or brought in step; nullptr for
  // a small object.
  KeyIndex* IndexedMembers();
  // The position of the last member named `key`, or the object's size.
  size_t PositionOf(std::string_view key);

  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> data_;
  IndexSlot index_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

// Nesting of arrays and objects that Parse accepts by default. Parsing, decoding, writing and
// destroying a value recurse once per level; this many levels stay well inside a small thread
// stack (a few hundred KiB), where the 10,000 levels some readers allow would not.
inline constexpr int kDefaultMaxDepth = 512;

struct ParseOptions {
  int max_depth = kDefaultMaxDepth;
};

// Parses exactly one JSON value (surrounding white space allowed). Invalid UTF-8 inside
// strings decodes as U+FFFD. Errors read like "invalid character 'x' looking for beginning
// of value", "unexpected end of JSON input" and "exceeded max depth of 512 levels".
Result<Value> Parse(std::string_view text, ParseOptions options = {});

}  // namespace strev::json
