// The delimiter classes of single characters used by the parser and the builder. All their
// members are ASCII, so a byte test is a character test in UTF-8 text.
#pragma once

#include <string_view>

namespace strev::releasename {

// Tab, line feed, form feed, carriage return, space and ( ) + , - . / [ \ ] _ { } ~ (not the
// vertical tab).
constexpr bool isAnyDelim(char32_t c) {
  constexpr std::string_view kDelims = "\t\n\f\r ()+,-./[\\]_{}~";
  return c < 0x80 && kDelims.find(static_cast<char>(c)) != std::string_view::npos;
}

// isAnyDelim without "-".
constexpr bool isBreakDelim(char32_t c) { return c != '-' && isAnyDelim(c); }

// isAnyDelim without "+" and ".".
constexpr bool isTitleTrimDelim(char32_t c) { return c != '+' && c != '.' && isAnyDelim(c); }

}  // namespace strev::releasename
