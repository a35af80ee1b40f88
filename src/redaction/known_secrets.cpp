// Replacement of the secrets a caller names: as written, and, for secrets long enough not to
// match ordinary words, in the other spellings under which a value reaches a text: another
// letter case, percent-escapes, \u or \x escapes, and base64.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "redaction/internal/redact.h"

namespace strev::redaction::internal {
namespace {

// Shorter secrets are replaced only as written: a case-folded or decoded match of a few
// letters would blank out ordinary words.
constexpr size_t kMinSpelledSecret = 8;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of `n` hexadecimal digits at `at`, or -1.
long HexAt(std::string_view text, size_t at, size_t n) {
  if (at + n > text.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = HexDigit(text[at + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

void AppendUTF8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The bytes that the spelling at `p` stands for (a percent-escape, a \u or \x escape, or the
// byte itself) and the length of the spelling.
size_t DecodeUnit(std::string_view text, size_t p, std::string& bytes) {
  bytes.clear();
  if (text[p] == '%') {
    if (long b = HexAt(text, p + 1, 2); b >= 0) {
      bytes += static_cast<char>(b);
      return 3;
    }
  } else if (text[p] == '\\' && p + 1 < text.size()) {
    if (text[p + 1] == 'u') {
      if (long cp = HexAt(text, p + 2, 4); cp >= 0 && (cp < 0xD800 || cp > 0xDFFF)) {
        AppendUTF8(bytes, cp);
        return 6;
      }
    } else if (text[p + 1] == 'x') {
      if (long b = HexAt(text, p + 2, 2); b >= 0) {
        bytes += static_cast<char>(b);
        return 4;
      }
    }
  }
  bytes += text[p];
  return 1;
}

// Whether `secret` is spelled at `start` (letter case of ASCII letters ignored, escapes
// decoded); the end of the spelling in `end`.
bool SpelledAt(std::string_view text, size_t start, std::string_view secret, size_t& end) {
  size_t p = start;
  size_t j = 0;
  std::string bytes;
  while (j < secret.size()) {
    if (p >= text.size()) return false;
    if (secret[j] == ' ' && text[p] == '+') {  // a space in a query value
      ++p;
      ++j;
      continue;
    }
    p += DecodeUnit(text, p, bytes);
    if (bytes.size() > secret.size() - j) return false;
    for (char b : bytes) {
      if (FoldAscii(b) != FoldAscii(secret[j])) return false;
      ++j;
    }
  }
  end = p;
  return true;
}

std::string ReplaceExact(std::string_view text, std::string_view secret) {
  if (secret.empty() || text.find(secret) == std::string_view::npos) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
    out.append(text.substr(from, at - from));
    out += kRedacted;
    from = at + secret.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string ReplaceSpelled(std::string_view text, std::string_view secret) {
  const char first = FoldAscii(secret.front());
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    size_t end = 0;
    if ((c == '%' || c == '\\' || c == '+' || FoldAscii(c) == first) && SpelledAt(text, i, secret, end)) {
      out.append(text.substr(copied, i - copied));
      out += kRedacted;
      copied = i = end;
      continue;
    }
    ++i;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string Base64(std::string_view bytes, bool url_alphabet) {
  static constexpr std::string_view kStd = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr std::string_view kURL = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::string_view alphabet = url_alphabet ? kURL : kStd;
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char b : bytes) {
    bits = bits << 8 | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 0x3F];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
  return out;
}

// The base64 characters that the secret alone decides, for each of the three positions it
// can take relative to the 3-byte groups of a longer encoded text (a Basic credential
// "user:secret", a token that embeds it), in both alphabets.
std::vector<std::string> Base64Forms(std::string_view secret) {
  std::vector<std::string> forms;
  for (bool url : {false, true}) {
    for (size_t lead = 0; lead < 3; ++lead) {
      const std::string encoded = Base64(std::string(lead, '\0') + std::string(secret), url);
      const size_t first = (8 * lead + 5) / 6;
      const size_t last = 8 * (lead + secret.size()) / 6;
      if (last <= first || last - first < kMinSpelledSecret) continue;
      std::string form = encoded.substr(first, last - first);
      if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    }
  }
  return forms;
}

}  // namespace

std::string RedactKnownSecrets(std::string_view text, std::span<const std::string> secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    out = ReplaceExact(out, secret);
    if (secret.size() < kMinSpelledSecret) continue;
    out = ReplaceSpelled(out, secret);
    for (const std::string& form : Base64Forms(secret)) out = ReplaceExact(out, form);
  }
  return out;
}

}  // namespace strev::redaction::internal
