#include "base/strings.h"

#include <unicode/uchar.h>

namespace strev {

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  auto cont = [&](size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F); };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return {kRuneError, 1};
    return {static_cast<char32_t>(b0 & 0x1F) << 6 | at(1), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return {kRuneError, 1};
    char32_t r = static_cast<char32_t>(b0 & 0x0F) << 12 | at(1) << 6 | at(2);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
    return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return {kRuneError, 1};
    char32_t r = static_cast<char32_t>(b0 & 0x07) << 18 | at(1) << 12 | at(2) << 6 | at(3);
    if (r < 0x10000 || r > 0x10FFFF) return {kRuneError, 1};
    return {r, 4};
  }
  return {kRuneError, 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsValidUTF8(std::string_view s) { return !FirstInvalidUTF8(s).has_value(); }

std::optional<size_t> FirstInvalidUTF8(std::string_view s) {
  size_t offset = 0;
  while (offset < s.size()) {
    auto [r, n] = DecodeRune(s.substr(offset));
    if (r == kRuneError && n == 1) return offset;
    offset += n;
  }
  return std::nullopt;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    if (r == kRuneError && n == 1) {
      AppendRune(out, kRuneError);
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      return r > 0xFF && u_isUWhiteSpace(static_cast<UChar32>(r));
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    if (!IsSpace(r)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [r, n] = DecodeRune(s.substr(start));
    if (static_cast<size_t>(n) != s.size() - start) {  // invalid tail: not white space
      break;
    }
    if (!IsSpace(r)) break;
    s.remove_suffix(n);
  }
  return s;
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

namespace {
template <class Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    AppendRune(out, map(r));
    s.remove_prefix(n);
  }
  return out;
}
}  // namespace

std::string ToUpper(std::string_view s) {
  return MapRunes(s, [](char32_t r) -> char32_t {
    if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 32 : r;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
  });
}

std::string ToLower(std::string_view s) {
  return MapRunes(s, [](char32_t r) -> char32_t {
    if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
  });
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    // Two ASCII characters fold alike exactly when their ASCII lower cases match; only a
    // non-ASCII character (the Kelvin sign, a long s) can fold onto an ASCII one.
    const auto ca = static_cast<unsigned char>(a.front());
    const auto cb = static_cast<unsigned char>(b.front());
    if (ca < 0x80 && cb < 0x80) {
      const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
      if (lower(ca) != lower(cb)) return false;
      a.remove_prefix(1);
      b.remove_prefix(1);
      continue;
    }
    auto ra = DecodeRune(a);
    auto rb = DecodeRune(b);
    if (ra.rune != rb.rune &&
        u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
            u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  return a.empty() && b.empty();
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    auto [r, n] = DecodeRune(s.substr(i));
    if (IsSpace(r)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  if (sep.empty()) {
    out.push_back(s);
    return out;
  }
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    if (next == std::string_view::npos) {
      out.push_back(s.substr(pos));
      return out;
    }
    out.push_back(s.substr(pos, next - pos));
    pos = next + sep.size();
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

namespace {
bool IsPrint(char32_t r) {
  if (r == ' ') return true;
  const int mask = U_MASK(u_charType(static_cast<UChar32>(r)));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}
constexpr char kHex[] = "0123456789abcdef";
}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    auto [r, n] = DecodeRune(s);
    if (r == kRuneError && n == 1) {
      const auto b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrint(r)) {
      out.append(s.substr(0, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            out += kHex[r >> 4];
            out += kHex[r & 15];
          } else if (r < 0x10000) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 15];
          } else {
            out += "\\U";
            for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 15];
          }
      }
    }
    s.remove_prefix(n);
  }
  out += '"';
  return out;
}

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool HexDecode(std::string_view hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.clear();
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi << 4 | lo);
  }
  return true;
}

}  // namespace strev
