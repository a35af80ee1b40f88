// Text helpers with the Unicode semantics the whole system shares: white space is the
// Unicode White_Space set, case mapping is the simple one-to-one mapping per code point,
// and invalid UTF-8 decodes as U+FFFD one byte at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace strev {

inline constexpr char32_t kRuneError = U'\uFFFD';

struct DecodedRune {
  char32_t rune;  // kRuneError for an invalid sequence
  int size;       // bytes consumed; 1 for an invalid byte, 0 only at the end of the text
};

// Decodes the UTF-8 sequence at the front of `text`. Surrogates and overlong forms are invalid.
DecodedRune DecodeRune(std::string_view text);
// Appends the UTF-8 form of `rune` (U+FFFD for values that are not scalar values).
void AppendRune(std::string& out, char32_t rune);
bool IsValidUTF8(std::string_view text);
// The byte offset of the first byte that does not begin a valid UTF-8 sequence, if any.
std::optional<size_t> FirstInvalidUTF8(std::string_view text);
// Replaces every invalid byte by U+FFFD.
std::string ToValidUTF8(std::string_view text);

bool IsSpace(char32_t rune);
// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view text);
// True when the text is empty or white space only.
bool IsBlank(std::string_view text);
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
// Case-insensitive equality under simple Unicode case folding.
bool EqualFold(std::string_view a, std::string_view b);
// Splits at runs of white space; no empty pieces.
std::vector<std::string_view> Fields(std::string_view text);
std::vector<std::string_view> Split(std::string_view text, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
bool HasPrefix(std::string_view text, std::string_view prefix);
bool HasSuffix(std::string_view text, std::string_view suffix);

// The quoted form used in messages ("%q"): double quotes; \" and \\; \a \b \f \n \r \t \v;
// other non-printable characters as \xHH (bytes), \uHHHH or \UHHHHHHHH.
std::string Quote(std::string_view text);

// Lower-case hexadecimal of the bytes, high nibble first.
std::string HexEncode(std::string_view bytes);
// Decodes hexadecimal text of either letter case; false on odd length or a non-hex digit.
bool HexDecode(std::string_view hex, std::string& out);

}  // namespace strev
