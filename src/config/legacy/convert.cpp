#include "config/legacy/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "base/strings.h"
#include "config/catalog.h"
#include "config/internal/client_fields.h"
#include "config/internal/codecs.h"
#include "config/internal/config_tree.h"
#include "config/files.h"
#include "config/internal/yaml.h"
#include "config/tracker_config.h"

namespace strev::config::legacy {

namespace {

using strev::config::internal::FieldKind;
using ModelConfig = strev::config::Config;

// ---- The DEFAULT key table ----

struct DefaultKey {
  std::string_view key;
  std::string_view section;
};

// The settings whose values are floating-point numbers. Their whole-number defaults read
// back from YAML as integers, so the template's value alone would truncate 0.5 to 0.
const std::set<std::string_view>& FloatSettings() {
  static const std::set<std::string_view> keys = {"bluray_score", "bluray_single_score", "desat"};
  return keys;
}

const std::map<std::string_view, std::string_view>& DefaultKeyTable() {
  static const std::map<std::string_view, std::string_view> table = [] {
    std::map<std::string_view, std::string_view> t;
    auto add = [&](std::string_view section, std::initializer_list<std::string_view> keys) {
      for (std::string_view key : keys) t.emplace(key, section);
    };
    add("main_settings", {"update_notification", "verbose_notification", "tmdb_api", "tracker_pass_checks", "db_path"});
    add("image_hosting",
        {"img_host_1",      "img_host_2",    "img_host_3",       "img_host_4",         "img_host_5",
         "img_host_6",      "imgbb_api",     "lensdump_api",     "ptscreens_api",      "onlyimage_api",
         "dalexni_api",     "passtheima_ge_api", "zipline_url",  "zipline_api_key",    "seedpool_cdn_api",
         "samaritano_api_key", "sharex_url", "sharex_api_key",   "utppm_api",          "lostimg_enabled",
         "lostimg_api",     "reelflix_enabled", "reelflix_api"});
    add("metadata", {"btn_api", "skip_auto_torrent", "skip_tracker_filename_lookup", "use_largest_playlist",
                     "keep_images", "only_id", "user_overrides", "ping_unit3d", "get_bluray_info", "bluray_score",
                     "bluray_single_score", "check_predb"});
    add("screenshot_handling",
        {"screens", "min_successful_image_uploads", "cutoff_screens", "frame_overlay", "overlay_text_size",
         "process_limit", "max_concurrent_uploads", "ffmpeg_limit", "tone_map", "use_libplacebo",
         "ffmpeg_compression", "algorithm", "desat"});
    add("description_settings",
        {"add_logo", "logo_size", "logo_language", "thumbnail_size", "screens_per_row", "episode_overview",
         "tonemapped_header", "multiScreens", "pack_thumb_size", "charLimit", "fileLimit", "processLimit",
         "custom_description_header", "screenshot_header", "disc_menu_header", "custom_signature",
         "add_bluray_link", "use_bluray_images", "bluray_image_size"});
    add("client_setup", {"default_torrent_client", "injecting_client_list", "searching_client_list"});
    add("arr_integration",
        {"use_sonarr", "sonarr_url", "sonarr_api_key", "sonarr_url_1", "sonarr_api_key_1", "sonarr_url_2",
         "sonarr_api_key_2", "sonarr_url_3", "sonarr_api_key_3", "use_radarr", "radarr_url", "radarr_api_key",
         "radarr_url_1", "radarr_api_key_1", "radarr_url_2", "radarr_api_key_2", "radarr_url_3",
         "radarr_api_key_3", "emby_dir", "emby_tv_dir"});
    add("torrent_creation", {"plenk_threads", "rehash_cooldown"});
    add("post_upload", {"inject_delay", "show_upload_duration", "print_tracker_messages", "print_tracker_links",
                        "max_concurrent_tracker_uploads", "search_requests", "cross_seeding",
                        "cross_seed_check_everything"});
    return t;
  }();
  return table;
}

const std::map<std::string_view, std::string_view> kTrackerAliases = {
    {"0DAYFILES", "ZDF"}, {"ZERODAYFILES", "ZDF"}, {"SEEDCORE", "SC"}};

const std::map<std::string_view, std::string_view> kClientKeyTranslations = {
    {"rtorrent_url", "url"},
    {"rtorrent_label", "category"},
    {"VERIFY_WEBUI_CERTIFICATE", "verify_webui_certificate"},
};

// ---- Values ----

// The older value as a generic configuration value. Non-finite numbers have no JSON form
// and would make the configuration unsavable; they are kept as their text.
json::Value ToJSON(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNone: return json::Value();
    case Value::Kind::kBool: return json::Value::Bool(v.b);
    case Value::Kind::kInt: return json::Value::Int(v.i);
    case Value::Kind::kFloat:
      if (!std::isfinite(v.f)) return json::Value::String(TextForm(v));
      return json::Value::Float(v.f);
    case Value::Kind::kString: return json::Value::String(v.s);
    case Value::Kind::kList: {
      json::Array items;
      for (const Value& item : v.list) items.push_back(ToJSON(item));
      return json::Value::MakeArray(std::move(items));
    }
    case Value::Kind::kMap: {
      json::Value obj = json::Value::MakeObject();
      for (const Value::Entry& e : v.map) obj.Set(e.key, ToJSON(e.value));
      return obj;
    }
  }
  return json::Value();
}

bool IsScalarNumberOrBool(const Value& v) {
  return v.kind == Value::Kind::kInt || v.kind == Value::Kind::kBool || v.kind == Value::Kind::kFloat;
}

std::optional<double> ReadFloat(std::string_view text) {
  std::string_view body = TrimSpace(text);
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return negative ? -v : v;
}

// Truncation toward zero, when the number fits a 64-bit integer.
std::optional<int64_t> Truncated(double f) {
  if (!std::isfinite(f)) return std::nullopt;
  const double t = std::trunc(f);
  if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(t);
}

bool CoerceToBool(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInt: return v.i != 0;
    case Value::Kind::kBool: return v.b;
    case Value::Kind::kFloat: return v.f != 0;
    case Value::Kind::kString: {
      const std::string word = ToLower(TrimSpace(v.s));
      return word == "true" || word == "1" || word == "yes" || word == "on";
    }
    default: return false;
  }
}

int64_t CoerceToInt(const Value& v, int64_t fallback) {
  switch (v.kind) {
    case Value::Kind::kInt: return v.i;
    case Value::Kind::kBool: return v.b ? 1 : 0;
    case Value::Kind::kFloat: return Truncated(v.f).value_or(fallback);
    case Value::Kind::kString: {
      std::optional<double> f = ReadFloat(v.s);
      if (!f) return fallback;
      return Truncated(*f).value_or(fallback);
    }
    default: return fallback;
  }
}

// A setting cannot hold infinity or not-a-number: those keep the fallback.
double CoerceToFloat(const Value& v, double fallback) {
  std::optional<double> out;
  switch (v.kind) {
    case Value::Kind::kInt: out = static_cast<double>(v.i); break;
    case Value::Kind::kBool: out = v.b ? 1 : 0; break;
    case Value::Kind::kFloat: out = v.f; break;
    case Value::Kind::kString: out = ReadFloat(v.s); break;
    default: break;
  }
  if (!out || !std::isfinite(*out)) return fallback;
  return *out;
}

json::Value StringArray(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items) out.push_back(json::Value::String(item));
  return json::Value::MakeArray(std::move(out));
}

json::Value CoerceToSlice(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kString: return StringArray(splitCSV(v.s));
    case Value::Kind::kList: return ToJSON(v);
    default: return json::Value::MakeArray({ToJSON(v)});
  }
}

std::vector<std::string> CoerceToStringSlice(const Value& v) {
  std::vector<std::string> out;
  if (v.kind == Value::Kind::kString) return splitCSV(v.s);
  if (v.kind == Value::Kind::kList) {
    for (const Value& item : v.list) out.push_back(TextForm(item));
  }
  return out;
}

json::Value CoerceToStringList(const Value& v) {
  if (IsScalarNumberOrBool(v)) return StringArray({TextForm(v)});
  if (v.kind == Value::Kind::kString) return StringArray(splitCSV(v.s));
  if (v.kind == Value::Kind::kList) {
    std::vector<std::string> items;
    for (const Value& item : v.list) items.push_back(TextForm(item));
    return StringArray(items);
  }
  return StringArray({TextForm(v)});
}

// A "DEFAULT" value against the template's value `t` of the same setting.
json::Value CoerceDefaultValue(std::string_view key, const Value& v, const json::Value& t) {
  if (v.is_none()) return t.is_string() ? json::Value::String("") : t;
  switch (t.kind()) {
    case json::Value::Kind::kNull: return ToJSON(v);
    case json::Value::Kind::kArray: return CoerceToSlice(v);
    case json::Value::Kind::kBool: return json::Value::Bool(CoerceToBool(v));
    case json::Value::Kind::kString: return json::Value::String(TextForm(v));
    case json::Value::Kind::kNumber: {
      const double fallback = t.as_double();
      if (FloatSettings().contains(key)) return json::Value::Float(CoerceToFloat(v, fallback));
      const std::string& lit = t.number_literal();
      if (lit.find_first_of(".eE") == std::string::npos) {
        int64_t fb = 0;
        std::from_chars(lit.data(), lit.data() + lit.size(), fb);
        return json::Value::Int(CoerceToInt(v, fb));
      }
      return json::Value::Float(CoerceToFloat(v, fallback));
    }
    default: return ToJSON(v);
  }
}

// ---- Section maps ----

Result<json::Value> ConfigToSectionMaps(const ModelConfig& config) {
  auto text = MarshalConfigYAML(config);
  if (!text) return Wrap(text.error(), "legacy config: marshal config sections");
  auto node = internal::ParseYaml(*text);
  if (!node) return Wrap(node.error(), "legacy config: unmarshal config sections");
  json::Value maps = internal::YamlToAny(*node);
  if (!maps.is_object()) return Error::New("legacy config: unmarshal config sections: not a mapping");
  json::Object kept;
  for (json::Member& m : maps.as_object()) {
    if (m.key == "trackers" || m.key == "torrent_clients") continue;
    kept.push_back(std::move(m));
  }
  return json::Value::MakeObject(std::move(kept));
}

Result<ModelConfig> DeepCopyConfig(const ModelConfig& config) {
  auto text = MarshalConfigYAML(config);
  if (!text) return Wrap(text.error(), "legacy config: marshal config copy");
  ModelConfig copy;
  if (auto decoded = UnmarshalConfigYAML(*text, copy); !decoded) {
    return Wrap(decoded.error(), "legacy config: unmarshal config copy");
  }
  return copy;
}

Result<void> ApplySectionMaps(ModelConfig& config, const json::Value& maps) {
  auto text = internal::EmitYaml(internal::AnyToYaml(maps));
  if (!text) return Wrap(text.error(), "legacy config: marshal section maps");
  if (auto decoded = UnmarshalConfigYAML(*text, config); !decoded) {
    return Wrap(decoded.error(), "legacy config: apply section maps");
  }
  return Ok();
}

// ---- Tracker fields ----

// The kind of every tracker field by YAML key, and whether the field may be absent.
struct TrackerFieldKinds {
  std::map<std::string, json::Value::Kind> kind;
  std::set<std::string> optional;
};

const TrackerFieldKinds& TrackerKinds() {
  static const TrackerFieldKinds kinds = [] {
    TrackerFieldKinds k;
    TrackerConfig probe;
    probe.InjectDelay = 0;
    auto typed = trackerConfigToYAMLMap(probe);
    auto empty = trackerConfigToYAMLMap(TrackerConfig{});
    if (!typed || !empty) return k;
    for (const json::Member& m : typed->as_object()) k.kind[m.key] = m.value.kind();
    for (const json::Member& m : empty->as_object()) {
      if (m.value.is_null()) k.optional.insert(m.key);
    }
    return k;
  }();
  return kinds;
}

// A value converted to the type of a field of the given kind (absent: the type's empty value).
json::Value ConvertToFieldKind(const Value& x, json::Value::Kind kind, bool optional) {
  if (x.is_none()) {
    if (optional) return json::Value();
    switch (kind) {
      case json::Value::Kind::kBool: return json::Value::Bool(false);
      case json::Value::Kind::kNumber: return json::Value::Int(0);
      case json::Value::Kind::kArray: return json::Value::MakeArray();
      default: return json::Value::String("");
    }
  }
  switch (kind) {
    case json::Value::Kind::kBool: return json::Value::Bool(CoerceToBool(x));
    case json::Value::Kind::kNumber: return json::Value::Int(CoerceToInt(x, 0));
    case json::Value::Kind::kArray: return CoerceToStringList(x);
    default: return json::Value::String(TextForm(x));
  }
}

// A present older value against the template field value `t`: lists and optional fields
// take the value as it is, the other kinds are coerced first.
Value CoerceTrackerValue(const Value& v, const json::Value& t, json::Value::Kind kind, bool optional) {
  if (optional || kind == json::Value::Kind::kArray) return v;
  switch (kind) {
    case json::Value::Kind::kBool: return Value::Bool(CoerceToBool(v));
    case json::Value::Kind::kNumber: {
      int64_t fallback = 0;
      if (t.is_number()) {
        const std::string& lit = t.number_literal();
        std::from_chars(lit.data(), lit.data() + lit.size(), fallback);
      }
      return Value::Int(CoerceToInt(v, fallback));
    }
    default: return Value::String(TextForm(v));
  }
}

std::string NormalizeLegacyTrackerName(std::string_view name) {
  const std::string trimmed(TrimSpace(name));
  auto alias = kTrackerAliases.find(ToUpper(trimmed));
  if (alias != kTrackerAliases.end()) return std::string(alias->second);
  return trimmed;
}

bool IsUrlKey(std::string_view key) { return EqualFold(TrimSpace(key), "url"); }

Result<void> MigrateTrackers(const Value& trackers, ModelConfig& out, std::vector<std::string>& warnings) {
  if (const Value* list = trackers.Find("default_trackers"); list != nullptr && !list->is_none()) {
    CSVList names;
    for (const std::string& name : CoerceToStringSlice(*list)) names.push_back(NormalizeLegacyTrackerName(name));
    out.Trackers.DefaultTrackers = std::move(names);
  }
  if (const Value* preferred = trackers.Find("preferred_tracker"); preferred != nullptr && !preferred->is_none()) {
    out.Trackers.PreferredTracker = NormalizeLegacyTrackerName(TextForm(*preferred));
  }

  std::set<std::string> known;
  for (const auto& [name, entry] : out.Trackers.Trackers) known.insert(name);

  struct Visit {
    const Value::Entry* entry;
    std::string normalized;
    bool canonical;
  };
  std::vector<Visit> visits;
  for (const Value::Entry& e : trackers.map) {
    if (e.key == "default_trackers" || e.key == "preferred_tracker") continue;
    std::string normalized = NormalizeLegacyTrackerName(e.key);
    const bool canonical = EqualFold(normalized, TrimSpace(e.key));
    visits.push_back({&e, std::move(normalized), canonical});
  }
  std::sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) {
    if (a.canonical != b.canonical) return a.canonical;
    return a.entry->key < b.entry->key;
  });

  const TrackerFieldKinds& kinds = TrackerKinds();
  std::map<std::string, std::string> taken;
  for (const Visit& visit : visits) {
    const std::string& key = visit.entry->key;
    const std::string& name = visit.normalized;
    const Value& value = visit.entry->value;
    if (auto earlier = taken.find(name); earlier != taken.end()) {
      warnings.push_back(fmt::format("ignored duplicate tracker section {} (already configured from {} as {})",
                                     Quote(key), Quote(earlier->second), name));
      continue;
    }
    taken.emplace(name, key);
    if (EqualFold(name, "THR")) {
      warnings.push_back("ignored removed tracker entry: " + name);
      continue;
    }
    if (!value.is_map()) continue;

    const bool is_known = known.contains(name);
    TrackerConfig start = is_known ? out.Trackers.Trackers.at(name) : TrackerConfig{};
    json::Value fields = TRY(trackerConfigToYAMLMap(start));
    std::map<std::string, json::Value> unknown;
    if (start.Unknown) unknown = *start.Unknown;
    for (const Value::Entry& field : value.map) {
      if (IsUrlKey(field.key)) {
        warnings.push_back(fmt::format("ignored deprecated tracker URL: trackers.{}.{}", name, field.key));
        continue;
      }
      auto kind = kinds.kind.find(field.key);
      if (kind == kinds.kind.end()) {
        if (is_known) {
          warnings.push_back(fmt::format("skipped unknown tracker key {}.{}", name, field.key));
        } else {
          unknown.insert_or_assign(field.key, ToJSON(field.value));
        }
        continue;
      }
      const bool optional = kinds.optional.contains(field.key);
      if (field.value.is_none()) {
        // None clears a text setting; every other setting keeps the template's value.
        if (kind->second == json::Value::Kind::kString) fields.Set(field.key, json::Value::String(""));
        continue;
      }
      const json::Value* current = fields.Find(field.key);
      const Value coerced = CoerceTrackerValue(field.value, current ? *current : json::Value(), kind->second, optional);
      fields.Set(field.key, ConvertToFieldKind(coerced, kind->second, optional));
    }
    TrackerConfig entry = TRY(decodeTrackerConfigFromYAML(fields));
    if (!unknown.empty()) entry.Unknown = std::move(unknown);
    out.Trackers.Trackers.insert_or_assign(name, std::move(entry));
    if (!is_known) warnings.push_back("preserved unsupported tracker entry: " + name);
  }
  return Ok();
}

// ---- Torrent clients ----

json::Value ConvertClientValue(const Value& x, FieldKind kind) {
  switch (kind) {
    case FieldKind::kString: return x.is_none() ? json::Value::String("") : json::Value::String(TextForm(x));
    case FieldKind::kBool: return json::Value::Bool(x.is_none() ? false : CoerceToBool(x));
    case FieldKind::kInt: return json::Value::Int(x.is_none() ? 0 : CoerceToInt(x, 0));
    case FieldKind::kStrings: return x.is_none() ? json::Value::MakeArray() : CoerceToStringList(x);
    case FieldKind::kOptionalBool: return x.is_none() ? json::Value() : json::Value::Bool(CoerceToBool(x));
  }
  return json::Value();
}

bool TorrentClientComplete(const TorrentClientConfig& client) {
  const std::string type = ToLower(TrimSpace(ClientType(client)));
  if (type == "vanto") return !IsBlank(client.VantoProxyURL);
  if (type == "qbit" || type == "qbittorrent") return !IsBlank(QbitHost(client));
  if (type == "watch") return !IsBlank(client.WatchFolder);
  return true;
}

std::set<std::string> ReferencedTorrentClients(const ModelConfig& out,
                                               const std::map<std::string, TorrentClientConfig>& older) {
  std::vector<std::string> names = {out.ClientSetup.DefaultClient};
  for (const auto* list : {&out.ClientSetup.InjectClients, &out.ClientSetup.SearchClients}) {
    for (const std::string& name : *list) {
      if (!EqualFold(TrimSpace(name), "none")) names.push_back(name);
    }
  }
  for (const auto& [key, entry] : out.Trackers.Trackers) names.push_back(entry.TorrentClient);
  std::set<std::string> referenced;
  for (const std::string& name : names) {
    if (auto match = ResolveTorrentClientName(older, name)) referenced.insert(*match);
  }
  return referenced;
}

void MigrateTorrentClients(const Value& clients, ModelConfig& out, std::vector<std::string>& warnings) {
  std::map<std::string, TorrentClientConfig> older_names;
  for (const Value::Entry& e : clients.map) {
    if (e.value.is_map()) older_names.emplace(e.key, TorrentClientConfig{});
  }
  const std::set<std::string> referenced = ReferencedTorrentClients(out, older_names);

  for (const Value::Entry& e : clients.map) {
    if (!e.value.is_map()) continue;
    TorrentClientConfig client;
    for (const Value::Entry& field : e.value.map) {
      std::string key = field.key;
      if (auto translated = kClientKeyTranslations.find(key); translated != kClientKeyTranslations.end()) {
        key = std::string(translated->second);
      }
      const internal::ClientField* f = internal::torrentClientFieldByYAMLKey(key);
      if (f == nullptr) {
        warnings.push_back(fmt::format("skipped unknown torrent client key {}.{}", e.key, field.key));
        continue;
      }
      internal::YamlNode one = internal::YamlNode::Mapping();
      one.Add(key, internal::AnyToYaml(ConvertClientValue(field.value, f->kind)));
      // A value that still does not fit leaves the field empty.
      (void)internal::DecodeTorrentClientYAML(one, client);
    }
    if (TorrentClientComplete(client) || referenced.contains(e.key)) {
      out.TorrentClients.insert_or_assign(e.key, std::move(client));
    } else {
      warnings.push_back("skipped incomplete torrent client: " + e.key);
    }
  }
}

}  // namespace

Result<ImportedConfig> Convert(const Config& older, const ModelConfig& template_config) {
  auto template_maps = ConfigToSectionMaps(template_config);
  if (!template_maps) return Wrap(template_maps.error(), "build template map");
  auto copied = DeepCopyConfig(template_config);
  if (!copied) return Wrap(copied.error(), "copy template");
  ModelConfig out = std::move(*copied);
  out.TorrentClients.clear();
  auto output_maps = ConfigToSectionMaps(out);
  if (!output_maps) return Wrap(output_maps.error(), "build output map");

  std::vector<std::string> warnings;
  for (const Value::Entry& e : older.Default.map) {
    auto table = DefaultKeyTable().find(e.key);
    if (table == DefaultKeyTable().end()) {
      warnings.push_back("skipped unknown DEFAULT key: " + e.key);
      continue;
    }
    const std::string section(table->second);
    const json::Value* template_section = template_maps->Find(section);
    if (template_section == nullptr) {
      warnings.push_back(fmt::format("skipped DEFAULT key {}: section {} not in template", e.key, section));
      continue;
    }
    const json::Value* template_value = template_section->Find(e.key);
    if (template_value == nullptr) {
      warnings.push_back(fmt::format("skipped DEFAULT key {}: not found in template section {}", e.key, section));
      continue;
    }
    json::Value* output_section = internal::FindMember(*output_maps, section);
    output_section->Set(e.key, CoerceDefaultValue(e.key, e.value, *template_value));
  }
  if (auto applied = ApplySectionMaps(out, *output_maps); !applied) {
    return Wrap(applied.error(), "apply section maps");
  }

  TRY(MigrateTrackers(older.Trackers, out, warnings));
  MigrateTorrentClients(older.TorrentClients, out, warnings);
  RemoveRetiredTrackerSettings(out.Trackers);
  return ImportedConfig{std::move(out), std::move(warnings)};
}

Result<ImportedConfig> ImportFromContent(std::string_view content) {
  Config older = TRY(ParseLegacyConfig(content));
  auto defaults = LoadEmbeddedDefaultConfig();
  if (!defaults) return Wrap(defaults.error(), "load embedded default config");
  ImportedConfig imported = TRY(Convert(older, *defaults));
  if (auto merged = MergeMissingTrackerDefaultsWithReport(imported.config); !merged) {
    return Wrap(merged.error(), "merge tracker defaults");
  }
  return imported;
}

Result<ImportedConfig> ImportFromFile(std::string_view path) {
  auto read = ReadFileBounded(std::string(path), kMaxImportBytes);
  if (!read) return Wrap(read.error(), "read legacy config");
  if (!read->data) {
    return Wrap(Errorf("file is too large ({} bytes, limit {})", read->size, kMaxImportBytes), "read legacy config");
  }
  return ImportFromContent(*read->data);
}

}  // namespace strev::config::legacy
