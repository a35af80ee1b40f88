// The decoding engine: a read position over one complete input held in memory.
//
// The primitives here check the bencode syntax and the nesting limit; binding values to C++
// types is done by the templates of bencode.h on top of them. Every syntax error carries the
// offset of the failing byte from the start of the top-level input: the base offset given at
// construction is added to positions, so a value captured from a larger input and decoded
// again reports offsets of the larger input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "metainfo/bencode_value.h"

namespace strev::bencode {

// Values may nest this deep below the top-level value (which is at depth 0).
inline constexpr int kMaxNestingDepth = 512;
// The longest byte string accepted, inclusive.
inline constexpr int64_t kMaxStringLength = int64_t{1} << 31;

// The kind of the value at the read position.
enum class Kind : char { kInteger = 'i', kString = 's', kList = 'l', kDict = 'd' };

// "integer", "string", "list" or "dict": the kind word of type errors.
std::string_view KindWord(Kind kind);

class Decoder {
 public:
  explicit Decoder(std::string_view data, int64_t base_offset = 0) : data_(data), base_(base_offset) {}

  size_t pos() const { return pos_; }
  std::string_view data() const { return data_; }
  // The offset in the top-level input of position `at` of this decoder's data.
  int64_t Offset(size_t at) const { return base_ + static_cast<int64_t>(at); }

  // Fails with "nesting depth exceeds limit" when depth is beyond kMaxNestingDepth.
  Result<void> CheckDepth(int depth) const;
  // The kind of the next value, without consuming it. Fails at the end of the input and on
  // a byte that starts no value.
  Result<Kind> PeekKind();
  // Reads a byte string; the result views the input.
  Result<std::string_view> ReadString();
  // Reads an integer value and returns its literal (the text between "i" and "e"), which is
  // an optional "-" and at least one digit; leading zeros and "-0" are accepted.
  Result<std::string_view> ReadIntLiteral();
  // Consumes the "l" or "d" that opens a list or a dictionary.
  void Open() { ++pos_; }
  // True (and consumed) when the next byte closes the list or dictionary being read.
  Result<bool> AtEnd();
  // Reads a dictionary key, which must be a byte string.
  Result<std::string_view> ReadDictKey();
  // Reads one complete value with every check and discards it.
  Result<void> SkipValue(int depth);
  // Reads one complete value with every check and returns its bytes (a view of the input).
  Result<std::string_view> CaptureValue(int depth);
  // Decodes one value as a dynamic value; a repeated dictionary key keeps the last value.
  Result<Value> DecodeDynamic(int depth);

  // A SyntaxError at position `at` carrying `what`.
  Error Syntax(size_t at, Error what) const;

 private:
  Error UnexpectedEOF();

  std::string_view data_;
  size_t pos_ = 0;
  int64_t base_ = 0;
};

// Go-style %q of one byte: a single-quoted character literal ('x', '\x00', '\'').
std::string QuoteByte(unsigned char byte);

}  // namespace strev::bencode
