#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>

#include "base/strings.h"
#include "base/time.h"
#include "json/value.h"

namespace strev::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// ASCII bytes written as they are: printable, and none of the quotation mark, the backslash,
// "<", ">" or "&".
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

}  // namespace

std::string FormatFloat(double v) {
  // The shortest round-trip digits come from to_chars; the layout is ours, because plain
  // notation must pad with zeros ("12345678901234567000") rather than print exact digits.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const size_t e = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exp = std::stoi(sci.substr(e + 1));
  const double abs = std::fabs(v);
  std::string out = negative ? "-" : "";
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    out += std::to_string(exp < 0 ? -exp : exp);
    return out;
  }
  if (abs == 0) return out + "0";
  if (exp >= 0) {
    const size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

void AppendQuotedString(std::string& out, std::string_view s) {
  out += '"';
  while (!s.empty()) {
    // A run of bytes written as they are goes out at once.
    size_t run = 0;
    while (run < s.size() && kPlainBytes[static_cast<unsigned char>(s[run])]) ++run;
    if (run > 0) {
      out.append(s.data(), run);
      s.remove_prefix(run);
      continue;
    }
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      s.remove_prefix(1);
      continue;
    }
    auto [r, n] = DecodeRune(s);
    if (r == kRuneError && n == 1) {
      AppendRune(out, kRuneError);
    } else if (r == 0x2028) {
      out += "\\u2028";
    } else if (r == 0x2029) {
      out += "\\u2029";
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  out += '"';
}

void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Int(int64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void Writer::Uint(uint64_t v) {
  BeforeValue();
  out_ += std::to_string(v);
}

void Writer::Float(double v) {
  if (!std::isfinite(v)) {
    Fail(Errorf("json: unsupported value: {}", std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf")));
    BeforeValue();
    out_ += "null";
    return;
  }
  BeforeValue();
  out_ += FormatFloat(v);
}

void Writer::NumberLiteral(std::string_view literal) {
  BeforeValue();
  out_ += literal;
}

void Writer::Raw(std::string_view canonical_json) {
  BeforeValue();
  out_ += canonical_json;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuotedString(out_, s);
}

void Writer::Time(const strev::Time& t) {
  if (!t.InRFC3339Range()) Fail(Error::New("Time.MarshalJSON: year outside of range [0,9999]"));
  String(t.FormatRFC3339Nano());
}

void Writer::WriteValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: Null(); return;
    case Value::Kind::kBool: Bool(v.as_bool()); return;
    case Value::Kind::kNumber: {
      const std::string& lit = v.number_literal();
      if (lit == "nan" || lit == "-nan" || lit == "inf" || lit == "-inf") {
        Float(std::strtod(lit.c_str(), nullptr));  // records the unsupported-value failure
        return;
      }
      NumberLiteral(lit);
      return;
    }
    case Value::Kind::kString: String(v.as_string()); return;
    case Value::Kind::kArray:
      BeginArray();
      for (const Value& item : v.as_array()) WriteValue(item);
      EndArray();
      return;
    case Value::Kind::kObject: {
      // Later duplicates replace earlier ones; keys are written in byte order.
      std::map<std::string_view, const Value*> sorted;
      for (const Member& m : v.as_object()) sorted[m.key] = &m.value;
      BeginObject();
      for (const auto& [key, value] : sorted) {
        Key(key);
        WriteValue(*value);
      }
      EndObject();
      return;
    }
  }
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
}

void Writer::Key(std::string_view key) {
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  AppendQuotedString(out_, key);
  out_ += ':';
  after_key_ = true;
}

void Writer::EndObject() {
  out_ += '}';
  first_.pop_back();
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
}

void Writer::EndArray() {
  out_ += ']';
  first_.pop_back();
}

void Writer::Fail(Error error) {
  if (!error_) error_ = std::move(error);
}

Result<std::string> Writer::Take() {
  if (error_) return *error_;
  return std::move(out_);
}

}  // namespace strev::json
