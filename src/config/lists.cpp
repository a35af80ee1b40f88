#include "config/lists.h"

#include "base/strings.h"
#include "config/internal/yaml_record.h"
#include "json/codec.h"

namespace strev::config {

std::vector<std::string> splitCSV(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : Split(text, ",")) {
    const std::string_view trimmed = TrimSpace(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::vector<std::string> nonEmptyStrings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const std::string& item : list) {
    const std::string_view trimmed = TrimSpace(item);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

namespace {

void WriteStrings(json::Writer& w, const std::vector<std::string>& items) {
  w.BeginArray();
  for (const std::string& item : items) w.String(item);
  w.EndArray();
}

bool ReadStrings(const json::Value& j, std::vector<std::string>& out) {
  if (!j.is_array()) return false;
  std::vector<std::string> items;
  items.reserve(j.as_array().size());
  for (const json::Value& item : j.as_array()) {
    if (!item.is_string()) return false;
    items.push_back(item.as_string());
  }
  out = std::move(items);
  return true;
}

}  // namespace

void MarshalJson(json::Writer& w, const CSVList& v) { WriteStrings(w, v); }

Result<void> UnmarshalJson(const json::Value& j, CSVList& v) {
  if (j.is_null()) {
    v.clear();
    return Ok();
  }
  if (!j.is_array()) return json::TypeMismatch(j, "[]string");
  std::vector<std::string> items;
  items.reserve(j.as_array().size());
  for (const json::Value& item : j.as_array()) {
    if (!item.is_string()) return json::TypeMismatch(item, "string");
    items.push_back(item.as_string());
  }
  v = CSVList(std::move(items));
  return Ok();
}

void MarshalJson(json::Writer& w, const StringList& v) { WriteStrings(w, v); }

Result<void> UnmarshalJson(const json::Value& j, StringList& v) {
  if (j.is_null()) {
    v.clear();
    return Ok();
  }
  std::vector<std::string> items;
  if (ReadStrings(j, items)) {
    v = StringList(std::move(items));
    return Ok();
  }
  if (j.is_string()) {
    v = StringList{j.as_string()};
    return Ok();
  }
  return Error::New("config: expected string list or string");
}

namespace internal {

namespace {

// The entries of a sequence of scalars, taken as written.
Result<std::vector<std::string>> ScalarEntries(const YamlNode& node) {
  std::vector<std::string> items;
  items.reserve(node.items.size());
  for (const YamlNode& item : node.items) {
    if (!item.is_scalar() && !item.is_null()) return Error::New("config: expected scalar list entry");
    items.push_back(item.text);
  }
  return items;
}

}  // namespace

Result<void> DecodeYamlCSVList(const YamlNode& node, CSVList& out) {
  switch (node.kind) {
    case YamlNode::Kind::kNull:
      out.clear();
      return Ok();
    case YamlNode::Kind::kSequence:
      out = CSVList(TRY(ScalarEntries(node)));
      return Ok();
    case YamlNode::Kind::kScalar:
      out = CSVList(splitCSV(node.text));
      return Ok();
    case YamlNode::Kind::kMapping:
      return Error::New("config: expected list or string");
  }
  return Error::New("config: unsupported yaml node");
}

Result<void> DecodeYamlStringList(const YamlNode& node, StringList& out) {
  switch (node.kind) {
    case YamlNode::Kind::kNull:
      out.clear();
      return Ok();
    case YamlNode::Kind::kSequence:
      out = StringList(TRY(ScalarEntries(node)));
      return Ok();
    case YamlNode::Kind::kScalar:
      out = StringList{node.text};
      return Ok();
    case YamlNode::Kind::kMapping:
      return Error::New("config: expected list or string");
  }
  return Error::New("config: unsupported yaml node");
}

YamlNode EncodeYamlValue(const std::string& v) { return YamlNode::Quoted(v); }
YamlNode EncodeYamlValue(bool v) { return YamlNode::Plain(v ? "true" : "false"); }
YamlNode EncodeYamlValue(int64_t v) { return YamlNode::Plain(std::to_string(v)); }
YamlNode EncodeYamlValue(double v) { return AnyToYaml(json::Value::Float(v)); }

YamlNode EncodeYamlValue(const std::vector<std::string>& v) {
  std::vector<YamlNode> items;
  items.reserve(v.size());
  for (const std::string& item : v) items.push_back(YamlNode::Quoted(item));
  return YamlNode::Sequence(std::move(items));
}

}  // namespace internal

}  // namespace strev::config
