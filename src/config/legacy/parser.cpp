#include "config/legacy/parser.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/strings.h"
#include "json/writer.h"

namespace strev::config::legacy {

namespace {

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Skips white space and "#" comments (to the end of their line) from `pos`.
size_t SkipWhitespaceAndComments(std::string_view text, size_t pos) {
  while (pos < text.size()) {
    if (IsSpaceByte(text[pos])) {
      ++pos;
    } else if (text[pos] == '#') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else {
      break;
    }
  }
  return pos;
}

bool ContinuesName(std::string_view rest) {
  if (rest.empty()) return false;
  if (rest[0] == '_') return true;
  const DecodedRune r = DecodeRune(rest);
  const int8_t type = u_charType(static_cast<UChar32>(r.rune));
  switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER: return true;
    default: return false;
  }
}

struct AnnotationScan {
  std::optional<size_t> assignment;  // index of the "=" when found
  size_t stopped = 0;                // where the scan ended
};

// Finds the assignment sign after a type annotation that starts at `start` (the ":"),
// passing brackets and quoted text.
AnnotationScan AnnotationAssignmentIndex(std::string_view text, size_t start) {
  int depth = 0;
  char quote = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"': quote = c; break;
      case '(':
      case '[':
      case '{': ++depth; break;
      case ')':
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '#':
        while (i < text.size() && text[i] != '\n') ++i;
        if (depth == 0) return {std::nullopt, i};
        break;
      case '\n':
        if (depth == 0) return {std::nullopt, i};
        break;
      case '=': {
        if (depth > 0) break;
        const bool next_eq = i + 1 < text.size() && text[i + 1] == '=';
        const bool prev_op = i > 0 && std::string_view("=!<>").find(text[i - 1]) != std::string_view::npos;
        if (!next_eq && !prev_op) return {i, i};
        break;
      }
      default: break;
    }
  }
  return {std::nullopt, text.size()};
}

// The text from the opening brace of the first acceptable "config = {" to the end.
Result<std::string_view> ExtractConfigDict(std::string_view text) {
  constexpr std::string_view kName = "config";
  size_t from = 0;
  // Whether the current line holds only blanks up to `scanned`: kept as the search moves on,
  // so that no candidate scans its line again (a long line of candidates stays linear).
  size_t scanned = 0;
  bool blank_line_so_far = true;
  for (;;) {
    const size_t at = text.find(kName, from);
    if (at == std::string_view::npos) return Error::New("legacy config: could not find 'config = {' assignment");
    from = at + kName.size();

    for (; scanned < at; ++scanned) {
      const char c = text[scanned];
      if (c == '\n') {
        blank_line_so_far = true;
      } else if (c != ' ' && c != '\t') {
        blank_line_so_far = false;
      }
    }
    if (!blank_line_so_far) continue;
    if (ContinuesName(text.substr(from))) continue;

    size_t pos = SkipWhitespaceAndComments(text, from);
    if (pos < text.size() && text[pos] == ':') {
      AnnotationScan scan = AnnotationAssignmentIndex(text, pos);
      if (!scan.assignment) {
        from = std::max(from, scan.stopped);
        continue;
      }
      pos = *scan.assignment;
    }
    if (pos >= text.size() || text[pos] != '=') {
      from = std::max(from, pos);
      continue;
    }
    pos = SkipWhitespaceAndComments(text, pos + 1);
    if (pos >= text.size() || text[pos] != '{') {
      from = std::max(from, pos);
      continue;
    }
    return text.substr(pos);
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Value> ParseValue() {
    ++depth_;
    Result<Value> v = ParseValueAtDepth();
    --depth_;
    return v;
  }

 private:
  Result<Value> ParseValueAtDepth() {
    if (depth_ > kMaxNestingDepth) return Errorf("nesting depth exceeds {}", kMaxNestingDepth);
    Skip();
    if (pos_ >= text_.size()) return Error::New("unexpected end of input");
    const char c = text_[pos_];
    if (IsQuote(c)) return ParseString();
    if (c == '(') return ParseSequence(')', "tuple");
    if (c == '[') return ParseSequence(']', "list");
    if (c == '{') return ParseDict();
    return ParseScalar();
  }

  void Skip() { pos_ = SkipWhitespaceAndComments(text_, pos_); }

  Result<void> Expect(char want) {
    Skip();
    if (pos_ >= text_.size()) return Errorf("expected '{}' but reached end of input", want);
    if (text_[pos_] != want) return Errorf("expected '{}' but got '{}' at position {}", want, text_[pos_], pos_);
    ++pos_;
    return Ok();
  }

  Result<Value> ParseDict() {
    ++pos_;  // "{"
    Value out{Value::Kind::kMap};
    // Positions of the entries by key: a later duplicate replaces the earlier entry in place
    // without a scan, so a dictionary of many keys reads in linear time.
    std::unordered_map<std::string, size_t> positions;
    for (;;) {
      Skip();
      if (pos_ >= text_.size()) return Error::New("unterminated dict");
      if (text_[pos_] == '}') {
        ++pos_;
        return out;
      }
      auto key = ParseValue();
      if (!key) return Wrap(key.error(), "dict key");
      std::string name = key->kind == Value::Kind::kString ? key->s : TextForm(*key);
      TRY(Expect(':'));
      auto value = ParseValue();
      if (!value) return Wrapf(value.error(), "dict value for key {}", Quote(name));
      if (auto [it, added] = positions.try_emplace(name, out.map.size()); !added) {
        out.map[it->second].value = std::move(*value);
      } else {
        out.map.push_back(Value::Entry{std::move(name), std::move(*value)});
      }
      Skip();
      if (pos_ >= text_.size()) return Error::New("unterminated dict");
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == '}') {
        ++pos_;
        return out;
      }
      return Errorf("expected ',' or '}}' in dict at position {}", pos_);
    }
  }

  // Lists and tuples both give a list.
  Result<Value> ParseSequence(char close, std::string_view kind) {
    ++pos_;
    Value out{Value::Kind::kList};
    for (;;) {
      Skip();
      if (pos_ >= text_.size()) return Errorf("unterminated {}", kind);
      if (text_[pos_] == close) {
        ++pos_;
        return out;
      }
      auto item = ParseValue();
      if (!item) return Wrapf(item.error(), "{} element", kind);
      out.list.push_back(std::move(*item));
      Skip();
      if (pos_ >= text_.size()) return Errorf("unterminated {}", kind);
      if (text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (text_[pos_] == close) {
        ++pos_;
        return out;
      }
      return Errorf("expected ',' or '{}' in {} at position {}", close, kind, pos_);
    }
  }

  // Text that is not UTF-8 would come back changed from every writer of the configuration
  // (each writes U+FFFD in its place), so it is refused here, where it enters.
  static Result<Value> Text(std::string text, std::string_view what, size_t position) {
    if (!IsValidUTF8(text)) return Errorf("invalid UTF-8 in {} at position {}", what, position);
    return Value::String(std::move(text));
  }

  Result<Value> ParseString() {
    const size_t opening = pos_;
    const char quote = text_[pos_];
    const std::string triple(3, quote);
    if (text_.substr(pos_, 3) == triple) {
      const size_t start = pos_ + 3;
      const size_t end = text_.find(triple, start);
      if (end == std::string_view::npos) return Error::New("unterminated triple-quoted string");
      pos_ = end + 3;
      return Text(std::string(text_.substr(start, end - start)), "string", opening);
    }
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return Error::New("unterminated string");
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return Text(std::move(out), "string", opening);
      }
      if (c != '\\') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= text_.size()) return Error::New("unterminated string escape");
      const char e = text_[pos_ + 1];
      switch (e) {
        case '"':
        case '\'':
        case '\\': out.push_back(e); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        default:
          out.push_back('\\');
          out.push_back(e);
      }
      pos_ += 2;
    }
  }

  Result<Value> ParseScalar() {
    const size_t start = pos_;
    constexpr std::string_view kStops = ",}]):# \t\r\n";
    while (pos_ < text_.size() && kStops.find(text_[pos_]) == std::string_view::npos) ++pos_;
    const std::string word(TrimSpace(text_.substr(start, pos_ - start)));
    if (word.empty()) return Errorf("empty scalar at position {}", start);
    if (word == "None") return Value::None();
    if (word == "True") return Value::Bool(true);
    if (word == "False") return Value::Bool(false);
    if (auto i = ParseInt(word)) return Value::Int(*i);
    if (auto f = ParseFloat(word)) return Value::Float(*f);
    return Text(word, "scalar", start);
  }

  static std::optional<int64_t> ParseInt(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty() || digits[0] == '+') return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 10);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
  }

  static std::optional<double> ParseFloat(std::string_view word) {
    std::string_view body = word;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
      negative = body[0] == '-';
      body.remove_prefix(1);
    }
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -v : v;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace

Value Value::Bool(bool v) {
  Value out{Kind::kBool};
  out.b = v;
  return out;
}

Value Value::Int(int64_t v) {
  Value out{Kind::kInt};
  out.i = v;
  return out;
}

Value Value::Float(double v) {
  Value out{Kind::kFloat};
  out.f = v;
  return out;
}

Value Value::String(std::string v) {
  Value out{Kind::kString};
  out.s = std::move(v);
  return out;
}

const Value* Value::Find(std::string_view key) const {
  for (const Entry& e : map) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

std::string TextForm(const Value& value) {
  switch (value.kind) {
    case Value::Kind::kNone: return "<nil>";
    case Value::Kind::kBool: return value.b ? "true" : "false";
    case Value::Kind::kInt: return std::to_string(value.i);
    case Value::Kind::kFloat:
      if (std::isnan(value.f)) return "NaN";
      if (std::isinf(value.f)) return value.f > 0 ? "+Inf" : "-Inf";
      return json::FormatFloat(value.f);
    case Value::Kind::kString: return value.s;
    case Value::Kind::kList: {
      std::vector<std::string> parts;
      for (const Value& item : value.list) parts.push_back(TextForm(item));
      return "[" + Join(parts, " ") + "]";
    }
    case Value::Kind::kMap: {
      std::vector<std::string> parts;
      for (const Value::Entry& e : value.map) parts.push_back(e.key + ":" + TextForm(e.value));
      return "map[" + Join(parts, " ") + "]";
    }
  }
  return "";
}

Result<Config> ParseLegacyConfig(std::string_view content) {
  const std::string_view dict = TRY(ExtractConfigDict(content));
  Parser parser(dict);
  auto root = parser.ParseValue();
  if (!root) return Wrap(root.error(), "legacy config");
  Config out;
  for (Value::Entry& entry : root->map) {
    if (!entry.value.is_map()) continue;
    const std::string name = ToUpper(entry.key);
    if (name == "DEFAULT") {
      out.Default = std::move(entry.value);
    } else if (name == "TRACKERS") {
      out.Trackers = std::move(entry.value);
    } else if (name == "TORRENT_CLIENTS") {
      out.TorrentClients = std::move(entry.value);
    }
  }
  return out;
}

}  // namespace strev::config::legacy
