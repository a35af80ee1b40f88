#include "plenk/internal/glob.h"

#include <string>
#include <vector>

#include "base/strings.h"

namespace strev::plenk {

namespace {

// Alternatives beyond this many are refused rather than expanded.
constexpr size_t kMaxAlternatives = 4096;

// The end of the class that opens at `open` (the index of its "]"), or npos.
size_t ClassEnd(std::string_view p, size_t open) {
  size_t i = open + 1;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) ++i;
  if (i < p.size() && p[i] == ']') ++i;  // a leading "]" is a member
  while (i < p.size() && p[i] != ']') ++i;
  return i < p.size() ? i : std::string_view::npos;
}

// Expands the first brace group of `p` (outside classes) into `out`, recursively.
Result<void> Expand(const std::string& p, std::vector<std::string>& out) {
  size_t open = std::string::npos;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '[') {
      const size_t end = ClassEnd(p, i);
      if (end == std::string::npos) return ErrBadPattern;
      i = end;
    } else if (p[i] == '}') {
      return ErrBadPattern;
    } else if (p[i] == '{') {
      open = i;
      break;
    }
  }
  if (open == std::string::npos) {
    if (out.size() >= kMaxAlternatives) return ErrBadPattern;
    out.push_back(p);
    return Ok();
  }
  std::vector<std::string> alternatives;
  std::string current;
  int depth = 0;
  size_t close = std::string::npos;
  for (size_t i = open + 1; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '[') {
      const size_t end = ClassEnd(p, i);
      if (end == std::string::npos) return ErrBadPattern;
      current.append(p, i, end - i + 1);
      i = end;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}') {
      if (depth == 0) {
        close = i;
        break;
      }
      --depth;
    }
    if (c == ',' && depth == 0) {
      alternatives.push_back(std::move(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (close == std::string::npos) return ErrBadPattern;
  alternatives.push_back(std::move(current));
  const std::string prefix = p.substr(0, open);
  const std::string suffix = p.substr(close + 1);
  for (const std::string& alternative : alternatives) TRY(Expand(prefix + alternative + suffix, out));
  return Ok();
}

std::u32string Runes(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    out += r.rune;
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return out;
}

// Matches one class starting at p[i] == '[' against `c`; sets `next` past the class.
bool MatchClass(const std::u32string& p, size_t i, char32_t c, size_t& next) {
  ++i;
  bool negated = false;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < p.size() && (p[i] != U']' || first)) {
    first = false;
    char32_t lo = p[i];
    char32_t hi = lo;
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      hi = p[i + 2];
      i += 3;
    } else {
      ++i;
    }
    if (lo <= c && c <= hi) matched = true;
  }
  next = i + 1;  // past "]"; classes were checked to be closed
  return matched != negated;
}

// Matches one path element against one pattern element (no "/" in either).
bool MatchElement(const std::u32string& p, const std::u32string& s) {
  size_t pi = 0, si = 0;
  size_t star_p = std::u32string::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      star_p = pi++;
      star_s = si;
      continue;
    }
    if (pi < p.size()) {
      if (p[pi] == U'?') {
        ++pi;
        ++si;
        continue;
      }
      if (p[pi] == U'[') {
        size_t next = 0;
        if (MatchClass(p, pi, s[si], next)) {
          pi = next;
          ++si;
          continue;
        }
      } else if (p[pi] == s[si]) {
        ++pi;
        ++si;
        continue;
      }
    }
    if (star_p == std::u32string::npos) return false;
    pi = star_p + 1;
    si = ++star_s;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

std::vector<std::u32string> Elements(std::string_view path) {
  std::vector<std::u32string> out;
  for (std::string_view element : Split(path, "/")) out.push_back(Runes(element));
  return out;
}

bool MatchElements(const std::vector<std::u32string>& p, size_t pi, const std::vector<std::u32string>& s,
                   size_t si) {
  if (pi == p.size()) return si == s.size();
  if (p[pi] == U"**") {
    for (size_t k = si; k <= s.size(); ++k) {
      if (MatchElements(p, pi + 1, s, k)) return true;
    }
    return false;
  }
  return si < s.size() && MatchElement(p[pi], s[si]) && MatchElements(p, pi + 1, s, si + 1);
}

}  // namespace

Result<bool> GlobMatch(std::string_view pattern, std::string_view path) {
  std::vector<std::string> alternatives;
  TRY(Expand(std::string(pattern), alternatives));
  const std::vector<std::u32string> elements = Elements(path);
  for (const std::string& alternative : alternatives) {
    if (MatchElements(Elements(alternative), 0, elements, 0)) return true;
  }
  return false;
}

}  // namespace strev::plenk
