// The delimiter classes of single characters used by the parser and the builder. All their
// members are ASCII, so a byte test is a character test in UTF-8 text.
#pragma once

namespace strev::releasename {

// Tab, line feed, form feed, carriage return, space and ( ) + , - . / [ \ ] _ { } ~ (not the
// vertical tab).
constexpr bool isAnyDelim(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ':
    case '(': case ')': case '+': case ',': case '-': case '.': case '/':
    case '[': case '\\': case ']': case '_': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

// isAnyDelim without "-".
constexpr bool isBreakDelim(char32_t c) { return c != '-' && isAnyDelim(c); }

// isAnyDelim without "+" and ".".
constexpr bool isTitleTrimDelim(char32_t c) { return c != '+' && c != '.' && isAnyDelim(c); }

}  // namespace strev::releasename
