#include "mediaanalyzer/internal/structured_node.h"

#include <algorithm>

#include "json/value.h"
#include "json/writer.h"

namespace strev::mediaanalyzer {

namespace {

bool IsNodeJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view SkipJSONSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsNodeJSONSpace(text[i])) ++i;
  return text.substr(i);
}

StructuredNode FromValue(const json::Value& v) {
  StructuredNode node;
  switch (v.kind()) {
    case json::Value::Kind::kNull:
      node.Kind = StructuredNodeKind::kNull;
      break;
    case json::Value::Kind::kBool:
      node.Kind = StructuredNodeKind::kBool;
      node.Text = v.as_bool() ? "true" : "false";
      break;
    case json::Value::Kind::kNumber:
      node.Kind = StructuredNodeKind::kNumber;
      node.Text = v.number_literal();
      break;
    case json::Value::Kind::kString:
      node.Text = v.as_string();
      break;
    case json::Value::Kind::kArray:
      node.Kind = StructuredNodeKind::kArray;
      node.Array.reserve(v.as_array().size());
      for (const json::Value& item : v.as_array()) node.Array.push_back(FromValue(item));
      break;
    case json::Value::Kind::kObject:
      node.Kind = StructuredNodeKind::kObject;
      node.Object.reserve(v.as_object().size());
      for (const json::Member& m : v.as_object()) node.Object.push_back({m.key, FromValue(m.value)});
      break;
  }
  return node;
}

}  // namespace

std::string RenderJSONString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  json::AppendQuotedString(out, text);
  return out;
}

void WriteStructuredNode(std::string& out, const StructuredNode& node) {
  switch (node.Kind) {
    case StructuredNodeKind::kString:
      json::AppendQuotedString(out, node.Text);
      return;
    case StructuredNodeKind::kNumber:
    case StructuredNodeKind::kBool:
      out += node.Text;
      return;
    case StructuredNodeKind::kRaw:
      // Never copied as it stands: a fragment may be valid JSON and still hold white space,
      // invalid UTF-8 or unescaped "<&>". Its parsed value is written instead, and text that
      // does not parse is written as a string.
      if (auto parsed = ParseStructuredNode(node.Text)) {
        WriteStructuredNode(out, *parsed);
      } else {
        json::AppendQuotedString(out, node.Text);
      }
      return;
    case StructuredNodeKind::kNull:
      out += "null";
      return;
    case StructuredNodeKind::kObject:
      out += '{';
      for (size_t i = 0; i < node.Object.size(); ++i) {
        if (i > 0) out += ',';
        json::AppendQuotedString(out, node.Object[i].Key);
        out += ':';
        WriteStructuredNode(out, node.Object[i].Value);
      }
      out += '}';
      return;
    case StructuredNodeKind::kArray:
      out += '[';
      for (size_t i = 0; i < node.Array.size(); ++i) {
        if (i > 0) out += ',';
        WriteStructuredNode(out, node.Array[i]);
      }
      out += ']';
      return;
  }
}

std::string RenderStructuredNode(const StructuredNode& node) {
  std::string out;
  WriteStructuredNode(out, node);
  return out;
}

std::string StructuredNodeText(const StructuredNode& node) {
  switch (node.Kind) {
    case StructuredNodeKind::kString:
    case StructuredNodeKind::kNumber:
    case StructuredNodeKind::kBool:
    case StructuredNodeKind::kRaw:
      return node.Text;
    case StructuredNodeKind::kObject:
    case StructuredNodeKind::kArray:
      return RenderStructuredNode(node);
    case StructuredNodeKind::kNull:
      return {};
  }
  return {};
}

size_t JSONValueExtent(std::string_view text) {
  if (text.empty()) return 0;
  const char first = text[0];
  if (first == '"') {
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i + 1;
      }
    }
    return text.size();
  }
  if (first == '{' || first == '[') {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i += JSONValueExtent(text.substr(i)) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return text.size();
  }
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsNodeJSONSpace(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']' || c == '"') break;
    ++i;
  }
  return i;
}

Result<StructuredNode> ParseStructuredNode(std::string_view text) {
  const std::string_view rest = SkipJSONSpace(text);
  const size_t n = JSONValueExtent(rest);
  if (n == 0) {
    // Nothing that starts a value: the reader's own error (end of input, bad character).
    auto parsed = json::Parse(rest);
    if (!parsed) return parsed.error();
    return FromValue(*parsed);
  }
  auto parsed = json::Parse(rest.substr(0, n));
  if (!parsed) return parsed.error();
  const std::string_view after = SkipJSONSpace(rest.substr(n));
  if (!after.empty()) {
    auto next = json::Parse(after.substr(0, std::max<size_t>(JSONValueExtent(after), 1)));
    if (!next) return next.error();
    return Error::New("multiple JSON values");
  }
  return FromValue(*parsed);
}

StructuredNode StructuredNodeFromJSONText(std::string_view text) {
  auto parsed = ParseStructuredNode(text);
  if (parsed) return std::move(*parsed);
  return StructuredNode::String(std::string(text));
}

}  // namespace strev::mediaanalyzer
