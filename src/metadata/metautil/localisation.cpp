#include "metadata/metautil/localisation.h"

#include "base/strings.h"
#include "json/value.h"
#include "json/writer.h"
#include "metadata/metautil/internal/portuguese_tables.h"

namespace strev::metautil {
namespace {

std::string Lookup(const internal::Table& table, const std::string& key, std::string_view fallback) {
  if (key.empty()) return std::string(fallback);
  const auto it = table.find(key);
  return it == table.end() ? std::string(fallback) : it->second;
}

bool IsIntegerLiteral(std::string_view literal) {
  if (literal.starts_with('-')) literal.remove_prefix(1);
  return !literal.empty() && literal.find_first_not_of("0123456789") == std::string_view::npos;
}

// A value's plain text: strings as they are, integers as written, other numbers in their
// shortest decimal form, lists and objects item by item.
void AppendText(std::string& out, const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      break;
    case json::Value::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      break;
    case json::Value::Kind::kNumber:
      out += IsIntegerLiteral(value.number_literal()) ? value.number_literal() : json::FormatFloat(value.as_double());
      break;
    case json::Value::Kind::kString:
      out += value.as_string();
      break;
    case json::Value::Kind::kArray:
      for (const json::Value& item : value.as_array()) AppendText(out, item);
      break;
    case json::Value::Kind::kObject:
      for (const json::Member& member : value.as_object()) AppendText(out, member.value);
      break;
  }
}

}  // namespace

std::string ISO639PortugueseName(std::string_view code, std::string_view fallback) {
  return Lookup(internal::PortugueseLanguages(), ToLower(TrimSpace(code)), fallback);
}

std::string ISO3166PortugueseName(std::string_view code, std::string_view fallback) {
  return Lookup(internal::PortugueseCountries(), ToUpper(TrimSpace(code)), fallback);
}

std::string TranslateGenreToPortugueseStrict(std::string_view genre) {
  return Lookup(internal::PortugueseGenres(), ToLower(TrimSpace(genre)), "");
}

std::string CapitalizeGenre(std::string_view genre) {
  const std::string_view trimmed = TrimSpace(genre);
  if (trimmed.empty()) return "";
  const DecodedRune first = DecodeRune(trimmed);
  return ToUpper(trimmed.substr(0, static_cast<size_t>(first.size))) + std::string(trimmed.substr(static_cast<size_t>(first.size)));
}

std::string ParseDimensionStr(const json::Value& value) {
  std::string text;
  AppendText(text, value);
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace strev::metautil
