#include "config/tree.h"

#include "config/internal/client_fields.h"
#include "config/internal/yaml.h"

namespace strev::config {

Result<json::Value> ParseYAMLTree(std::string_view text) {
  internal::YamlNode node = TRY(internal::ParseYaml(text));
  return internal::YamlToAny(node);
}

Result<std::string> MarshalYAMLTree(const json::Value& tree) { return internal::EmitYaml(internal::AnyToYaml(tree)); }

json::Value TorrentClientSchemaMap(bool yaml_keys) { return internal::torrentClientSchemaMap(yaml_keys); }

std::string TreeTypeName(const json::Value& value, bool yaml) {
  switch (value.kind()) {
    case json::Value::Kind::kNull: return "<nil>";
    case json::Value::Kind::kBool: return "bool";
    case json::Value::Kind::kNumber:
      if (yaml && value.number_literal().find_first_of(".eEn") == std::string::npos) return "int";
      return "float64";
    case json::Value::Kind::kString: return "string";
    case json::Value::Kind::kArray: return "[]interface {}";
    case json::Value::Kind::kObject: return "map[string]interface {}";
  }
  return "";
}

}  // namespace strev::config
