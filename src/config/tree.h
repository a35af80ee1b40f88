// Configuration documents as generic trees, for code that merges files key by key before
// the typed decoding: YAML read into and written from json::Value trees (maps keep their key
// order, scalars resolved as the configuration's YAML reader resolves them), and the key
// schema of a torrent client entry.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace strev::config {

// The first document of `text` as a tree; an empty document (or comments only) is null.
// The reader's limits on nesting and size apply.
Result<json::Value> ParseYAMLTree(std::string_view text);

// The tree as block YAML: strings quoted, numbers and booleans plain.
Result<std::string> MarshalYAMLTree(const json::Value& tree);

// A map with a null value under the key of every field of a torrent client: YAML keys
// (`yaml_keys`) or the member names of the JSON form.
json::Value TorrentClientSchemaMap(bool yaml_keys);

// The name of a tree value's type for merge messages ("string", "bool", "int" for a YAML
// whole number, "float64", "[]interface {}", "map[string]interface {}", "<nil>").
std::string TreeTypeName(const json::Value& value, bool yaml);

}  // namespace strev::config
