#include "discscanner/internal/fs/pattern.h"

#include <optional>

#include "base/strings.h"

namespace strev::discscanner::fs {

namespace {

// One character of the pattern (after an optional "\"), or nullopt when the pattern ends.
std::optional<char32_t> PatternChar(std::string_view& p) {
  if (p.empty()) return std::nullopt;
  if (p.front() == '\\') {
    p.remove_prefix(1);
    if (p.empty()) return std::nullopt;
  }
  const DecodedRune r = DecodeRune(p);
  p.remove_prefix(static_cast<size_t>(r.size));
  return r.rune;
}

// Matches the class that starts right after "[" against `c`; leaves `p` after the "]".
Result<bool> MatchClass(std::string_view& p, char32_t c) {
  bool negated = false;
  if (!p.empty() && p.front() == '^') {
    negated = true;
    p.remove_prefix(1);
  }
  bool matched = false;
  bool first = true;
  for (;;) {
    if (p.empty()) return ErrBadPattern;
    if (p.front() == ']' && !first) {
      p.remove_prefix(1);
      break;
    }
    first = false;
    if (p.front() == '-') return ErrBadPattern;
    auto lo = PatternChar(p);
    if (!lo) return ErrBadPattern;
    char32_t hi = *lo;
    if (!p.empty() && p.front() == '-') {
      p.remove_prefix(1);
      if (p.empty() || p.front() == ']') return ErrBadPattern;
      auto h = PatternChar(p);
      if (!h) return ErrBadPattern;
      hi = *h;
    }
    if (*lo <= c && c <= hi) matched = true;
  }
  return matched != negated;
}

// Checks the syntax of the rest of a pattern, so a bad one fails however the match went.
Result<void> Validate(std::string_view p) {
  while (!p.empty()) {
    if (p.front() == '*' || p.front() == '?') {
      p.remove_prefix(1);
    } else if (p.front() == '[') {
      p.remove_prefix(1);
      TRY(MatchClass(p, 0));
    } else if (!PatternChar(p)) {
      return ErrBadPattern;
    }
  }
  return Ok();
}

Result<bool> Match(std::string_view p, std::string_view name) {
  while (!p.empty()) {
    if (p.front() == '*') {
      while (!p.empty() && p.front() == '*') p.remove_prefix(1);
      if (p.empty()) return true;
      // Try every split point; patterns and names are short.
      for (size_t i = 0; i <= name.size(); ++i) {
        if (i > 0 && i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
        const bool ok = TRY(Match(p, name.substr(i)));
        if (ok) return true;
      }
      TRY(Validate(p));
      return false;
    }
    if (name.empty()) {
      TRY(Validate(p));
      return false;
    }
    const DecodedRune c = DecodeRune(name);
    if (p.front() == '?') {
      p.remove_prefix(1);
    } else if (p.front() == '[') {
      p.remove_prefix(1);
      const bool ok = TRY(MatchClass(p, c.rune));
      if (!ok) {
        TRY(Validate(p));
        return false;
      }
    } else {
      auto want = PatternChar(p);
      if (!want) return ErrBadPattern;
      if (*want != c.rune) {
        TRY(Validate(p));
        return false;
      }
    }
    name.remove_prefix(static_cast<size_t>(c.size));
  }
  return name.empty();
}

}  // namespace

Result<bool> MatchPattern(std::string_view pattern, std::string_view name) { return Match(pattern, name); }

}  // namespace strev::discscanner::fs
