#include "mediaanalyzer/internal/xml_names.h"

#include "base/strings.h"

namespace strev::mediaanalyzer {

namespace {

bool IsAllowedXMLChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string XMLFieldName(std::string_view key) {
  std::string name;
  name.reserve(key.size() + 1);
  while (!key.empty()) {
    const DecodedRune r = DecodeRune(key);
    key.remove_prefix(static_cast<size_t>(r.size));
    const char32_t c = r.rune;
    const bool invalid = c == kRuneError && r.size == 1;
    if (!invalid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      name += static_cast<char>(c);
    } else if (!invalid && (c == '(' || c == ')')) {
      continue;
    } else {
      name += '_';
    }
  }
  if (name.empty()) return "Field";
  if (name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
  return name;
}

std::string XMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    const DecodedRune r = DecodeRune(text);
    const bool invalid = r.rune == kRuneError && r.size == 1;
    const char32_t c = invalid || !IsAllowedXMLChar(r.rune) ? kRuneError : r.rune;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (c == r.rune && !invalid) {
          out.append(text.substr(0, static_cast<size_t>(r.size)));
        } else {
          AppendRune(out, c);
        }
    }
    text.remove_prefix(static_cast<size_t>(r.size));
  }
  return out;
}

}  // namespace strev::mediaanalyzer
