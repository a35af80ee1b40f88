#include "json/value.h"

#include <array>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/strings.h"
#include "json/writer.h"

namespace strev::json {

Value Value::Bool(bool b) {
  Value v;
  v.data_ = b;
  return v;
}

Value Value::NumberLiteral(std::string literal) {
  Value v;
  v.data_ = NumberText{std::move(literal)};
  return v;
}

Value Value::Int(int64_t i) { return NumberLiteral(std::to_string(i)); }
Value Value::Uint(uint64_t u) { return NumberLiteral(std::to_string(u)); }

Value Value::Float(double f) { return NumberLiteral(FormatFloat(f)); }

Value Value::String(std::string s) {
  Value v;
  v.data_ = std::move(s);
  return v;
}

Value Value::MakeArray(Array items) {
  Value v;
  v.data_ = std::move(items);
  return v;
}

Value Value::MakeObject(Object members) {
  Value v;
  v.data_ = std::move(members);
  return v;
}

namespace {

// Objects with fewer members are searched from the end; an index would cost more than it saves.
constexpr size_t kIndexedObjectSize = 16;

size_t HashKey(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// An open-addressing table of member positions: a slot holds a position plus one (0 is
// empty), found by hashing the member's key, so the keys are not copied. Each key has one
// slot, holding its last position.
class Value::KeyIndex {
 public:
  // Brings the index in step with `members` when it was built for another number of members.
  void Sync(const Object& members) {
    if (indexed_ != members.size()) Rebuild(members);
  }
  void Rebuild(const Object& members) {
    size_t capacity = 32;
    while (capacity < members.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    used_ = 0;
    for (size_t i = 0; i < members.size(); ++i) Insert(members, i);
    indexed_ = members.size();
  }
  bool InStep(const Object& members) const { return indexed_ == members.size(); }
  // The position of the last member named `key`, or npos; also npos when the members were
  // changed behind the index's back so that a recorded position no longer fits.
  size_t Lookup(const Object& members, std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
      const uint32_t slot = slots_[i];
      if (slot == 0) return std::string::npos;
      const size_t at = slot - 1;
      if (at >= members.size()) return std::string::npos;
      if (members[at].key == key) return at;
    }
  }
  // Records the last member, just appended.
  void Appended(const Object& members) {
    if ((used_ + 1) * 2 > slots_.size()) {
      Rebuild(members);
      return;
    }
    Insert(members, members.size() - 1);
    indexed_ = members.size();
  }

 private:
  void Insert(const Object& members, size_t at) {
    const std::string_view key = members[at].key;
    const size_t mask = slots_.size() - 1;
    for (size_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
      uint32_t& slot = slots_[i];
      if (slot == 0) {
        slot = static_cast<uint32_t>(at + 1);
        ++used_;
        return;
      }
      if (members[slot - 1].key == key) {
        slot = static_cast<uint32_t>(at + 1);
        return;
      }
    }
  }

  std::vector<uint32_t> slots_;
  size_t used_ = 0;
  size_t indexed_ = 0;  // the number of members the index was built for
};

void Value::IndexSlot::Delete(KeyIndex* index) { delete index; }

Value::KeyIndex* Value::IndexedMembers() {
  const Object& members = std::get<Object>(data_);
  if (members.size() < kIndexedObjectSize || members.size() >= UINT32_MAX) {
    index_.reset();
    return nullptr;
  }
  if (index_.index == nullptr) index_.index = new KeyIndex();
  index_.index->Sync(members);
  return index_.index;
}

size_t Value::PositionOf(std::string_view key) {
  const Object& members = std::get<Object>(data_);
  if (KeyIndex* index = IndexedMembers()) {
    const size_t at = index->Lookup(members, key);
    return at == std::string::npos ? members.size() : at;
  }
  for (size_t i = members.size(); i > 0; --i) {
    if (members[i - 1].key == key) return i - 1;
  }
  return members.size();
}

bool Value::as_bool() const { return std::get<bool>(data_); }
const std::string& Value::number_literal() const { return std::get<NumberText>(data_).literal; }
double Value::as_double() const { return std::strtod(number_literal().c_str(), nullptr); }
const std::string& Value::as_string() const { return std::get<std::string>(data_); }
const Array& Value::as_array() const { return std::get<Array>(data_); }
Array& Value::as_array() { return std::get<Array>(data_); }
const Object& Value::as_object() const { return std::get<Object>(data_); }
Object& Value::as_object() {
  index_.reset();
  return std::get<Object>(data_);
}

const Value* Value::Find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  // An index in step answers without a scan; building one is left to the mutable calls, so
  // that const lookups stay free of writes and safe to make from several threads.
  if (index_.index != nullptr && index_.index->InStep(members)) {
    const size_t at = index_.index->Lookup(members, key);
    return at == std::string::npos ? nullptr : &members[at].value;
  }
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

Value* Value::FindMutable(std::string_view key) {
  if (!is_object()) return nullptr;
  Object& members = std::get<Object>(data_);
  const size_t at = PositionOf(key);
  return at < members.size() ? &members[at].value : nullptr;
}

void Value::Set(std::string key, Value v) {
  Object& members = std::get<Object>(data_);
  const size_t at = PositionOf(key);
  if (at < members.size()) {
    members[at].value = std::move(v);
    return;
  }
  members.push_back(Member{std::move(key), std::move(v)});
  if (index_.index != nullptr) index_.index->Appended(members);
}

const char* Value::kind_name() const {
  switch (kind()) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

namespace {

std::string QuoteChar(char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string q = Quote(std::string_view(&c, 1));
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// ASCII bytes that a string literal holds as they are: printable, not the quotation mark and
// not the backslash.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
  plain['"'] = false;
  plain['\\'] = false;
  return plain;
}();

class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

  Result<Value> ParseDocument() {
    SkipSpace();
    Value v;
    TRY(ParseValue(0, v));
    SkipSpace();
    if (pos_ < s_.size()) return Invalid("after top-level value");
    return v;
  }

 private:
  Error Invalid(std::string_view context) const {
    return Errorf("invalid character {} {}", QuoteChar(s_[pos_]), context);
  }
  Error UnexpectedEnd() const { return Error::New("unexpected end of JSON input"); }

  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // The parse functions fill `out` in place: a document is mostly short strings, and moving each
  // value through a returned result several times costs as much as reading it.
  Result<void> ParseValue(int depth, Value& out) {
    if (pos_ >= s_.size()) return UnexpectedEnd();
    const char c = s_[pos_];
    switch (c) {
      case '{': return ParseObject(depth + 1, out);
      case '[': return ParseArray(depth + 1, out);
      case '"': {
        std::string str;
        TRY(ParseString(str));
        out = Value::String(std::move(str));
        return Ok();
      }
      case 't': return ParseLiteral("true", Value::Bool(true), out);
      case 'f': return ParseLiteral("false", Value::Bool(false), out);
      case 'n': return ParseLiteral("null", Value(), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
        return Invalid("looking for beginning of value");
    }
  }

  Result<void> ParseLiteral(std::string_view word, Value v, Value& out) {
    for (size_t i = 0; i < word.size(); ++i) {
      if (pos_ + i >= s_.size()) {
        pos_ = s_.size();
        return UnexpectedEnd();
      }
      if (s_[pos_ + i] != word[i]) {
        pos_ += i;
        return Invalid(fmt::format("in literal {} (expecting {})", word, QuoteChar(word[i])));
      }
    }
    pos_ += word.size();
    out = std::move(v);
    return Ok();
  }

  Result<void> ParseNumber(Value& out) {
    const size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') {
      ++pos_;
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (!digit()) return Invalid("in numeric literal");
    }
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (!digit()) return Invalid("after decimal point in numeric literal");
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (!digit()) return Invalid("in exponent of numeric literal");
      while (digit()) ++pos_;
    }
    out = Value::NumberLiteral(std::string(s_.substr(start, pos_ - start)));
    return Ok();
  }

  // Appends the string literal at the position to `out`.
  Result<void> ParseString(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      // A run of bytes that stand for themselves is taken at once.
      size_t run = pos_;
      while (run < s_.size() && kPlainStringBytes[static_cast<unsigned char>(s_[run])]) ++run;
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return Ok();
      }
      if (c < 0x20) return Invalid("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return UnexpectedEnd();
        const char e = s_[pos_];
        switch (e) {
          case '"': case '\\': case '/': out += e; ++pos_; break;
          case 'b': out += '\b'; ++pos_; break;
          case 'f': out += '\f'; ++pos_; break;
          case 'n': out += '\n'; ++pos_; break;
          case 'r': out += '\r'; ++pos_; break;
          case 't': out += '\t'; ++pos_; break;
          case 'u': {
            ++pos_;
            char32_t r = TRY(ParseHex4());
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate pairs with a following low surrogate escape.
              if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
                const size_t save = pos_;
                pos_ += 2;
                char32_t low = TRY(ParseHex4());
                if (low >= 0xDC00 && low < 0xE000) {
                  r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
                } else {
                  pos_ = save;
                  r = kRuneError;
                }
              } else {
                r = kRuneError;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = kRuneError;
            }
            AppendRune(out, r);
            break;
          }
          default:
            return Invalid("in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      auto [r, n] = DecodeRune(s_.substr(pos_));
      if (r == kRuneError && n == 1) {
        AppendRune(out, kRuneError);
      } else {
        out.append(s_.substr(pos_, n));
      }
      pos_ += n;
    }
  }

  Result<char32_t> ParseHex4() {
    char32_t r = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= s_.size()) return UnexpectedEnd();
      const char h = s_[pos_];
      int v;
      if (h >= '0' && h <= '9') v = h - '0';
      else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
      else return Invalid("in \\u hexadecimal character escape");
      r = r << 4 | static_cast<char32_t>(v);
      ++pos_;
    }
    return r;
  }

  Error TooDeep() const { return Errorf("exceeded max depth of {} levels", options_.max_depth); }

  // Members and items of the containers being parsed are gathered on one stack shared by every
  // level, then moved once into a container of exactly their number: growing each container
  // as it is read costs more than the parse itself on documents of many small objects.
  Result<void> ParseObject(int depth, Value& out) {
    if (depth > options_.max_depth) return TooDeep();
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      out = Value::MakeObject();
      return Ok();
    }
    const size_t base = members_.size();
    while (true) {
      SkipSpace();
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] != '"') return Invalid("looking for beginning of object key string");
      std::string key;
      TRY(ParseString(key));
      SkipSpace();
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] != ':') return Invalid("after object key");
      ++pos_;
      SkipSpace();
      Value v;
      TRY(ParseValue(depth, v));
      members_.push_back(Member{std::move(key), std::move(v)});
      SkipSpace();
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        out = Value::MakeObject(TakeFrom(members_, base));
        return Ok();
      }
      return Invalid("after object key:value pair");
    }
  }

  Result<void> ParseArray(int depth, Value& out) {
    if (depth > options_.max_depth) return TooDeep();
    ++pos_;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      out = Value::MakeArray();
      return Ok();
    }
    const size_t base = items_.size();
    while (true) {
      SkipSpace();
      Value v;
      TRY(ParseValue(depth, v));
      items_.push_back(std::move(v));
      SkipSpace();
      if (pos_ >= s_.size()) return UnexpectedEnd();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        out = Value::MakeArray(TakeFrom(items_, base));
        return Ok();
      }
      return Invalid("after array element");
    }
  }

  // The entries of `stack` from `base` on, moved into a vector of their own size.
  template <class T>
  static std::vector<T> TakeFrom(std::vector<T>& stack, size_t base) {
    std::vector<T> out;
    out.reserve(stack.size() - base);
    for (size_t i = base; i < stack.size(); ++i) out.push_back(std::move(stack[i]));
    stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    return out;
  }

  std::string_view s_;
  ParseOptions options_;
  size_t pos_ = 0;
  std::vector<Member> members_;
  Array items_;
};

}  // namespace

Result<Value> Parse(std::string_view text, ParseOptions options) { return Parser(text, options).ParseDocument(); }

}  // namespace strev::json
