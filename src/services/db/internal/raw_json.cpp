#include "services/db/internal/raw_json.h"

#include "json/value.h"
#include "json/writer.h"

namespace strev::db {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view text, size_t pos) {
  while (pos < text.size() && isSpace(text[pos])) ++pos;
  return pos;
}

// The position just past the string literal that opens at `pos`.
size_t skipString(std::string_view text, size_t pos) {
  ++pos;  // opening quote
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    ++pos;
    if (c == '"') break;
  }
  return pos;
}

// The position just past the value that starts at `pos`. The text is known to be valid JSON.
size_t skipValue(std::string_view text, size_t pos) {
  const char first = text[pos];
  if (first == '"') return skipString(text, pos);
  if (first == '{' || first == '[') {
    int depth = 0;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '"') {
        pos = skipString(text, pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++pos;
      if (depth == 0) break;
    }
    return pos;
  }
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ',' || c == '}' || c == ']' || isSpace(c)) break;
    ++pos;
  }
  return pos;
}

}  // namespace

std::optional<RawObject> decodeRawObject(std::string_view text) {
  const size_t start = skipSpace(text, 0);
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  // Validity first, so the scanner below may trust the text's structure.
  auto parsed = json::Parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;

  RawObject members;
  size_t pos = skipSpace(text, start + 1);
  if (text[pos] == '}') return members;
  while (pos < text.size()) {
    const size_t key_end = skipString(text, pos);
    auto key = json::Parse(text.substr(pos, key_end - pos));
    if (!key || !key->is_string()) return std::nullopt;
    pos = skipSpace(text, key_end);
    pos = skipSpace(text, pos + 1);  // the colon
    const size_t value_end = skipValue(text, pos);
    members[key->as_string()] = std::string(text.substr(pos, value_end - pos));
    pos = skipSpace(text, value_end);
    if (pos >= text.size() || text[pos] == '}') break;
    pos = skipSpace(text, pos + 1);  // the comma
  }
  return members;
}

std::string encodeRawObject(const RawObject& members) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    json::AppendQuotedString(out, key);
    out += ':';
    out += value;
  }
  out += '}';
  return out;
}

std::optional<std::string_view> firstJSONValue(std::string_view text) {
  const size_t start = skipSpace(text, 0);
  if (start >= text.size()) return std::nullopt;
  const std::string_view candidate = text.substr(start, skipValue(text, start) - start);
  if (candidate.empty() || !json::Parse(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> decodeRawString(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed || !parsed->is_string()) return std::nullopt;
  return parsed->as_string();
}

}  // namespace strev::db
