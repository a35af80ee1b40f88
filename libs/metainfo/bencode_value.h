// The dynamic bencode value: what decoding yields for a target that accepts any value, and
// the form through which dictionaries with unknown keys are rewritten.
//
// A Value is absent (nothing to encode), a signed 64-bit integer, a byte string (text whose
// bytes are not checked as UTF-8), a list or a dictionary. Dictionaries keep their keys in
// ascending byte order, which is the order encoding writes them in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace strev::bencode {

class Value {
 public:
  using List = std::vector<Value>;
  using Dict = std::map<std::string, Value, std::less<>>;

  Value() = default;
  Value(int64_t integer) : v_(integer) {}
  Value(int integer) : v_(static_cast<int64_t>(integer)) {}
  Value(std::string text) : v_(std::move(text)) {}
  Value(const char* text) : v_(std::string(text)) {}
  Value(List list) : v_(std::move(list)) {}
  Value(Dict dict) : v_(std::move(dict)) {}

  bool IsAbsent() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsInt() const { return std::holds_alternative<int64_t>(v_); }
  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsList() const { return std::holds_alternative<List>(v_); }
  bool IsDict() const { return std::holds_alternative<Dict>(v_); }

  // Accessors of the held kind; calling one for another kind is a programming error.
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const List& AsList() const { return std::get<List>(v_); }
  List& AsList() { return std::get<List>(v_); }
  const Dict& AsDict() const { return std::get<Dict>(v_); }
  Dict& AsDict() { return std::get<Dict>(v_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, int64_t, std::string, List, Dict> v_;
};

}  // namespace strev::bencode
