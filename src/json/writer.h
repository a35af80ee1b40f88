// Writer: the one canonical JSON writer of the system.
//
// Output is compact. Strings escape the quotation mark, the backslash, control characters
// (\b \t \n \f \r, else \u00XX), "<", ">", "&", U+2028 and U+2029; invalid UTF-8 becomes
// U+FFFD. Floats take the shortest form that reads back as the same double, in plain
// notation for magnitudes in [1e-6, 1e21) or zero and "1e+21" / "1e-7" otherwise. The
// first failure (NaN, a time outside years 0..9999, a failing custom encoder) sticks and
// is returned by `Take`; later writes are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace strev {
class Time;
}

namespace strev::json {

class Value;

class Writer {
 public:
  void Null();
  void Bool(bool b);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Float(double v);
  void String(std::string_view s);
  void Time(const strev::Time& t);
  // Writes a number literal unchanged; it must be valid JSON.
  void NumberLiteral(std::string_view literal);
  // Embeds text that is already canonical JSON (one value) unchanged.
  void Raw(std::string_view canonical_json);
  // Writes a value by the "any" rules: members sorted by key, last duplicate wins.
  void WriteValue(const Value& v);

  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  void Fail(Error error);
  bool failed() const { return error_.has_value(); }

  // The document, or the first failure.
  Result<std::string> Take();

 private:
  void BeforeValue();

  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
  std::optional<Error> error_;
};

// The shortest round-trip text of a finite double in the canonical form.
std::string FormatFloat(double v);
// Appends the canonical JSON string form of `s` (with quotes).
void AppendQuotedString(std::string& out, std::string_view s);

}  // namespace strev::json
