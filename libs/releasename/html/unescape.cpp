#include <algorithm>

#include "base/strings.h"
#include "releasename/html/entities.h"

namespace strev::releasename::html {

namespace {

// The code points that numeric references to 0x80 ... 0x9F stand for.
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::size_t kLongestName = 32;

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference at text[0] == '&', text[1] == '#'; returns the bytes it takes (0 when
// it is none).
std::size_t numeric(std::string_view text, std::string& out) {
  std::size_t i = 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits = i;
  char32_t value = 0;
  for (; i < text.size() && digitValue(text[i], hex) >= 0; ++i) {
    value = std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digitValue(text[i], hex)), 0x110000);
  }
  if (i == digits) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  if (value >= 0x80 && value <= 0x9F) {
    value = kWindows1252[value - 0x80];
  } else if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    value = kRuneError;
  }
  AppendRune(out, value);
  return i;
}

// A named reference at text[0] == '&': the longest name of the table that the text continues
// with. Returns the bytes it takes (0 when it is none).
std::size_t named(std::string_view text, std::string& out) {
  std::size_t run = 1;
  while (run < text.size() && run <= kLongestName && isAlnum(text[run])) ++run;
  if (run < text.size() && text[run] == ';') {
    if (const Entity* entity = FindEntity(text.substr(1, run))) {
      out.append(entity->text);
      return run + 1;
    }
  }
  for (std::size_t end = run; end > 1; --end) {
    if (const Entity* entity = FindEntity(text.substr(1, end - 1))) {
      out.append(entity->text);
      return end;
    }
  }
  return 0;
}

}  // namespace

const Entity* FindEntity(std::string_view name) {
  auto it = std::lower_bound(kEntities.begin(), kEntities.end(), name,
                             [](const Entity& entity, std::string_view key) { return entity.name < key; });
  return it != kEntities.end() && it->name == name ? &*it : nullptr;
}

std::string UnescapeString(std::string_view text) {
  std::size_t amp = text.find('&');
  if (amp == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, amp));
  while (amp != std::string_view::npos) {
    std::string_view rest = text.substr(amp);
    std::size_t taken = 0;
    if (rest.size() > 1 && rest[1] == '#') {
      taken = numeric(rest, out);
    } else if (rest.size() > 1 && isAlnum(rest[1])) {
      taken = named(rest, out);
    }
    if (taken == 0) {
      out += '&';
      taken = 1;
    }
    const std::size_t next = text.find('&', amp + taken);
    out.append(text.substr(amp + taken, (next == std::string_view::npos ? text.size() : next) - amp - taken));
    amp = next;
  }
  return out;
}

}  // namespace strev::releasename::html
