#include "config/internal/client_fields.h"

#include <string>

namespace strev::config::internal {

const std::vector<ClientField>& torrentClientFields() {
  static const std::vector<ClientField> fields = {
      {"Type", "type", FieldKind::kString},
      {"TorrentClient", "torrent_client", FieldKind::kString},
      {"URL", "url", FieldKind::kString},
      {"VantoProxyURL", "vanto_proxy_url", FieldKind::kString},
      {"WatchFolder", "watch_folder", FieldKind::kString},
      {"StorageDir", "torrent_storage_dir", FieldKind::kString},
      {"Username", "username", FieldKind::kString},
      {"Password", "password", FieldKind::kString},
      {"Category", "category", FieldKind::kString},
      {"Tags", "tags", FieldKind::kStrings},
      {"TLSSkipVerify", "tls_skip_verify", FieldKind::kOptionalBool},
      {"Linking", "linking", FieldKind::kString},
      {"AllowFallback", "allow_fallback", FieldKind::kOptionalBool},
      {"LinkedFolder", "linked_folder", FieldKind::kStrings},
      {"LocalPath", "local_path", FieldKind::kStrings},
      {"RemotePath", "remote_path", FieldKind::kStrings},
      {"AutomaticManagementPaths", "automatic_management_paths", FieldKind::kStrings},
      {"QbitURL", "qbit_url", FieldKind::kString},
      {"QbitPort", "qbit_port", FieldKind::kInt},
      {"QbitUser", "qbit_user", FieldKind::kString},
      {"QbitPass", "qbit_pass", FieldKind::kString},
      {"QbitCategoryValue", "qbit_cat", FieldKind::kString},
      {"QbitTag", "qbit_tag", FieldKind::kString},
      {"QbitTagsValue", "qbit_tags", FieldKind::kStrings},
      {"QbitCrossCategory", "qbit_cross_cat", FieldKind::kString},
      {"QbitCrossTag", "qbit_cross_tag", FieldKind::kString},
      {"UseTrackerAsTag", "use_tracker_as_tag", FieldKind::kBool},
      {"VerifyWebUICertificate", "verify_webui_certificate", FieldKind::kOptionalBool},
  };
  return fields;
}

const ClientField* torrentClientFieldByYAMLKey(std::string_view key) {
  for (const ClientField& f : torrentClientFields()) {
    if (f.yaml_key == key) return &f;
  }
  return nullptr;
}

json::Value torrentClientSchemaMap(bool yaml_keys) {
  json::Value map = json::Value::MakeObject();
  for (const ClientField& f : torrentClientFields()) map.Set(std::string(yaml_keys ? f.yaml_key : f.name), json::Value());
  return map;
}

}  // namespace strev::config::internal
