// One torrent client of the "torrent_clients" section: a qBittorrent Web UI reached directly
// or through the vanto proxy, or a watch folder.
//
// Several settings exist under an older and a newer key. Every reader goes through the
// accessors, which pick the effective value; the writers fold the older keys into the newer
// ones (the canonical map), so a saved client carries each setting once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/lists.h"
#include "json/fwd.h"

namespace strev::config {

struct TorrentClientConfig {
  std::string Type;                               // "type"
  std::string TorrentClient;                      // "torrent_client" (older "type")
  std::string URL;                                // "url" (older "qbit_url")
  std::string VantoProxyURL;                      // "vanto_proxy_url"
  std::string WatchFolder;                        // "watch_folder"
  std::string StorageDir;                         // "torrent_storage_dir"
  std::string Username;                           // "username" (older "qbit_user")
  std::string Password;                           // "password" (older "qbit_pass")
  std::string Category;                           // "category" (older "qbit_cat")
  std::vector<std::string> Tags;                  // "tags" (older "qbit_tag")
  std::optional<bool> TLSSkipVerify;              // "tls_skip_verify"; never written
  std::string Linking;                            // "linking"
  std::optional<bool> AllowFallback;              // "allow_fallback"
  StringList LinkedFolder;                        // "linked_folder"
  StringList LocalPath;                           // "local_path"
  StringList RemotePath;                          // "remote_path"
  StringList AutomaticManagementPaths;            // "automatic_management_paths"
  std::string QbitURL;                            // "qbit_url"
  int64_t QbitPort = 0;                           // "qbit_port"
  std::string QbitUser;                           // "qbit_user"
  std::string QbitPass;                           // "qbit_pass"
  std::string QbitCategoryValue;                  // "qbit_cat"
  std::string QbitTag;                            // "qbit_tag"
  std::vector<std::string> QbitTagsValue;         // "qbit_tags"
  std::string QbitCrossCategory;                  // "qbit_cross_cat"
  std::string QbitCrossTag;                       // "qbit_cross_tag"
  bool UseTrackerAsTag = false;                   // "use_tracker_as_tag"
  std::optional<bool> VerifyWebUICertificate;     // "verify_webui_certificate"

  bool operator==(const TorrentClientConfig&) const = default;
};

// Effective values. None of them fails; blank or missing settings give the stated default.

// Trimmed "type", else trimmed "torrent_client", else "qbit".
std::string ClientType(const TorrentClientConfig& c);
// The base address of the Web UI: the proxy address when one is set, else "qbit_url" (or
// "url") with "http://" added when it has no scheme and "qbit_port" added when the address
// names no port. Empty when no address is set.
std::string QbitHost(const TorrentClientConfig& c);
bool UsesVantoProxy(const TorrentClientConfig& c);
std::string QbitUsername(const TorrentClientConfig& c);
std::string QbitPassword(const TorrentClientConfig& c);
std::string QbitCategory(const TorrentClientConfig& c);
// "qbit_tag", else the non-blank "qbit_tags" joined with ",", else the non-blank "tags".
std::string QbitTags(const TorrentClientConfig& c);
// "linking" trimmed and lower-cased; empty for "none" and "disabled".
std::string LinkingMode(const TorrentClientConfig& c);
// "tls_skip_verify" when set, else the opposite of "verify_webui_certificate", else false.
bool QbitTLSSkipVerify(const TorrentClientConfig& c);
// "allow_fallback" when set, else true.
bool FallbackAllowed(const TorrentClientConfig& c);

// The stored key of the client that `name` names: the exact key first; otherwise the one key
// equal to the trimmed name under Unicode case folding (compared trimmed). Blank names and
// ambiguous folds find nothing.
std::optional<std::string> ResolveTorrentClientName(const std::map<std::string, TorrentClientConfig>& clients,
                                                    std::string_view name);

// JSON: read by field names (letter case ignored); written as the canonical map with field
// names as members. YAML lives with the whole configuration (config/config.h).
STREV_JSON_DECLARE(TorrentClientConfig);
void MarshalJson(json::Writer& w, const TorrentClientConfig& v);

}  // namespace strev::config
