// The fields of a torrent client record by name (its JSON member), YAML key and kind, for
// the code that builds client entries key by key (older-file conversion, import merges).
#pragma once

#include <string_view>
#include <vector>

#include "json/value.h"

namespace strev::config::internal {

enum class FieldKind { kString, kBool, kInt, kStrings, kOptionalBool };

struct ClientField {
  std::string_view name;      // member name in the JSON form
  std::string_view yaml_key;  // key in the YAML form
  FieldKind kind;
};

// Every field of TorrentClientConfig in declaration order.
const std::vector<ClientField>& torrentClientFields();
// The field whose YAML key is exactly `key`, or nullptr.
const ClientField* torrentClientFieldByYAMLKey(std::string_view key);

// A map with a null value under the key of every field: YAML keys, or JSON member names.
json::Value torrentClientSchemaMap(bool yaml_keys);

}  // namespace strev::config::internal
