#include "services/db/internal/raw_json.h"

#include <algorithm>
#include <array>

#include "json/value.h"
#include "json/writer.h"

namespace strev::db {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

// Bytes that end a plain run inside a string literal: the closing quote, an escape, and the
// control characters a literal may not hold.
constexpr std::array<bool, 256> kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A recursive check with the parser's grammar: the same literals, numbers, escapes and
// nesting limit; any byte from 0x80 up is accepted inside strings, as the parser replaces
// invalid UTF-8 instead of failing.
class validator {
 public:
  // With `extents`, the extent of every object and array is recorded there, by opening offset.
  validator(std::string_view text, std::vector<std::pair<size_t, size_t>>* extents) : s_(text), extents_(extents) {}

  bool Document() {
    pos_ = skipSpace(s_, 0);
    if (!Value(0)) return false;
    pos_ = skipSpace(s_, pos_);
    return pos_ == s_.size();
  }

 private:
  bool Value(int depth) {
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{': return Object(depth + 1);
      case '[': return Array(depth + 1);
      case '"': return String();
      case 't': return Literal("true");
      case 'f': return Literal("false");
      case 'n': return Literal("null");
      default: return Number();
    }
  }

  bool Literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }

  bool Number() {
    if (s_[pos_] == '-') ++pos_;
    if (!Digit()) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (Digit()) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!Digit()) return false;
      while (Digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!Digit()) return false;
      while (Digit()) ++pos_;
    }
    return true;
  }

  bool String() {
    ++pos_;  // opening quote
    while (true) {
      while (pos_ < s_.size() && !kStringStops[static_cast<unsigned char>(s_[pos_])]) ++pos_;
      if (pos_ >= s_.size()) return false;
      const char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return false;  // a control character
      if (++pos_ >= s_.size()) return false;
      switch (s_[pos_]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
          ++pos_;
          break;
        case 'u':
          if (pos_ + 4 >= s_.size()) return false;
          for (size_t i = 1; i <= 4; ++i) {
            if (!isHex(s_[pos_ + i])) return false;
          }
          pos_ += 5;
          break;
        default:
          return false;
      }
    }
  }

  // Records the container opening at the current position; `Close` completes the record.
  size_t Open() {
    if (extents_ == nullptr) return 0;
    extents_->emplace_back(pos_, 0);
    return extents_->size() - 1;
  }
  bool Close(size_t record) {
    ++pos_;
    if (extents_ != nullptr) (*extents_)[record].second = pos_;
    return true;
  }

  bool Object(int depth) {
    if (depth > json::kDefaultMaxDepth) return false;
    const size_t record = Open();
    pos_ = skipSpace(s_, pos_ + 1);
    if (pos_ < s_.size() && s_[pos_] == '}') return Close(record);
    while (true) {
      pos_ = skipSpace(s_, pos_);
      if (pos_ >= s_.size() || s_[pos_] != '"' || !String()) return false;
      pos_ = skipSpace(s_, pos_);
      if (pos_ >= s_.size() || s_[pos_] != ':') return false;
      pos_ = skipSpace(s_, pos_ + 1);
      if (!Value(depth)) return false;
      pos_ = skipSpace(s_, pos_);
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] != '}') return false;
      return Close(record);
    }
  }

  bool Array(int depth) {
    if (depth > json::kDefaultMaxDepth) return false;
    const size_t record = Open();
    pos_ = skipSpace(s_, pos_ + 1);
    if (pos_ < s_.size() && s_[pos_] == ']') return Close(record);
    while (true) {
      pos_ = skipSpace(s_, pos_);
      if (!Value(depth)) return false;
      pos_ = skipSpace(s_, pos_);
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] != ']') return false;
      return Close(record);
    }
  }

  std::string_view s_;
  std::vector<std::pair<size_t, size_t>>* extents_;
  size_t pos_ = 0;
};

// The bytes a string literal is skipped to: its closing quote and escapes.
constexpr std::array<bool, 256> kQuoteStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// The position just past the string literal that opens at `pos`.
size_t skipString(std::string_view text, size_t pos) {
  ++pos;  // opening quote
  while (pos < text.size()) {
    while (pos < text.size() && !kQuoteStops[static_cast<unsigned char>(text[pos])]) ++pos;
    if (pos >= text.size()) break;
    if (text[pos] == '\\') {
      pos += 2;
      continue;
    }
    return pos + 1;  // the closing quote
  }
  return text.size();
}

// Bytes that matter while skipping a container: its brackets and the quotes of its strings.
constexpr std::array<bool, 256> kContainerStops = [] {
  std::array<bool, 256> stops{};
  for (char c : {'"', '{', '}', '[', ']'}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

// The position just past the value that starts at `pos`. The text is known to be valid JSON;
// `doc`, when given, is a checked text that holds it.
size_t skipValue(std::string_view text, size_t pos, const CheckedJSON* doc = nullptr) {
  const char first = text[pos];
  if (first == '"') return skipString(text, pos);
  if (first == '{' || first == '[') {
    if (doc != nullptr) {
      if (const char* end = doc->ContainerEnd(text.data() + pos); end != nullptr) {
        return static_cast<size_t>(end - text.data());
      }
    }
    int depth = 0;
    while (pos < text.size()) {
      while (pos < text.size() && !kContainerStops[static_cast<unsigned char>(text[pos])]) ++pos;
      if (pos >= text.size()) break;
      const char c = text[pos];
      if (c == '"') {
        pos = skipString(text, pos);
        continue;
      }
      depth += (c == '{' || c == '[') ? 1 : -1;
      ++pos;
      if (depth == 0) break;
    }
    return pos;
  }
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ',' || c == '}' || c == ']' || isSpace(c)) break;
    ++pos;
  }
  return pos;
}

// The contents of a valid string literal (quotes included in `literal`) when they need no
// decoding: no escape and nothing outside ASCII, whose invalid forms the parser replaces.
std::optional<std::string_view> plainStringContents(std::string_view literal) {
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  for (const char c : inner) {
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  return inner;
}

// Decodes the valid string literal `literal` into `scratch` unless it is plain; the view is
// good while both live.
std::optional<std::string_view> decodeStringLiteral(std::string_view literal, std::string& scratch) {
  if (auto plain = plainStringContents(literal)) return plain;
  auto parsed = json::Parse(literal);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  scratch = parsed->as_string();
  return std::string_view(scratch);
}

// Walks the members of a valid object text that starts at `start`.
template <class Fn>
bool walkMembers(std::string_view text, size_t start, const CheckedJSON* doc, Fn&& member) {
  size_t pos = skipSpace(text, start + 1);
  if (pos >= text.size() || text[pos] == '}') return true;
  std::string scratch;
  while (pos < text.size()) {
    const size_t key_end = skipString(text, pos);
    auto key = decodeStringLiteral(text.substr(pos, key_end - pos), scratch);
    if (!key) return false;
    pos = skipSpace(text, key_end);
    pos = skipSpace(text, pos + 1);  // the colon
    const size_t value_end = skipValue(text, pos, doc);
    if (!member(*key, text.substr(pos, value_end - pos))) return true;
    pos = skipSpace(text, value_end);
    if (pos >= text.size() || text[pos] == '}') break;
    pos = skipSpace(text, pos + 1);  // the comma
  }
  return true;
}

}  // namespace

bool isValidJSON(std::string_view text) { return validator(text, nullptr).Document(); }

std::optional<CheckedJSON> CheckedJSON::Check(std::string_view text) {
  CheckedJSON checked;
  checked.text_ = text;
  if (!validator(text, &checked.extents_).Document()) return std::nullopt;
  return checked;
}

const char* CheckedJSON::ContainerEnd(const char* open) const {
  if (open < text_.data() || open >= text_.data() + text_.size()) return nullptr;
  const size_t offset = static_cast<size_t>(open - text_.data());
  auto it = std::lower_bound(extents_.begin(), extents_.end(), offset,
                             [](const std::pair<size_t, size_t>& extent, size_t at) { return extent.first < at; });
  if (it == extents_.end() || it->first != offset) return nullptr;
  return text_.data() + it->second;
}

std::optional<RawObject> decodeRawObject(std::string_view text) {
  auto doc = CheckedJSON::Check(text);
  if (!doc) return std::nullopt;
  return decodeValidRawObject(text, &*doc);
}

namespace {

template <class Members>
std::optional<Members> decodeMembers(std::string_view text, const CheckedJSON* doc) {
  const size_t start = skipSpace(text, 0);
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  Members members;
  const bool walked = walkMembers(text, start, doc, [&](std::string_view key, std::string_view value) {
    members.insert_or_assign(std::string(key), typename Members::mapped_type(value));
    return true;
  });
  if (!walked) return std::nullopt;
  return members;
}

template <class Members>
std::string encodeMembers(const Members& members) {
  size_t size = 2;
  for (const auto& [key, value] : members) size += key.size() + value.size() + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    json::AppendQuotedString(out, key);
    out += ':';
    out += value;
  }
  out += '}';
  return out;
}

}  // namespace

std::optional<RawObject> decodeValidRawObject(std::string_view text, const CheckedJSON* doc) {
  return decodeMembers<RawObject>(text, doc);
}

std::optional<RawObjectView> decodeValidRawObjectView(std::string_view text, const CheckedJSON* doc) {
  return decodeMembers<RawObjectView>(text, doc);
}

void forEachValidRawMember(std::string_view object,
                           const std::function<bool(std::string_view key, std::string_view value)>& member,
                           const CheckedJSON* doc) {
  const size_t start = skipSpace(object, 0);
  if (start >= object.size() || object[start] != '{') return;
  walkMembers(object, start, doc, member);
}

std::string encodeRawObject(const RawObject& members) { return encodeMembers(members); }
std::string encodeRawObject(const RawObjectView& members) { return encodeMembers(members); }

std::optional<std::string_view> firstJSONValue(std::string_view text) {
  const size_t start = skipSpace(text, 0);
  if (start >= text.size()) return std::nullopt;
  const std::string_view candidate = text.substr(start, skipValue(text, start) - start);
  if (candidate.empty() || !json::Parse(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> decodeRawString(std::string_view text) {
  if (!isValidJSON(text)) return std::nullopt;
  return decodeValidRawString(text);
}

std::optional<std::string> decodeValidRawString(std::string_view text) {
  const size_t start = skipSpace(text, 0);
  if (start >= text.size() || text[start] != '"') return std::nullopt;
  std::string scratch;
  auto decoded = decodeStringLiteral(text.substr(start, skipString(text, start) - start), scratch);
  if (!decoded) return std::nullopt;
  return std::string(*decoded);
}

}  // namespace strev::db
