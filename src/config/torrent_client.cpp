#include "config/torrent_client.h"

#include <algorithm>

#include "base/strings.h"
#include "config/internal/codecs.h"
#include "config/internal/yaml_record.h"
#include "json/record.h"

namespace strev::config {

namespace {

std::string Trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

std::string FirstNonBlank(std::string_view a, std::string_view b) {
  std::string first = Trimmed(a);
  if (!first.empty()) return first;
  return Trimmed(b);
}

bool IsPortText(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Adds the port to an address whose host names none. Returns nullopt when the address does
// not parse as scheme://authority[/rest].
std::optional<std::string> WithDefaultPort(const std::string& address, int64_t port) {
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return std::nullopt;
  const std::string_view scheme = std::string_view(address).substr(0, scheme_end);
  for (size_t i = 0; i < scheme.size(); ++i) {
    const char c = scheme[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!(alpha || (i > 0 && other))) return std::nullopt;
  }
  const size_t auth_start = scheme_end + 3;
  size_t auth_end = address.find_first_of("/?#", auth_start);
  if (auth_end == std::string::npos) auth_end = address.size();
  const std::string_view authority = std::string_view(address).substr(auth_start, auth_end - auth_start);
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const size_t at = authority.rfind('@');
  const std::string_view userinfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  const std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);

  std::string_view host;
  std::string_view port_text;
  bool has_port_separator = false;
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = hostport.substr(1, close - 1);
    const std::string_view rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      has_port_separator = true;
      port_text = rest.substr(1);
    }
  } else {
    const size_t colon = hostport.rfind(':');
    if (colon != std::string_view::npos) {
      has_port_separator = true;
      host = hostport.substr(0, colon);
      port_text = hostport.substr(colon + 1);
      if (host.find(':') != std::string_view::npos) return std::nullopt;
    } else {
      host = hostport;
    }
  }
  if (has_port_separator && !IsPortText(port_text)) return std::nullopt;
  if (!port_text.empty() || port == 0) return address;
  std::string new_host(host);
  if (new_host.find(':') != std::string::npos) new_host = "[" + new_host + "]";
  return address.substr(0, auth_start) + std::string(userinfo) + new_host + ":" + std::to_string(port) +
         address.substr(auth_end);
}

std::string WithScheme(std::string address) {
  if (address.find("://") == std::string::npos) return "http://" + address;
  return address;
}

// One entry of the canonical map: its YAML key, its JSON member name and its value.
struct CanonicalEntry {
  std::string_view yaml_key;
  std::string_view json_key;
  json::Value value;
};

json::Value StringsValue(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items) out.push_back(json::Value::String(item));
  return json::Value::MakeArray(std::move(out));
}

std::vector<CanonicalEntry> CanonicalEntries(const TorrentClientConfig& c) {
  std::vector<CanonicalEntry> out;
  auto add_text = [&](std::string_view yaml_key, std::string_view json_key, const std::string& text) {
    if (!text.empty()) out.push_back({yaml_key, json_key, json::Value::String(text)});
  };
  const std::string type = ClientType(c);
  out.push_back({"type", "Type", json::Value::String(type)});
  if (EqualFold(type, "watch")) {
    add_text("watch_folder", "WatchFolder", Trimmed(c.WatchFolder));
    add_text("torrent_storage_dir", "StorageDir", Trimmed(c.StorageDir));
  }
  const std::string proxy = Trimmed(c.VantoProxyURL);
  add_text("vanto_proxy_url", "VantoProxyURL", proxy);
  if (proxy.empty()) {
    add_text("qbit_url", "QbitURL", FirstNonBlank(c.QbitURL, c.URL));
    if (c.QbitPort != 0) out.push_back({"qbit_port", "QbitPort", json::Value::Int(c.QbitPort)});
    add_text("qbit_user", "QbitUser", QbitUsername(c));
    add_text("qbit_pass", "QbitPass", QbitPassword(c));
  }
  add_text("qbit_cat", "QbitCategoryValue", QbitCategory(c));
  add_text("qbit_tag", "QbitTag", QbitTags(c));
  add_text("qbit_cross_cat", "QbitCrossCategory", Trimmed(c.QbitCrossCategory));
  add_text("qbit_cross_tag", "QbitCrossTag", Trimmed(c.QbitCrossTag));
  if (c.UseTrackerAsTag) out.push_back({"use_tracker_as_tag", "UseTrackerAsTag", json::Value::Bool(true)});
  add_text("linking", "Linking", LinkingMode(c));
  if (c.AllowFallback) out.push_back({"allow_fallback", "AllowFallback", json::Value::Bool(*c.AllowFallback)});
  auto add_list = [&](std::string_view yaml_key, std::string_view json_key, const StringList& list) {
    std::vector<std::string> items = nonEmptyStrings(list);
    if (!items.empty()) out.push_back({yaml_key, json_key, StringsValue(items)});
  };
  add_list("linked_folder", "LinkedFolder", c.LinkedFolder);
  add_list("local_path", "LocalPath", c.LocalPath);
  add_list("remote_path", "RemotePath", c.RemotePath);
  add_list("automatic_management_paths", "AutomaticManagementPaths", c.AutomaticManagementPaths);
  if (c.VerifyWebUICertificate) {
    out.push_back({"verify_webui_certificate", "VerifyWebUICertificate", json::Value::Bool(*c.VerifyWebUICertificate)});
  }
  return out;
}

using internal::YamlField;

const internal::YamlFields<TorrentClientConfig>& TorrentClientYamlFields() {
  static const internal::YamlFields<TorrentClientConfig> fields = {
      YamlField<&TorrentClientConfig::Type>("type"),
      YamlField<&TorrentClientConfig::TorrentClient>("torrent_client"),
      YamlField<&TorrentClientConfig::URL>("url"),
      YamlField<&TorrentClientConfig::VantoProxyURL>("vanto_proxy_url"),
      YamlField<&TorrentClientConfig::WatchFolder>("watch_folder"),
      YamlField<&TorrentClientConfig::StorageDir>("torrent_storage_dir"),
      YamlField<&TorrentClientConfig::Username>("username"),
      YamlField<&TorrentClientConfig::Password>("password"),
      YamlField<&TorrentClientConfig::Category>("category"),
      YamlField<&TorrentClientConfig::Tags>("tags"),
      YamlField<&TorrentClientConfig::TLSSkipVerify>("tls_skip_verify"),
      YamlField<&TorrentClientConfig::Linking>("linking"),
      YamlField<&TorrentClientConfig::AllowFallback>("allow_fallback"),
      YamlField<&TorrentClientConfig::LinkedFolder>("linked_folder"),
      YamlField<&TorrentClientConfig::LocalPath>("local_path"),
      YamlField<&TorrentClientConfig::RemotePath>("remote_path"),
      YamlField<&TorrentClientConfig::AutomaticManagementPaths>("automatic_management_paths"),
      YamlField<&TorrentClientConfig::QbitURL>("qbit_url"),
      YamlField<&TorrentClientConfig::QbitPort>("qbit_port"),
      YamlField<&TorrentClientConfig::QbitUser>("qbit_user"),
      YamlField<&TorrentClientConfig::QbitPass>("qbit_pass"),
      YamlField<&TorrentClientConfig::QbitCategoryValue>("qbit_cat"),
      YamlField<&TorrentClientConfig::QbitTag>("qbit_tag"),
      YamlField<&TorrentClientConfig::QbitTagsValue>("qbit_tags"),
      YamlField<&TorrentClientConfig::QbitCrossCategory>("qbit_cross_cat"),
      YamlField<&TorrentClientConfig::QbitCrossTag>("qbit_cross_tag"),
      YamlField<&TorrentClientConfig::UseTrackerAsTag>("use_tracker_as_tag"),
      YamlField<&TorrentClientConfig::VerifyWebUICertificate>("verify_webui_certificate"),
  };
  return fields;
}

}  // namespace

std::string ClientType(const TorrentClientConfig& c) {
  std::string type = FirstNonBlank(c.Type, c.TorrentClient);
  return type.empty() ? "qbit" : type;
}

std::string QbitHost(const TorrentClientConfig& c) {
  const std::string proxy = Trimmed(c.VantoProxyURL);
  if (!proxy.empty()) return WithScheme(proxy);
  std::string address = FirstNonBlank(c.QbitURL, c.URL);
  if (address.empty()) return "";
  address = WithScheme(std::move(address));
  std::optional<std::string> with_port = WithDefaultPort(address, c.QbitPort);
  return with_port ? *with_port : address;
}

bool UsesVantoProxy(const TorrentClientConfig& c) { return !IsBlank(c.VantoProxyURL); }
std::string QbitUsername(const TorrentClientConfig& c) { return FirstNonBlank(c.QbitUser, c.Username); }
std::string QbitPassword(const TorrentClientConfig& c) { return FirstNonBlank(c.QbitPass, c.Password); }
std::string QbitCategory(const TorrentClientConfig& c) { return FirstNonBlank(c.QbitCategoryValue, c.Category); }

std::string QbitTags(const TorrentClientConfig& c) {
  std::string tag = Trimmed(c.QbitTag);
  if (!tag.empty()) return tag;
  if (!c.QbitTagsValue.empty()) return Join(nonEmptyStrings(c.QbitTagsValue), ",");
  return Join(nonEmptyStrings(c.Tags), ",");
}

std::string LinkingMode(const TorrentClientConfig& c) {
  std::string mode = ToLower(TrimSpace(c.Linking));
  if (mode == "none" || mode == "disabled") return "";
  return mode;
}

bool QbitTLSSkipVerify(const TorrentClientConfig& c) {
  if (c.TLSSkipVerify) return *c.TLSSkipVerify;
  if (c.VerifyWebUICertificate) return !*c.VerifyWebUICertificate;
  return false;
}

bool FallbackAllowed(const TorrentClientConfig& c) { return c.AllowFallback.value_or(true); }

std::optional<std::string> ResolveTorrentClientName(const std::map<std::string, TorrentClientConfig>& clients,
                                                    std::string_view name) {
  const std::string_view trimmed = TrimSpace(name);
  if (trimmed.empty()) return std::nullopt;
  if (auto it = clients.find(std::string(name)); it != clients.end()) return it->first;
  std::optional<std::string> match;
  for (const auto& [key, client] : clients) {
    if (!EqualFold(TrimSpace(key), trimmed)) continue;
    if (match) return std::nullopt;
    match = key;
  }
  return match;
}

STREV_JSON_RECORD(TorrentClientConfig,
                  STREV_JSON_FIELD(Type, "Type"),
                  STREV_JSON_FIELD(TorrentClient, "TorrentClient"),
                  STREV_JSON_FIELD(URL, "URL"),
                  STREV_JSON_FIELD(VantoProxyURL, "VantoProxyURL"),
                  STREV_JSON_FIELD(WatchFolder, "WatchFolder"),
                  STREV_JSON_FIELD(StorageDir, "StorageDir"),
                  STREV_JSON_FIELD(Username, "Username"),
                  STREV_JSON_FIELD(Password, "Password"),
                  STREV_JSON_FIELD(Category, "Category"),
                  STREV_JSON_FIELD(Tags, "Tags"),
                  STREV_JSON_FIELD(TLSSkipVerify, "TLSSkipVerify"),
                  STREV_JSON_FIELD(Linking, "Linking"),
                  STREV_JSON_FIELD(AllowFallback, "AllowFallback"),
                  STREV_JSON_FIELD(LinkedFolder, "LinkedFolder"),
                  STREV_JSON_FIELD(LocalPath, "LocalPath"),
                  STREV_JSON_FIELD(RemotePath, "RemotePath"),
                  STREV_JSON_FIELD(AutomaticManagementPaths, "AutomaticManagementPaths"),
                  STREV_JSON_FIELD(QbitURL, "QbitURL"),
                  STREV_JSON_FIELD(QbitPort, "QbitPort"),
                  STREV_JSON_FIELD(QbitUser, "QbitUser"),
                  STREV_JSON_FIELD(QbitPass, "QbitPass"),
                  STREV_JSON_FIELD(QbitCategoryValue, "QbitCategoryValue"),
                  STREV_JSON_FIELD(QbitTag, "QbitTag"),
                  STREV_JSON_FIELD(QbitTagsValue, "QbitTagsValue"),
                  STREV_JSON_FIELD(QbitCrossCategory, "QbitCrossCategory"),
                  STREV_JSON_FIELD(QbitCrossTag, "QbitCrossTag"),
                  STREV_JSON_FIELD(UseTrackerAsTag, "UseTrackerAsTag"),
                  STREV_JSON_FIELD(VerifyWebUICertificate, "VerifyWebUICertificate"))

void MarshalJson(json::Writer& w, const TorrentClientConfig& v) {
  json::Value map = json::Value::MakeObject();
  for (CanonicalEntry& entry : CanonicalEntries(v)) map.Set(std::string(entry.json_key), std::move(entry.value));
  json::Writer inner;
  inner.WriteValue(map);
  auto text = inner.Take();
  if (!text) {
    w.Fail(Wrap(text.error(), "config: marshal torrent client config"));
    w.Null();
    return;
  }
  w.Raw(*text);
}

namespace internal {

Result<void> DecodeTorrentClientYAML(const YamlNode& node, TorrentClientConfig& out) {
  const auto& fields = TorrentClientYamlFields();
  return DecodeYamlRecord<TorrentClientConfig>(node, fields, out);
}

YamlNode EncodeTorrentClientYAML(const TorrentClientConfig& c) {
  YamlNode map = YamlNode::Mapping();
  for (const CanonicalEntry& entry : CanonicalEntries(c)) map.Add(std::string(entry.yaml_key), AnyToYaml(entry.value));
  return map;
}

}  // namespace internal

}  // namespace strev::config
