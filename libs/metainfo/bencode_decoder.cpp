#include "metainfo/bencode_decoder.h"

#include <charconv>

#include "base/strings.h"
#include "metainfo/bencode_errors.h"

namespace strev::bencode {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optional "-" followed by one or more ASCII digits and nothing else.
bool ValidIntLiteral(std::string_view literal) {
  if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
  if (literal.empty()) return false;
  for (char c : literal) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::string_view KindWord(Kind kind) {
  switch (kind) {
    case Kind::kInteger: return "integer";
    case Kind::kString: return "string";
    case Kind::kList: return "list";
    case Kind::kDict: return "dict";
  }
  return "dict";
}

std::string QuoteByte(unsigned char byte) {
  if (byte == '\'') return "'\\''";
  if (byte == '"') return "'\"'";
  std::string utf8;
  AppendRune(utf8, static_cast<char32_t>(byte));
  const std::string quoted = Quote(utf8);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

Error Decoder::Syntax(size_t at, Error what) const { return NewSyntaxError(Offset(at), std::move(what)); }

Error Decoder::UnexpectedEOF() {
  pos_ = data_.size();
  return Syntax(pos_, Error::New("unexpected EOF"));
}

Result<void> Decoder::CheckDepth(int depth) const {
  if (depth > kMaxNestingDepth) return Syntax(pos_, Error::New("nesting depth exceeds limit"));
  return Ok();
}

Result<Kind> Decoder::PeekKind() {
  if (pos_ >= data_.size()) return UnexpectedEOF();
  const char c = data_[pos_];
  if (IsDigit(c)) return Kind::kString;
  switch (c) {
    case 'i': return Kind::kInteger;
    case 'l': return Kind::kList;
    case 'd': return Kind::kDict;
    default:
      return Syntax(pos_, Error::New("invalid value type character " + QuoteByte(static_cast<unsigned char>(c))));
  }
}

Result<std::string_view> Decoder::ReadString() {
  const size_t start = pos_;
  int64_t length = 0;
  size_t i = pos_;
  for (;; ++i) {
    if (i >= data_.size()) return UnexpectedEOF();
    const char c = data_[i];
    if (c == ':') break;
    if (!IsDigit(c)) {
      return Syntax(start, Error::New("invalid character " + QuoteByte(static_cast<unsigned char>(c)) +
                                      " in string length"));
    }
    // Stops growing past the limit so that a long run of digits cannot overflow.
    if (length <= kMaxStringLength) length = length * 10 + (c - '0');
  }
  if (length > kMaxStringLength) {
    return Syntax(start, Error::New("string length " + std::string(data_.substr(start, i - start)) + " out of range"));
  }
  const size_t body = i + 1;
  if (static_cast<uint64_t>(length) > data_.size() - body) return UnexpectedEOF();
  pos_ = body + static_cast<size_t>(length);
  return data_.substr(body, static_cast<size_t>(length));
}

Result<std::string_view> Decoder::ReadIntLiteral() {
  const size_t start = pos_;
  const size_t end = data_.find('e', start + 1);
  if (end == std::string_view::npos) return UnexpectedEOF();
  const std::string_view literal = data_.substr(start + 1, end - start - 1);
  if (!ValidIntLiteral(literal)) {
    return Syntax(start, Error::New("invalid integer literal " + Quote(literal)));
  }
  pos_ = end + 1;
  return literal;
}

Result<bool> Decoder::AtEnd() {
  if (pos_ >= data_.size()) return UnexpectedEOF();
  if (data_[pos_] != 'e') return false;
  ++pos_;
  return true;
}

Result<std::string_view> Decoder::ReadDictKey() {
  if (pos_ >= data_.size()) return UnexpectedEOF();
  if (!IsDigit(data_[pos_])) return Syntax(pos_, Error::New("dict key is not a string"));
  return ReadString();
}

Result<void> Decoder::SkipValue(int depth) {
  TRY(CheckDepth(depth));
  switch (TRY(PeekKind())) {
    case Kind::kString: TRY(ReadString()); return Ok();
    case Kind::kInteger: TRY(ReadIntLiteral()); return Ok();
    case Kind::kList:
      Open();
      while (!TRY(AtEnd())) TRY(SkipValue(depth + 1));
      return Ok();
    case Kind::kDict:
      Open();
      while (!TRY(AtEnd())) {
        TRY(ReadDictKey());
        TRY(SkipValue(depth + 1));
      }
      return Ok();
  }
  return Ok();
}

Result<std::string_view> Decoder::CaptureValue(int depth) {
  const size_t start = pos_;
  TRY(SkipValue(depth));
  return data_.substr(start, pos_ - start);
}

Result<Value> Decoder::DecodeDynamic(int depth) {
  TRY(CheckDepth(depth));
  switch (TRY(PeekKind())) {
    case Kind::kString: return Value(std::string(TRY(ReadString())));
    case Kind::kInteger: {
      const std::string_view literal = TRY(ReadIntLiteral());
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
      if (ec != std::errc() || end != literal.data() + literal.size()) {
        return NewUnmarshalTypeError("integer", "int64");
      }
      return Value(v);
    }
    case Kind::kList: {
      Open();
      Result<Value> out = Value(Value::List{});
      while (!TRY(AtEnd())) out->AsList().push_back(TRY(DecodeDynamic(depth + 1)));
      return out;
    }
    case Kind::kDict: {
      Open();
      Result<Value> out = Value(Value::Dict{});
      while (!TRY(AtEnd())) {
        std::string key(TRY(ReadDictKey()));
        out->AsDict().insert_or_assign(std::move(key), TRY(DecodeDynamic(depth + 1)));
      }
      return out;
    }
  }
  return Value();
}

}  // namespace strev::bencode
