// The structural check of stored section text: exactly one JSON value, and no object that
// names a member twice. It walks the text token by token, so numbers are never converted
// and a repeated name is seen before any decoder could silently keep only one of the two.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "services/db/config_sections.h"

namespace strev::db {

namespace {

const Error ErrEOF = Error::Sentinel("EOF");

// A pull tokenizer with the separator rules of a streaming JSON decoder: commas and colons
// are consumed between tokens according to the container being read, and `More` tells
// whether the current array or object has another element.
class Tokenizer {
 public:
  struct Token {
    enum class Kind { kDelim, kString, kScalar };
    Kind kind = Kind::kScalar;
    char delim = 0;
    std::string text;  // the unescaped string, or the scalar as written
  };

  explicit Tokenizer(std::string_view text) : text_(text) {}

  bool More() {
    SkipSpace();
    return pos_ < text_.size() && text_[pos_] != ']' && text_[pos_] != '}';
  }

  Result<Token> Next() {
    for (;;) {
      SkipSpace();
      if (pos_ >= text_.size()) return ErrEOF;
      const char c = text_[pos_];
      switch (c) {
        case '[':
        case '{': {
          if (!ValueAllowed()) return Unexpected(c);
          ++pos_;
          stack_.push_back(state_);
          state_ = c == '[' ? State::kArrayStart : State::kObjectStart;
          return Delim(c);
        }
        case ']':
          if (state_ != State::kArrayStart && state_ != State::kArrayComma) return Unexpected(c);
          return CloseContainer(c);
        case '}':
          if (state_ != State::kObjectStart && state_ != State::kObjectComma) return Unexpected(c);
          return CloseContainer(c);
        case ':':
          if (state_ != State::kObjectColon) return Unexpected(c);
          ++pos_;
          state_ = State::kObjectValue;
          continue;
        case ',':
          if (state_ == State::kArrayComma) {
            ++pos_;
            state_ = State::kArrayValue;
            continue;
          }
          if (state_ == State::kObjectComma) {
            ++pos_;
            state_ = State::kObjectKey;
            continue;
          }
          return Unexpected(c);
        case '"':
          if (state_ == State::kObjectStart || state_ == State::kObjectKey) {
            Token key{Token::Kind::kString, 0, TRY(ReadString())};
            state_ = State::kObjectColon;
            return key;
          }
          [[fallthrough]];
        default: {
          if (!ValueAllowed()) return Unexpected(c);
          Token value;
          if (c == '"') {
            value.kind = Token::Kind::kString;
            value.text = TRY(ReadString());
          } else {
            value.kind = Token::Kind::kScalar;
            value.text = TRY(ReadScalar());
          }
          ValueEnd();
          return value;
        }
      }
    }
  }

 private:
  enum class State {
    kTopValue,
    kArrayStart,
    kArrayValue,
    kArrayComma,
    kObjectStart,
    kObjectKey,
    kObjectColon,
    kObjectValue,
    kObjectComma,
  };

  static Token Delim(char c) { return Token{Token::Kind::kDelim, c, {}}; }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool ValueAllowed() const {
    return state_ == State::kTopValue || state_ == State::kArrayStart || state_ == State::kArrayValue ||
           state_ == State::kObjectValue;
  }

  void ValueEnd() {
    if (state_ == State::kArrayStart || state_ == State::kArrayValue) state_ = State::kArrayComma;
    if (state_ == State::kObjectValue) state_ = State::kObjectComma;
  }

  Token CloseContainer(char c) {
    ++pos_;
    state_ = stack_.back();
    stack_.pop_back();
    ValueEnd();
    return Delim(c);
  }

  Error Unexpected(char c) const {
    std::string_view context = "looking for beginning of value";
    switch (state_) {
      case State::kArrayComma: context = "after array element"; break;
      case State::kObjectStart:
      case State::kObjectKey: context = "looking for beginning of object key string"; break;
      case State::kObjectColon: context = "after object key"; break;
      case State::kObjectComma: context = "after object key:value pair"; break;
      default: break;
    }
    return Errorf("invalid character {} {}", CharText(c), context);
  }

  static std::string CharText(char c) {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    if (static_cast<unsigned char>(c) < 0x20) return Quote(std::string(1, c));
    return fmt::format("'{}'", c);
  }

  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Result<char32_t> ReadHex4() {
    if (pos_ + 4 > text_.size()) return Error::New("unexpected EOF");
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(text_[pos_ + i]);
      if (h < 0) return Errorf("invalid character {} in \\u hexadecimal character escape", CharText(text_[pos_ + i]));
      v = v * 16 + static_cast<char32_t>(h);
    }
    pos_ += 4;
    return v;
  }

  // Reads a string starting at its opening quote; returns the unescaped text.
  Result<std::string> ReadString() {
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) return Error::New("unexpected EOF");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return Errorf("invalid character {} in string literal", CharText(c));
      if (c != '\\') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      if (++pos_ >= text_.size()) return Error::New("unexpected EOF");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t rune = TRY(ReadHex4());
          if (rune >= 0xD800 && rune < 0xDC00 && pos_ + 1 < text_.size() && text_[pos_] == '\\' &&
              text_[pos_ + 1] == 'u') {
            const size_t save = pos_;
            pos_ += 2;
            const char32_t low = TRY(ReadHex4());
            if (low >= 0xDC00 && low < 0xE000) {
              rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
              rune = kRuneError;
            }
          } else if (rune >= 0xD800 && rune < 0xE000) {
            rune = kRuneError;
          }
          AppendRune(out, rune);
          break;
        }
        default: return Errorf("invalid character {} in string escape code", CharText(e));
      }
    }
  }

  // Reads a number or one of the words true, false and null, checking its grammar.
  Result<std::string> ReadScalar() {
    const size_t start = pos_;
    const char c = text_[pos_];
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
      if (c != word[0]) continue;
      for (size_t i = 0; i < word.size(); ++i, ++pos_) {
        if (pos_ >= text_.size()) return Error::New("unexpected EOF");
        if (text_[pos_] != word[i]) {
          return Errorf("invalid character {} in literal {} (expecting {})", CharText(text_[pos_]), word,
                        CharText(word[i]));
        }
      }
      return std::string(word);
    }
    auto digit = [&](size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
    if (text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size()) return Error::New("unexpected EOF");
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (digit(pos_)) {
      while (digit(pos_)) ++pos_;
    } else {
      return Errorf("invalid character {} {}", CharText(text_[pos_]),
                    start == pos_ ? "looking for beginning of value" : "in numeric literal");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digit(pos_)) {
        if (pos_ >= text_.size()) return Error::New("unexpected EOF");
        return Errorf("invalid character {} after decimal point in numeric literal", CharText(text_[pos_]));
      }
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) {
        if (pos_ >= text_.size()) return Error::New("unexpected EOF");
        return Errorf("invalid character {} in exponent of numeric literal", CharText(text_[pos_]));
      }
      while (digit(pos_)) ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  size_t pos_ = 0;
  State state_ = State::kTopValue;
  std::vector<State> stack_;
};

std::string ElementPath(const std::string& parent, size_t index) { return fmt::format("{}[{}]", parent, index); }

std::string MemberPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "." + name;
}

Result<void> ConsumeDelim(Tokenizer& tok, char want) {
  auto got = tok.Next();
  if (!got) return Wrapf(got.error(), "read JSON delimiter {}", Quote(std::string(1, want)));
  if (got->kind != Tokenizer::Token::Kind::kDelim || got->delim != want) {
    return Errorf("expected JSON delimiter {}", Quote(std::string(1, want)));
  }
  return Ok();
}

Result<void> CheckValue(Tokenizer& tok, const std::string& path) {
  auto got = tok.Next();
  if (!got) return Wrapf(got.error(), "read JSON token at {}", Quote(path));
  if (got->kind != Tokenizer::Token::Kind::kDelim) return Ok();
  switch (got->delim) {
    case '[': {
      for (size_t index = 0; tok.More(); ++index) TRY(CheckValue(tok, ElementPath(path, index)));
      return ConsumeDelim(tok, ']');
    }
    case '{': {
      std::set<std::string> seen;
      while (tok.More()) {
        auto key = tok.Next();
        if (!key) return Wrapf(key.error(), "read JSON object key at {}", Quote(path));
        if (key->kind != Tokenizer::Token::Kind::kString) return Errorf("invalid JSON object key at {}", Quote(path));
        if (!seen.insert(key->text).second) {
          if (path.empty()) return Errorf("duplicate JSON object key {}", Quote(key->text));
          return Errorf("duplicate JSON object key {} at {}", Quote(key->text), Quote(path));
        }
        TRY(CheckValue(tok, MemberPath(path, key->text)));
      }
      return ConsumeDelim(tok, '}');
    }
    default: return Errorf("unexpected JSON delimiter {} at {}", Quote(std::string(1, got->delim)), Quote(path));
  }
}

}  // namespace

Result<void> validateJSONNoDuplicateObjectNames(std::string_view text) {
  Tokenizer tok(text);
  TRY(CheckValue(tok, ""));
  auto trailing = tok.Next();
  if (trailing) return Error::New("multiple JSON values");
  if (trailing.error().SameAs(ErrEOF)) return Ok();
  return Wrap(trailing.error(), "read trailing JSON token");
}

}  // namespace strev::db
